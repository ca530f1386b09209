/*
 * Lays out and draws the operation guide, a table of actions against their keyboard and pad
 * bindings, and fades it in and out. Cell texts are put together from the key configuration and
 * the battle texts by guide_cell_text() and operation_guide_text(). A manual_draw_t computes its
 * geometry once in its constructor, caches a cell's text at its first draw and recolours
 * everything through apply_alpha(). set_operation_guide() keeps scripted tables in one shared
 * deque; operation_guide_range() has to be called repeatedly to advance their fades, draw them and
 * drop the finished ones. A table owned elsewhere can be drawn directly with draw(), which moves
 * no fade.
 */
#include "interface/boxes/operation_guide.h"

#include "battle/main/bt_guide.h"
#include "battle/main/keycfg.h"
#include "data/bt_text.h"
#include "device/d3d_app.h"
#include "device/input_devices.h"
#include "engine/graphic_services.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "engine/system.h"
#include "interface/hud/hud_panels.h"
#include "ui/hud_math.h"
#include "ui/menu_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace dunvel::Interface {

namespace operation_guide_detail {

// Fades no longer than this, one frame at 60 per second, are skipped and the end state is set at
// once.
constexpr double instant_time = 1.0 / 60.0;
constexpr uint32_t alignment_bits = 0x7;
constexpr uint32_t guide_font_flags = 0x10C00;
constexpr DWORD guide_vertex_format = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

float round_even(double v) { return static_cast<float>(std::nearbyint(v)); }

// "\s" of the regular expressions, on UTF-16 text.
bool is_space(char16_t ch) {
    switch (ch) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return ch >= 0x2000 && ch <= 0x200A;
    }
}

// Searches and length checks run on UTF-16, so a match cannot begin in the middle of a multibyte
// character, and a double-byte character does not count as two.
std::u16string widen(const std::string& text) {
    return MultiByteToWString(text.c_str(), static_cast<int>(text.size()), MultiByteToWideChar, CP_THREAD_ACP);
}
std::string narrow(const std::u16string& text) {
    return WStringToMultiByte(CP_THREAD_ACP, text.c_str(), static_cast<int>(text.size()));
}

// Drops the first "/" that has something after it, the white space before
// it and everything after it.
void keep_first_binding(std::u16string& text) {
    // "Z / X" becomes "Z". A slash that ends the text or stands before a line feed is passed over.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'/' || i + 1 >= text.size() || text[i + 1] == u'\n') continue;
        size_t start = i;
        while (start > 0 && is_space(text[start - 1])) --start;
        text.erase(start);
        return;
    }
}

void replace_all(std::u16string& text, const std::u16string& from, const std::u16string& to) {
    if (from.empty()) return;
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // name is not replaced again. An empty name would match everywhere, hence the test above.
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Both bytes of the configuration's layout options are clear: the key
// configuration keeps no alternative layout.
bool alternative_layout(int32_t) { return false; }

bool pad_present() {
    const DIApp* input = DIApp::instance();
    return input && (input->pad_device || input->xinput_record);
}

std::string table_text(int32_t row, int32_t column) { return btText::text_or(0, row, column).str(); }

std::string movement_keys_text(bool flag) {
    const auto& keys = data::KEYCFG::instance().fixed_keys;
    // 0x25 to 0x28 are the virtual keys of the arrows. The empty result tells guide_cell_text() to
    // show the table's own text instead.
    if (keys[0] == 0x25 && keys[1] == 0x26 && keys[2] == 0x27 && keys[3] == 0x28) return {};
    std::vector<std::string> names;
    bool all_single = true;
    for (int action : {51, 50, 53, 52}) {
        names.push_back(guide_key_text(action, 1));
        if (widen(names.back()).size() != 1) all_single = false;
    }
    std::string out;
    // Four one-character names are run together, as in "ABCD", and get no parentheses even with
    // flag set; otherwise the names are separated by slashes.
    if (all_single) {
        for (const std::string& n : names) out += n;
        return out;
    }
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "/" : "") + names[i];
    return flag ? "(" + out + ")" : out;
}

}  // namespace operation_guide_detail

namespace ogd = operation_guide_detail;

// ---------------------------------------------------------------- cell texts

std::string guide_key_text(int32_t action, int32_t device) {
    return data::KEYCFG::instance().action_key_text(device, action, [](uint32_t) { return true; });
}

std::string join_key_texts(const std::string& a, const std::string& b, const std::string& c, bool flag) {
    std::unordered_set<std::string> written;
    std::string out;
    int count = 0;
    for (const std::string* t : {&a, &b, &c}) {
        // Empty and repeated names are skipped: "Z", "Z" and "X" give "Z/X", or "(Z/X)" with flag
        // set. A single remaining name gets no parentheses.
        if (t->empty() || !written.insert(*t).second) continue;
        out += (count ? "/" : "") + *t;
        ++count;
    }
    return flag && count >= 2 ? "(" + out + ")" : out;
}

std::string join_key_pair(int32_t first, int32_t second, int32_t device, bool flag) {
    return join_key_texts(guide_key_text(first, device), guide_key_text(second, device), {}, flag);
}

std::string guide_cell_text(int32_t row, int32_t column, bool flag) {
    if (column != 2 && column != 3) return ogd::table_text(row, column);
    const int32_t device = column == 2 ? 1 : 2;
    const auto K = [device](int32_t action) { return guide_key_text(action, device); };
    const auto T = [](int32_t id) { return btText::text(0, id).str(); };
    if (ogd::alternative_layout(device)) {
        if (row == 302) return K(1) + " + " + T(301);
        if (row == 303) return K(4);
        if (row == 304) return K(1) + " + " + T(303);
    } else {
        if (row == 303) return K(3) + " + " + T(301);
        if (row == 304) return K(1) + " + " + T(301);
    }
    switch (row) {
    case 301: return K(2);
    case 305:
        if (device == 1) {
            std::string keys = ogd::movement_keys_text(flag);
            if (!keys.empty()) return keys;
        }
        return ogd::table_text(row, column);
    case 306: return K(1);
    case 307: return K(5);
    case 308: return K(6);
    case 310: return device == 1 ? join_key_texts(K(7), btText::expand_key_guide(27), {}, flag) : K(7);
    case 311: return join_key_texts(K(12), K(13), K(14), flag);
    case 312: return join_key_pair(8, 9, device, flag);
    case 313: return join_key_pair(10, 11, device, flag);
    default: return ogd::table_text(row, column);
    }
}

std::string apply_pad_button_names(const std::string& text) {
    // The pairs are made at the first call and kept for the rest of the run, so names that change
    // later are not picked up. A button lacking either name is left out.
    static const std::vector<std::pair<std::u16string, std::u16string>> pairs = [] {
        std::vector<std::pair<std::u16string, std::u16string>> out;
        for (int32_t button = 0; button < 10; ++button) {
            const std::string named = btText::input_name(button, 2);
            const std::string generic = btText::input_name(button, 1);
            if (!named.empty() && !generic.empty()) out.emplace_back(ogd::widen(generic), ogd::widen(named));
        }
        return out;
    }();
    std::u16string wide = ogd::widen(text);
    for (const auto& [from, to] : pairs) ogd::replace_all(wide, from, to);
    return ogd::narrow(wide);
}

std::string operation_guide_text(int32_t row, int32_t column, int32_t combine, bool first_only) {
    int32_t extra = 0;
    if (combine != 0 && (column == 2 || column == 3) && row >= 306 && row <= 308) extra = 305;
    std::string text = guide_cell_text(row, column, extra != 0);
    if (text.empty()) return "-";
    const bool pad_shown = column == 3 && ogd::pad_present();
    // With combine 1 the added text is row 305's column 0; with another nonzero value it is that
    // row's binding for the same column, where a slash-joined list of movement keys gets
    // parentheses.
    const auto extra_text = [&] { return guide_cell_text(305, combine == 1 ? 0 : column, true); };
    if (first_only || pad_shown) {
        std::u16string wide = ogd::widen(text);
        // The cut must come before the extra text is added, or it could remove that text at a
        // slash. For example "Z/X" becomes "Z", and then "Z + " followed by the extra. Pad names
        // are put in last, so they reach the extra text too.
        if (first_only) ogd::keep_first_binding(wide);
        if (extra) {
            const std::string more = extra_text();
            if (!more.empty()) wide += ogd::widen(" + " + more);
        }
        text = ogd::narrow(wide);
        if (pad_shown) text = apply_pad_button_names(text);
    } else if (extra) {
        const std::string more = extra_text();
        if (!more.empty()) text += " + " + more;
    }
    return text;
}

// ---------------------------------------------------------------- lines and fonts

ID3DXLine* make_guide_line(int n) {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return nullptr;
    ID3DXLine* line = nullptr;
    const HRESULT hr = D3DXCreateLine(device, &line);
    if (FAILED(hr) || !line) {
        DebugPrintA("%s: %s", "D3DXCreateLine", GetErrorText(static_cast<DWORD>(hr)));
        return nullptr;
    }
    // The width is forced to an odd whole number. At scale 1, n = 3 gives 3.75, halved 1.875,
    // floored 1, so 3 pixels; n = 1 gives 1. At scale 2, n = 3 gives 7.
    const double s = hud_display_scale();
    (void)line->SetWidth(static_cast<float>(std::floor(s * n * 125.0 / 100.0 * 0.5) * 2.0 + 1.0));
    (void)line->SetAntialias(TRUE);
    return line;
}

std::shared_ptr<D3DFont> make_guide_font(int weight) {
    const double s = hud_display_scale();
    auto font = menu2::MakeFont(static_cast<int32_t>(s * 16.0 * 125.0 / 100.0), 2, weight != 0, 0,
                                std::numeric_limits<float>::quiet_NaN());
    if (font) {
        font->draw_flags = ogd::guide_font_flags;
        font->colour = 0xFFFFFFFF;
        font->pending_colour = 0;
    }
    return font;
}

// ---------------------------------------------------------------- the table

manual_draw_t::manual_draw_t(float ratio, double time) : last_time(std::numeric_limits<double>::quiet_NaN()) {
    const double s = hud_display_scale();
    const D3DApplication& d3d = graphic_services::d3d();
    const double L = 0.0, T = 0.0;
    const double R = d3d.back_buffer_width ? d3d.back_buffer_width : 1280.0 * s;
    const double B = d3d.back_buffer_height ? d3d.back_buffer_height : 720.0 * s;
    c0 = ogd::round_even(s * 200.0);
    c = ogd::round_even(s * 312.0);
    h = ogd::round_even(s * 40.0);
    // At scale 1 the columns are 200 and three times 312 wide, so W is 1136, and on a back buffer
    // 1280 wide x0 is 72 and x1 is 1208.
    W = 3.0f * c + c0;
    H = static_cast<float>(row_count) * h;
    // The ratio divides the free height: 0 puts the table at the top, 1 at the bottom, and NaN
    // selects 0.55, a little below the middle.
    const double place = std::isnan(ratio) ? 0.55 : static_cast<double>(ratio);
    x0 = ogd::round_even(((R - L) - W) * 0.5 + L);
    y0 = ogd::round_even(((B - T) - H) * place + T);
    x1 = x0 + W;
    y1 = y0 + H;
    rect = {static_cast<LONG>(std::ceil(x0)), static_cast<LONG>(std::ceil(y0)), static_cast<LONG>(std::floor(x1)),
            static_cast<LONG>(std::floor(y1))};
    thick_line = make_guide_line(3);
    thin_line = make_guide_line(1);
    header_font = make_guide_font(1);
    body_font = make_guide_font(0);

    add_quad(x0, y0, x1, y0 + h, header_colour);
    add_quad(x0, y0 + h, x0 + c0, y1, first_column_colour);
    add_quad(x0 + c0, y0 + h, x1, y1, body_colour);
    border = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    // The separators are drawn as one continuous line, so every second one runs backwards and the
    // links between them lie on the table's edge, under the border. With the numbers above they
    // stand at x = 272, 584 and 896; the next, 1208, is x1 and ends the loop.
    bool down = true;
    for (int k = 0;; ++k) {
        const float x = x0 + c0 + static_cast<float>(k) * c;
        if (!(x < x1)) break;
        vertical_separators.push_back({x, down ? y0 : y1});
        vertical_separators.push_back({x, down ? y1 : y0});
        down = !down;
    }
    bool right = true;
    for (int k = 1;; ++k) {
        const float y = y0 + static_cast<float>(k) * h;
        if (!(y < y1)) break;
        horizontal_separators.push_back({right ? x0 : x1, y});
        horizontal_separators.push_back({right ? x1 : x0, y});
        right = !right;
    }

    // The guide panel of manual_t passes time 0, so it starts at full opacity and needs no
    // guide_time_update().
    fading = time > ogd::instant_time ? 1 : 0;
    if (fading) {
        fade_rate = 1.0 / time;
        alpha = 0.0;
    } else {
        fade_rate = std::numeric_limits<double>::max();
        alpha = 1.0;
    }
    // The callback is registered with this plain pointer, so the object must stay at its address
    // and take itself off the list in the destructor.
    D3DApp::AddResetCallback(&manual_draw_t::on_device_reset, this);
    apply_alpha();
}

manual_draw_t::~manual_draw_t() {
    (void)D3DApp::RemoveResetCallback(&manual_draw_t::on_device_reset, this);
    header_font.reset();
    body_font.reset();
    text_cache.clear();
    if (thick_line) thick_line->Release();
    if (thin_line) thin_line->Release();
}

// Direct3D 9 requires line objects to let go of device resources before a reset and to take them
// up again after it; phase 0 is the first half.
void manual_draw_t::on_device_reset(int phase, int, void* context) {
    auto* self = static_cast<manual_draw_t*>(context);
    for (ID3DXLine* line : {self->thick_line, self->thin_line}) {
        if (!line) continue;
        if (phase == 0)
            (void)line->OnLostDevice();
        else
            (void)line->OnResetDevice();
    }
}

void manual_draw_t::add_quad(float xa, float ya, float xb, float yb, uint32_t colour) {
    const auto base = static_cast<uint16_t>(vertices.size());
    for (const auto& [x, y] : {std::pair{xa, ya}, std::pair{xb, ya}, std::pair{xb, yb}, std::pair{xa, yb}}) {
        vertices.push_back({x, y, 0.0f, 1.0f, colour});
        colours.push_back(colour);
    }
    for (uint16_t i : {0, 1, 2, 2, 3, 0}) indices.push_back(static_cast<uint16_t>(base + i));
}

// Each fade step starts from the stored colours, not from the last faded ones, so the fade does
// not compound. A stored alpha of 0x80 at alpha 0.5 becomes 64; the text alpha becomes 127, cut
// off from 127.5.
void manual_draw_t::apply_alpha() {
    for (size_t i = 0; i < vertices.size() && i < colours.size(); ++i) {
        const uint32_t stored = colours[i];
        const auto a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(stored >> 24) * alpha));
        vertices[i].colour = (a << 24) | (stored & 0x00FFFFFFu);
    }
    const auto a = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0));
    text_colour = (a << 24) | 0x00FFFFFFu;
    if (header_font) header_font->colour = text_colour;
    if (body_font) body_font->colour = text_colour;
}

void manual_draw_t::hide(double time) {
    shown = 0;
    fading = time > ogd::instant_time ? 1 : 0;
    // The alpha is left as it is when fading, so hiding a half faded-in table goes on from 0.5
    // and, with a time of 2 seconds, takes 1 second.
    if (fading) {
        fade_rate = 1.0 / time;
    } else {
        fade_rate = std::numeric_limits<double>::max();
        alpha = 0.0;
    }
    // NaN makes the next update start a new time base, so time passed before the hide is not
    // counted into the fade.
    last_time = std::numeric_limits<double>::quiet_NaN();
}

void manual_draw_t::draw() {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    const D3DApplication& d3d = graphic_services::d3d();
    const D3DVIEWPORT9 whole{0, 0, d3d.back_buffer_width, d3d.back_buffer_height, 0.0f, 1.0f};
    graphic::viewport_guard viewport(whole);
    graphic::world_transform_guard world;
    // The story scene draws its effects additively just before the guides.
    graphic::render_state_guard blending(D3DRS_ALPHABLENDENABLE, TRUE);
    graphic::render_state_guard source_blend(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard dest_blend(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    graphic::render_state_guard depth(D3DRS_ZENABLE, FALSE);
    graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    {
        graphic::fvf_guard format(ogd::guide_vertex_format);
        graphic::texture_guard texture(0, nullptr);
        if (!indices.empty())
            (void)device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                                 static_cast<UINT>(indices.size() / 3), indices.data(),
                                                 D3DFMT_INDEX16, vertices.data(), sizeof(vertex_t));
    }
    const auto polyline = [&](ID3DXLine* line, const std::vector<D3DXVECTOR2>& points) {
        if (!line || points.size() < 2) return;
        (void)line->Draw(points.data(), static_cast<DWORD>(points.size()), text_colour);
    };
    // The border goes last of the lines so that it covers the separators' ends and links; the
    // texts follow on top.
    polyline(thin_line, vertical_separators);
    polyline(thin_line, horizontal_separators);
    polyline(thick_line, border);
    draw_row(header_font.get(), 300, y0);
    float y = y0 + h;
    for (int32_t row = 301; row <= 314; ++row) {
        // Row 309 is left out without moving y, so row 310 follows 308 with no gap.
        if (row == 309) continue;
        draw_row(body_font.get(), row, y);
        y += h;
    }
}

void manual_draw_t::draw_row(D3DFont* font, int32_t row, float y) {
    if (!font) return;
    draw_first_cell(font, row, y);
    for (int32_t column = 1; column <= 3; ++column)
        draw_cell(font, row, column, x0 + c0 + static_cast<float>(column - 1) * c, c, y);
}

void manual_draw_t::draw_first_cell(D3DFont* font, int32_t row, float y) { draw_cell(font, row, 0, x0, c0, y); }

void manual_draw_t::draw_cell(D3DFont* font, int32_t row, int32_t column, float x, float width, float y) {
    // The cells share their font, so its flags and scales are saved here and put back after
    // drawing. Otherwise the tag setting of column 2 would carry over into column 3.
    const uint32_t saved_flags = font->draw_flags;
    const float saved_sx = font->scale_x, saved_sy = font->scale_y;
    uint32_t flags = saved_flags & ~ogd::alignment_bits;
    if (column == 2) flags |= D3DFont::draw_tags_off;
    const cache_key_t key{font, row, column};
    auto found = text_cache.find(key);
    // Text and size are worked out once per font, row and column. After that, a changed key
    // binding or pad shows only in a table made later.
    if (found == text_cache.end()) {
        cell_text_t cell;
        cell.text = operation_guide_text(row, column, 1, false);
        const auto [w, hh] = D3DFont::MeasureText(font->shared.get(), cell.text.data(),
                                                  cell.text.data() + cell.text.size(), flags, nullptr,
                                                  &font->user_icons);
        cell.width = w;
        cell.height = hh;
        found = text_cache.emplace(key, std::move(cell)).first;
    }
    const cell_text_t& cell = found->second;
    const float tw = static_cast<float>(cell.width);
    // Text wider than 97 percent of the cell is shrunk: 400 in a cell 312 wide gives sx of about
    // 0.757 and sy, its square root, about 0.870, so the height shrinks less. Narrower text keeps
    // scale 1, and the width test avoids a division by zero.
    const float sx = cell.width > 0 ? std::min(1.0f, width * 0.97f / tw) : 1.0f;
    const float sy = std::sqrt(sx);
    font->draw_flags = flags;
    font->scale_x = sx;
    font->scale_y = sy;
    const float tx = x + width * 0.5f - tw * 0.5f * sx;
    const float ty = y + h * 50.0f / 100.0f - static_cast<float>(cell.height) * 0.5f * sy;
    (void)font->Draw(static_cast<int32_t>(tx), static_cast<int32_t>(ty), cell.text.data(),
                     cell.text.data() + cell.text.size());
    font->draw_flags = saved_flags;
    font->scale_x = saved_sx;
    font->scale_y = saved_sy;
}

// ---------------------------------------------------------------- the scripted tables

std::deque<std::shared_ptr<manual_draw_t>>& operation_guide_drawers() {
    static std::deque<std::shared_ptr<manual_draw_t>> drawers;
    return drawers;
}

void set_operation_guide(bool show, float ratio, double time) {
    auto& drawers = operation_guide_drawers();
    for (auto it = drawers.begin(); it != drawers.end();) {
        if (!*it) {
            it = drawers.erase(it);
            continue;
        }
        // Only tables still shown are hidden, so a fade-out under way is not restarted. The old
        // ones fade out while a new one fades in.
        if ((*it)->shown) (*it)->hide(time);
        ++it;
    }
    if (show) drawers.push_back(std::make_shared<manual_draw_t>(ratio, time));
}

// A time of 0 drops the alpha to 0 at once, but the tables stay in the deque until the next
// operation_guide_range().
void hide_operation_guide() { set_operation_guide(false, std::numeric_limits<float>::quiet_NaN(), 0.0); }

bool operation_guide_shown() {
    auto& drawers = operation_guide_drawers();
    for (auto it = drawers.begin(); it != drawers.end();) {
        if (!*it) {
            it = drawers.erase(it);
            continue;
        }
        if ((*it)->shown) return true;
        ++it;
    }
    return false;
}

bool guide_time_update(manual_draw_t& d) { return guide_time_update(d, GetElapsedSeconds()); }

bool guide_time_update(manual_draw_t& d, double now) {
    // The first update starts just below now, so elapsed is tiny but positive and the colours are
    // applied without a visible jump.
    if (std::isnan(d.last_time)) d.last_time = nextdown(now);
    const double speed = input_info::is_fast_forward_held() ? 5.0 : 1.0;
    if (d.fading) {
        // With a fade time of 0.5 the rate is 2, so 0.1 seconds change the alpha by 0.2, or by 1.0
        // while fast forward is held.
        const double elapsed = speed * (now - d.last_time) * d.fade_rate;
        if (elapsed > 0.0) {
            if (d.shown) {
                d.alpha += elapsed;
                if (d.alpha >= 1.0) {
                    d.alpha = 1.0;
                    d.fading = 0;
                }
            } else {
                d.alpha -= elapsed;
                if (d.alpha <= 0.0) {
                    d.alpha = 0.0;
                    d.fading = 0;
                }
            }
            d.apply_alpha();
        }
    }
    d.last_time = now;
    // True tells the caller to drop the table, which is not drawn any more; an instant hide ends
    // here.
    if (!d.shown && !d.fading) return true;
    d.draw();
    return false;
}

void operation_guide_range() {
    auto& drawers = operation_guide_drawers();
    for (auto it = drawers.begin(); it != drawers.end();) {
        // Hold the table: a draw may reach the list again.
        const std::shared_ptr<manual_draw_t> drawer = *it;
        if (!drawer || guide_time_update(*drawer))
            it = drawers.erase(it);
        else
            ++it;
    }
}

}  // namespace dunvel::Interface
