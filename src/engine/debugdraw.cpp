/*
 * Draws debug text from suppliers, stacked upward from the bottom of the viewport over a coloured
 * band, and switches debug nodes on and off by words typed while the debug key is held. The input
 * node owns the text node and files each registered node under a letter; it shows a node when both
 * the overall switch and the node's own enabled flag are set. Suppliers are held weakly, so a line
 * disappears once its owner lets go. Each draw collects the text afresh, then draws the band, then
 * the lines.
 */
#include "engine/debugdraw.h"

#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/render_state.h"
#include "platform/d3d9.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace dunvel::debugdraw {

namespace {

// Used when no font factory is registered, so the text node can draw as usual with nothing
// appearing.
class null_font_t final : public font_i {
public:
    void Draw(int, int, const char*) override {}
};

// A function-local static exists from its first use, so a factory can be registered whatever order
// the files' static objects are built in.
dunvel::hook_slot<font_factory_t>& font_factory() {
    static dunvel::hook_slot<font_factory_t> slot{"engine/debugdraw.font_factory"};
    return slot;
}

std::shared_ptr<font_i> make_font(int height, D3DCOLOR colour) {
    if (const font_factory_t& factory = font_factory().get()) return factory(height, colour);
    return std::make_shared<null_font_t>();
}

// Acts only on a change, so a node is not pushed into its container twice or removed when it was
// never there.
void set_shown(debugdraw::node_t& node, bool shown) {
    if ((node.shown != 0) == shown) return;
    node.shown = shown ? 1 : 0;
    if (shown) {
        node.show();
    } else {
        node.hide();
    }
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The buffer's last characters equal `word`, ignoring case.
bool ends_with(const char* buffer, std::string_view word) {
    const size_t length = std::strlen(buffer);
    if (length < word.size()) return false;
    const char* tail = buffer + (length - word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        if (fold(tail[i]) != fold(word[i])) return false;
    }
    return true;
}

void play_switch_sound(bool on) { core_services::sound().play(on ? "se001" : "se002", 1.0f); }

// The supplier behind raw_push: one line that the callback writes.
class pushed_supplier_t final : public supplier_t {
public:
    explicit pushed_supplier_t(std::function<void(string_t&)> callback) : callback_(std::move(callback)) {}

    const char* line(int index) override {
        // The null at index 1 ends the loop in text_draw_t::draw.
        if (index != 0) return nullptr;
        // Runs at each draw and gets the same string every time, still holding the previous text.
        // The returned pointer refers to that member, so it is good until the next call.
        callback_(text_);
        return text_.empty() ? "" : text_.c_str();
    }

private:
    std::function<void(string_t&)> callback_;
    string_t text_;
};

}  // namespace

font_factory_t set_font_factory(font_factory_t factory) { return font_factory().set(std::move(factory)); }

// ---- text node ----

static_assert(sizeof(text_draw_t::vertex_t) == 20, "the band is drawn from 20-byte vertices");

text_draw_t::text_draw_t(draw::container_t& container) : draw::node_t(0, 0.0f), container(&container) {
    const input_services::viewport_rect_t r = input_services::shell().viewport_rect();
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift makes the band's
    // edges fall between pixels. The corners run clockwise for the triangle fan; draw later moves
    // the top two.
    const float left = static_cast<float>(r.left) - 0.5f;
    const float top = static_cast<float>(r.top) - 0.5f;
    const float right = static_cast<float>(r.right) - 0.5f;
    const float bottom = static_cast<float>(r.bottom) - 0.5f;
    background[0] = {left, top, 0.0f, 1.0f, band_colour};
    background[1] = {right, top, 0.0f, 1.0f, band_colour};
    background[2] = {right, bottom, 0.0f, 1.0f, band_colour};
    background[3] = {left, bottom, 0.0f, 1.0f, band_colour};
}

// Needs the node to be owned by a shared_ptr already, as the implement_t constructor arranges.
void text_draw_t::show() { container->push(shared_from_this()); }

void text_draw_t::hide() {
    container->remove(this);
    // The lines are bare pointers into supplier text and must not be kept while hidden; the font
    // is made again at the next draw that has text.
    lines.clear();
    font.reset();
}

void text_draw_t::add_supplier(std::weak_ptr<supplier_t> supplier) {
    // Expired entries are removed only when a supplier is added; draw just skips them.
    std::erase_if(suppliers, [](const std::weak_ptr<supplier_t>& s) { return s.expired(); });
    suppliers.push_back(std::move(supplier));
}

void text_draw_t::draw(const draw::draw_context&) {
    if (suppliers.empty()) {
        height = 0.0f;
        return;
    }
    // Drops the previous draw's pointers, whose suppliers may be gone by now.
    lines.clear();
    // The suppliers are held for the whole draw: their texts live in them.
    std::vector<std::shared_ptr<supplier_t>> held;
    for (const auto& reference : suppliers) {
        auto supplier = reference.lock();
        if (!supplier) continue;
        for (int i = 0;; ++i) {
            const char* text = supplier->line(i);
            if (!text) break;
            // An empty string is skipped without ending the supplier's list; only null ends it.
            if (*text) lines.push_back(text);
        }
        held.push_back(std::move(supplier));
    }
    if (lines.empty()) {
        height = 0.0f;
        return;
    }

    const input_services::viewport_rect_t r = input_services::shell().viewport_rect();
    const float n = static_cast<float>(lines.size());
    // The top edge follows the number of lines. For example, with bottom 720, 3 lines and a line
    // height of 16 it is 720 - 48 - 1.5 = 670.5, which is the half-pixel shift plus one spare
    // pixel.
    background[0].y = background[1].y = static_cast<float>(r.bottom) - line_height * n - 1.5f;
    if (IDirect3DDevice9* device = graphic_services::d3d().device) {
        graphic::texture_guard texture(0, nullptr);
        graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, background, sizeof(vertex_t));
    }

    // Made on first need and kept until hide; a registered factory may still return null, which
    // the next check handles.
    if (!font) font = make_font(font_height, text_colour);
    if (!font) {
        height = 0.0f;
        return;
    }
    // The first line collected goes at the very bottom and later ones above it. With the same
    // numbers y runs 704, 688, 672, and the height becomes 720 - 672 = 48.
    int y = r.bottom - line_height;
    int last_y = r.bottom;
    for (const char* line : lines) {
        font->Draw(r.left + 1, y, line);
        last_y = y;
        y -= line_height;
    }
    height = static_cast<float>(std::max(0, r.bottom - last_y));
}

// ---- input node ----

implement_t::implement_t(draw::container_t& container)
    : inputter::node_t(-2147483647), text(std::make_shared<text_draw_t>(container)), text_raw(text.get()) {
    register_node('t', text);
}

// The map holds the node weakly, so the caller must keep it alive. A node registered under a
// letter already in use takes over that entry, and its visibility is set at once from the current
// switches.
void implement_t::register_node(char key, const std::shared_ptr<debugdraw::node_t>& node) {
    std::erase_if(nodes, [](const auto& entry) { return entry.second.expired(); });
    nodes[key] = node;
    set_shown(*node, visible && node->enabled);
}

// The high bit of a scan code's byte means the key is down. True only while the text node is also
// shown, so the key counts for nothing with the overlay hidden.
bool implement_t::debug_key() const {
    if (!(input_services::devices().scan_keys[debug_scan_code] & 0x80)) return false;
    const auto found = nodes.find('t');
    if (found == nodes.end()) return false;
    const auto node = found->second.lock();
    return node && node->shown;
}

void implement_t::input(advance_info& info) {
    if (!info.active || !(input_services::devices().scan_keys[debug_scan_code] & 0x80)) return;
    char* buffer = core_services::shell().typed_command_buffer();
    if (!buffer) return;

    if (ends_with(buffer, "debugdraw")) {
        // Clearing the text keeps the same word from toggling again at the next poll, and also
        // keeps the check below from matching in this pass.
        buffer[0] = 0;
        visible = visible ? 0 : 1;
        for (const auto& [key, reference] : nodes) {
            // Each node's enabled flag is left alone, so switching the overlay back on restores
            // the earlier selection.
            if (const auto node = reference.lock()) set_shown(*node, visible && node->enabled);
        }
        play_switch_sound(visible != 0);
    }

    if (visible && ends_with(buffer, "visible")) {
        for (const auto& [key, reference] : nodes) {
            const auto node = reference.lock();
            if (!node) continue;
            // The word is the node's letter followed by "visible", so "tvisible" toggles the text
            // node.
            const std::string word = std::string(1, key) + "visible";
            if (!ends_with(buffer, word)) continue;
            node->enabled = node->enabled ? 0 : 1;
            play_switch_sound(node->enabled != 0);
            set_shown(*node, visible && node->enabled);
            break;
        }
        // Cleared even when no letter matched, so an unknown word is not tested again at every
        // poll.
        buffer[0] = 0;
    }
}

// ---- handle ----

std::shared_ptr<void> debug_t::raw_push(std::function<void(string_t&)> callback) {
    // Without a callback the caller still gets a non-null token, but no line is added.
    if (!callback) return std::make_shared<int>(0);
    auto supplier = std::make_shared<pushed_supplier_t>(std::move(callback));
    implement_->text_raw->add_supplier(supplier);
    // The returned pointer is the supplier's only lasting owner, so releasing it removes the line.
    return supplier;
}

void debug_t::add_supplier(const std::shared_ptr<supplier_t>& supplier) {
    implement_->text_raw->add_supplier(supplier);
}

// The text node keeps the container's bare address, so the container must outlive its use by that
// node.
std::shared_ptr<debug_t> make_debug(draw::container_t& container) {
    return std::make_shared<debug_t>(std::make_shared<implement_t>(container));
}

}  // namespace dunvel::debugdraw
