/*
 * Reads image and glyph records from two tables, builds glyph and kerning lookups for each
 * charset, and draws images, gauges and numbers as textured quads. A record gives a texture and a
 * quad around a local origin; prepare places that quad and draw hands it to the device, so a draw
 * relies on the prepare before it. Changes are tracked by revision counters, which prepare
 * compares with its cached copies to skip work that is still current. A number is a row of image
 * boxes that go through the same two calls. The lookups are shared and last until a reload clears
 * them.
 */
#include "ui/image_table.h"

#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/render_state.h"
#include "platform/d3d9.h"
#include "ui/widget_draw.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace dunvel {

namespace {

fld_t<imageinf_t> g_images("btImage");
fld_t<charcodeinf_t> g_charcodes("btChCode");

// Builds the value byte by byte, so the source needs no alignment and the host's byte order does
// not matter. The copy through memcpy reinterprets the bits without breaking the aliasing rules.
template <class V> V read_le(const uint8_t* p) noexcept {
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    V out;
    static_assert(sizeof(V) == 4);
    std::memcpy(&out, &bits, 4);
    return out;
}

}  // namespace

glyph_entry_t charcodeinf_t::entry(size_t i) const noexcept {
    // Four leading bytes come before the entries of 20 bytes each, so entry 2 starts at byte 44.
    // The index is not checked here; callers keep it below entry_count.
    const uint8_t* p = data() + 4 + 20 * i;
    return {read_le<int32_t>(p), read_le<int32_t>(p + 4), read_le<float>(p + 8), read_le<float>(p + 12),
            read_le<float>(p + 16)};
}

// Reads the same 20-byte slot in another layout: two 16-bit codes at bytes 4 and 6, then a float
// at byte 8. It applies to slots whose code is -1, which kerning_table_for checks first.
void charcodeinf_t::kerning(size_t i, uint16_t& first, uint16_t& second, float& value) const noexcept {
    const uint8_t* p = data() + 4 + 20 * i;
    first = uint16_t(p[4] | p[5] << 8);
    second = uint16_t(p[6] | p[7] << 8);
    value = read_le<float>(p + 8);
}

imageinf_t find_image_record(int32_t id) { return g_images.find(id); }

namespace widget {

namespace {

std::unordered_map<int32_t, glyph_table_t>& glyph_cache() {
    static std::unordered_map<int32_t, glyph_table_t> cache;
    return cache;
}

std::unordered_map<int32_t, kerning_table_t>& kerning_cache() {
    static std::unordered_map<int32_t, kerning_table_t> cache;
    return cache;
}

}  // namespace

// The reference stays good while other charsets are added, since an unordered_map does not move
// its elements, and ends when reload_image_tables clears the cache. An empty result is not cached,
// so a charset without glyphs is searched for again on the next call.
const glyph_table_t& glyph_table_for(int32_t charset) {
    static const glyph_table_t empty;
    auto& cache = glyph_cache();
    if (auto it = cache.find(charset); it != cache.end()) return it->second;
    glyph_table_t table;
    for (const charcodeinf_t record : g_charcodes.equal_range(charset)) {
        for (size_t i = 0; i < charcodeinf_t::entry_count; ++i) {
            const glyph_entry_t e = record.entry(i);
            if (e.code < 0) continue;
            // The code sizes the array: a damaged table must not make it huge.
            if (e.code > max_glyph_code) {
                char line[96];
                std::snprintf(line, sizeof line, "btChCode: charset %d: glyph code %d skipped\n", int(charset),
                              int(e.code));
                LogTextIfEnabled(line);
                continue;
            }
            // The table is indexed by code, so codes 0, 1 and 7 make it 8 long with default
            // entries in the gaps. When a code comes twice, the later entry wins.
            if (size_t(e.code) >= table.size()) table.resize(size_t(e.code) + 1);
            table[size_t(e.code)] = e;
        }
    }
    if (table.empty()) return empty;
    return cache.emplace(charset, std::move(table)).first->second;
}

const kerning_table_t& kerning_table_for(int32_t charset) {
    static const kerning_table_t empty;
    auto& cache = kerning_cache();
    if (auto it = cache.find(charset); it != cache.end()) return it->second;
    kerning_table_t table;
    for (const charcodeinf_t record : g_charcodes.equal_range(charset)) {
        for (size_t i = 0; i < charcodeinf_t::entry_count; ++i) {
            if (record.entry(i).code != -1) continue;
            uint16_t first = 0, second = 0;
            float value = 0.0f;
            record.kerning(i, first, second, value);
            // A pair of two zeros is passed over, so it adds no kerning between code 0 and a
            // following code 0.
            if (first == 0 && second == 0) continue;
            // The outer key is the code on the left and the inner key the one on the right, the
            // order in which image_text_t looks them up.
            table[first][second] = value;
        }
    }
    if (table.empty()) return empty;
    return cache.emplace(charset, std::move(table)).first->second;
}

void reload_image_tables() {
    // The derived lookups go together with the records they were built from, otherwise the old
    // glyphs would still be served after the reload. References taken from them must not be used
    // past this point.
    glyph_cache().clear();
    kerning_cache().clear();
    g_images.request_reload();
    g_charcodes.request_reload();
}

std::shared_ptr<graphic::file_texture_t> texture_for(imageinf_t record) {
    if (!record) return nullptr;
    std::string_view name = record.name();
    int32_t kind = 17;
    constexpr std::string_view sprite_prefix = "..\\sprite\\";
    if (name.size() >= sprite_prefix.size()) {
        bool same = true;
        // The prefix is matched without regard to case and then cut off: "..\Sprite\a.png" becomes
        // "a.png" with kind 5, while other names keep their full text and kind 17. The cast to
        // unsigned char is needed because tolower is undefined for negative values.
        for (size_t i = 0; i < sprite_prefix.size() && same; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            same = std::tolower(c) == sprite_prefix[i];
        }
        if (same) {
            kind = 5;
            name.remove_prefix(sprite_prefix.size());
        }
    }
    // A string_view need not end with a zero, so the name is copied before it goes out as a C
    // string.
    const std::string file(name);
    const char* path = MakePathA(kind, file.c_str());
    return std::make_shared<graphic::file_texture_t>(string_t(path ? path : ""));
}

namespace {

// Loads the texture on demand and reports the size of its top level. A zero width or height counts
// as failure, so callers can divide by the results.
bool texture_size(graphic::file_texture_t* texture, float& width, float& height) {
    if (!texture) return false;
    if (!texture->texture) texture->load();
    if (!texture->texture) return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return false;
    width = float(desc.Width);
    height = float(desc.Height);
    return true;
}

}  // namespace

// NaN in a record means the value is not given: right and bottom then come from a loaded texture's
// size, and a missing origin centres the quad, so an image 64 wide runs from -32 to 32. True means
// there was a record, not that the texture loaded; without a texture the uv values stay at their
// defaults.
bool compute_image_quad(imageinf_t record, graphic::file_texture_t* texture, image_quad_t& out) {
    out = {};
    if (!record) return false;
    float l = record.left(), t = record.top(), r = record.right(), b = record.bottom();
    float w = 0.0f, h = 0.0f;
    const bool loaded = texture_size(texture, w, h);
    if (loaded) {
        if (std::isnan(r)) r = w;
        if (std::isnan(b)) b = h;
    }
    const float ox = std::isnan(record.origin_x()) ? -(r - l) / 2.0f : record.origin_x();
    const float oy = std::isnan(record.origin_y()) ? -(b - t) / 2.0f : record.origin_y();
    out.left = ox;
    out.top = oy;
    out.right = ox + (r - l);
    out.bottom = oy + (b - t);
    // Corners run clockwise from the top left, the same order as in place. On a texture 256 wide,
    // left 64 and right 128 become 0.25 and 0.5.
    if (loaded) out.uv = {{{l / w, t / h}, {r / w, t / h}, {r / w, b / h}, {l / w, b / h}}};
    return true;
}

// ------------------------------------------------------------------ image box

namespace detail {

void image_box_t<void>::set_image(imageinf_t record) {
    // The texture has to be in place before compute_quad, which reads its size. The raised
    // revision makes the next prepare place the new quad.
    texture = texture_for(record);
    bump(shape_revision);
    for (tex_vertex_t& v : vertices) v.u = v.v = 0.0f;
    compute_quad(record);
}

void image_box_t<void>::compute_quad(imageinf_t record) {
    compute_image_quad(record, texture.get(), quad);
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].u = quad.uv[i].x;
        vertices[i].v = quad.uv[i].y;
    }
}

// Scaling is about the local origin, then the quad is moved: a left edge of -32 at scale 2 and
// position 100 lands on 36.
void image_box_t<void>::place(D3DXVECTOR2 position, D3DXVECTOR2 scale) {
    const float l = quad.left * scale.x + position.x, r = quad.right * scale.x + position.x;
    const float t = quad.top * scale.y + position.y, b = quad.bottom * scale.y + position.y;
    source = {{{l, t, 0.0f}, {r, t, 0.0f}, {r, b, 0.0f}, {l, b, 0.0f}}};
}

void image_box_t<void>::draw_image(const draw::draw_context& context, D3DCOLOR colour, double alpha, bool round,
                                   bool scaled) {
    const D3DCOLOR c = scale_color_alpha(context, colour, alpha);
    // A fully transparent image returns before its texture is prepared.
    if ((c >> 24) == 0 || !texture || !texture->prepare()) return;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (platform::draws_unread(device)) {
        // Nobody reads the quad: the device is left as the draw leaves it,
        // its vertex format set again and stream 0 unbound.
        const graphic::fvf_guard fvf(fvf_textured);
        (void)device->SetStreamSource(0, nullptr, 0, 0);
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        const D3DXVECTOR2 p = place_point(context, source[i].x, source[i].y, round && context.point_filter);
        vertices[i].x = p.x;
        vertices[i].y = p.y;
        vertices[i].z = 0.0f;
        vertices[i].rhw = 1.0f;
        vertices[i].colour = c;
    }
    // The optional keeps the filter scope alive until after draw_fan; a plain local inside the if
    // would end before the draw.
    std::optional<linear_filter_scope_t> linear;
    if (scaled) linear.emplace();
    draw_fan(vertices.data(), 4, texture->texture.get());
}

}  // namespace detail

image_box_t::image_box_t(int32_t id, D3DXVECTOR2 p, double a, float s) : image_box_t(find_image_record(id), p, a, s) {}

image_box_t::image_box_t(imageinf_t record, D3DXVECTOR2 p, double a, float s) {
    position = p;
    scale = {s, s};
    alpha = a;
    round = 1;
    set_image(record);
    // A stale cache value makes the first prepare place the quad even though no setter has run.
    shape_cache = stale(shape_revision);
}

image_box_t::image_box_t(std::shared_ptr<graphic::file_texture_t> holder, const rect_t& src, D3DXVECTOR2 p,
                         double a, float s) {
    position = p;
    scale = {s, s};
    alpha = a;
    round = 1;
    texture = std::move(holder);
    // The local quad starts at 0, 0, so position is the top left corner here, not the record's
    // origin as in the other constructor.
    quad.left = 0.0f;
    quad.top = 0.0f;
    quad.right = src.right - src.left;
    quad.bottom = src.bottom - src.top;
    D3DSURFACE_DESC desc{};
    if (texture && texture->prepare() && SUCCEEDED(texture->texture->GetLevelDesc(0, &desc)) && desc.Width != 0 &&
        desc.Height != 0) {
        const float w = float(desc.Width), h = float(desc.Height);
        quad.uv = {{{src.left / w, src.top / h}, {src.right / w, src.top / h}, {src.right / w, src.bottom / h},
                    {src.left / w, src.bottom / h}}};
    }
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].u = quad.uv[i].x;
        vertices[i].v = quad.uv[i].y;
    }
    shape_cache = stale(shape_revision);
}

std::shared_ptr<image_box_t> make_image_box(int32_t id) {
    return std::make_shared<image_box_t>(id, D3DXVECTOR2{0.0f, 0.0f}, 1.0, 1.0f);
}

std::shared_ptr<image_box_t> make_image_box_at(std::shared_ptr<graphic::file_texture_t> holder, const rect_t& source,
                                               D3DXVECTOR2 position, double alpha, float scale) {
    return std::make_shared<image_box_t>(std::move(holder), source, position, alpha, scale);
}

void image_box_t::prepare(const draw::draw_context&) {
    if (shape_cache == shape_revision) return;
    shape_cache = shape_revision;
    place(position, scale);
}

void image_box_t::draw(const draw::draw_context& context) {
    draw_image(context, color, alpha, round != 0, !(scale.x == 1.0f && scale.y == 1.0f));
}

// ---------------------------------------------------------------- image gauge

image_gauge_t::image_gauge_t(int32_t id, directional_t d, D3DXVECTOR2 p, float s, double a) {
    position = p;
    scale = {s, s};
    alpha = a;
    round = 1;
    dir = d;
    set_image(find_image_record(id));
    // The uncut quad is kept because prepare overwrites quad with the cut one. Cutting from quad
    // itself would shrink the gauge further with each change.
    full = quad;
    shape_cache = stale(shape_revision);
    content_cache = stale(content_revision);
}

void image_gauge_t::prepare(const draw::draw_context&) {
    if (shape_cache != shape_revision) {
        shape_cache = shape_revision;
        // A new position or scale has to go through the cut below as well, since place is called
        // only at its end.
        content_cache = stale(content_revision);
    }
    if (content_cache == content_revision) return;
    content_cache = content_revision;
    // Equal limits count as a full gauge and avoid a division by zero. With limits 0 and 200, a
    // value of 50 gives 0.25.
    const double d = maximum == minimum ? 1.0 : (value - minimum) / (maximum - minimum);
    image_quad_t q = full;
    if (d <= 0.0) {
        q.right = q.left;
        q.bottom = q.top;
        q.uv = {{q.uv[0], q.uv[0], q.uv[0], q.uv[0]}};
    } else if (d < 1.0) {
        const float f = float(d);
        float& u0 = q.uv[0].x;
        float& v0 = q.uv[0].y;
        float u1 = q.uv[2].x, v1 = q.uv[2].y;
        // The picture is cropped, not squeezed: the edge and its texture coordinate move by the
        // same share, and the opposite edge stays. Filling right at 0.25, a quad from -32 to 32
        // ends at -16, and u from 0 to 0.5 ends at 0.125.
        switch (dir) {
        case directional_t::up:
            q.top = q.bottom + (q.top - q.bottom) * f;
            v0 = v1 + (v0 - v1) * f;
            break;
        case directional_t::right:
            q.right = q.left + (q.right - q.left) * f;
            u1 = u0 + (u1 - u0) * f;
            break;
        case directional_t::down:
            q.bottom = q.top + (q.bottom - q.top) * f;
            v1 = v0 + (v1 - v0) * f;
            break;
        case directional_t::left:
            q.left = q.right + (q.left - q.right) * f;
            u0 = u1 + (u0 - u1) * f;
            break;
        }
        q.uv = {{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
    }
    quad = q;
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].u = quad.uv[i].x;
        vertices[i].v = quad.uv[i].y;
    }
    place(position, scale);
}

void image_gauge_t::draw(const draw::draw_context& context) {
    draw_image(context, color, alpha, round != 0, !(scale.x == 1.0f && scale.y == 1.0f));
}

// ---------------------------------------------------------------- number text

image_text_t::image_text_t(int32_t charset, D3DXVECTOR2 p, double a, float s)
    : glyphs(&glyph_table_for(charset)), kerning(&kerning_table_for(charset)) {
    position = p;
    scale = s;
    alpha = a;
    align_h = 0;
    align_v = 0;
    round = 0;
    shape_cache = stale(shape_revision);
    tint_cache = stale(tint_revision);
    content_cache = stale(content_revision);
}

image_text_t::digits_t& image_text_t::digit_record() {
    if (!digits) digits = std::make_unique<digits_t>();
    return *digits;
}

image_text_t& image_text_t::set_number(int32_t number) {
    digits_t& d = digit_record();
    // Only a real change raises the revision, so setting the same number again does not rebuild
    // the glyphs.
    if (d.number != number) {
        d.number = number;
        bump(content_revision);
    }
    return *this;
}

image_text_t& image_text_t::set_prefix_ten() {
    digits_t& d = digit_record();
    if (d.prefix != 10) {
        d.prefix = 10;
        bump(content_revision);
    }
    return *this;
}

// Works in three steps: content picks the glyph boxes, shape places them, tint colours them. New
// content marks the other two stale, because a box made or taken over there has neither its final
// place nor its colour. The boxes are prepared last, once their positions are set.
void image_text_t::prepare(const draw::draw_context& context) {
    if (content_cache != content_revision) {
        content_cache = content_revision;
        codes.clear();
        if (digits) {
            if (digits->prefix != -1) codes.push_back(digits->prefix);
            // A 32-bit unsigned number has at most 10 digits, so 16 characters are enough and the
            // result of to_chars needs no error check. With prefix 10, the number 307 gives the
            // codes 10, 3, 0, 7.
            char text[16];
            const auto written =
                std::to_chars(text, text + sizeof text, static_cast<uint32_t>(digits->number)).ptr;
            for (const char* c = text; c != written; ++c) codes.push_back(*c - '0');
            if (digits->suffix != -1) codes.push_back(digits->suffix);
        }
        // A glyph takes a box of the same image from before (shown or spare)
        // with the texture it holds, so a counting number does not look up
        // its digits' files again; a kept box is placed and tinted below like
        // a new one.
        std::vector<glyph_t> previous_glyphs = std::move(placed);
        placed.clear();
        for (glyph_t& g : spare) previous_glyphs.push_back(std::move(g));
        spare.clear();
        total_width = 0.0f;
        highest_top = FLT_MAX;
        lowest_bottom = -FLT_MAX;
        int32_t previous = -1;
        for (const int32_t c : codes) {
            if (c >= 0 && size_t(c) < glyphs->size()) {
                const glyph_entry_t& g = (*glyphs)[size_t(c)];
                const imageinf_t record = find_image_record(g.image);
                if (record) {
                    const float height = record.bottom() - record.top();
                    const float top = std::isnan(record.origin_y()) ? -height / 2.0f : record.origin_y();
                    highest_top = std::min(highest_top, top);
                    lowest_bottom = std::max(lowest_bottom, top + height);
                }
                float k = 0.0f;
                if (auto first = kerning->find(previous); first != kerning->end()) {
                    if (auto second = first->second.find(c); second != first->second.end()) k = second->second;
                }
                std::shared_ptr<image_box_t> box;
                for (glyph_t& old : previous_glyphs) {
                    // The record's address must match as well as the image id, so a box made from
                    // another record is not taken over. Moving the box out leaves a null behind,
                    // so two equal digits cannot share one box.
                    if (old.box && old.entry.image == g.image && old.record == record.data() && old.box->texture &&
                        old.box->texture->texture) {
                        box = std::move(old.box);
                        break;
                    }
                }
                if (!box) box = std::make_shared<image_box_t>(record, D3DXVECTOR2{0.0f, 0.0f}, alpha, 1.0f);
                box->set_round(round);
                placed.push_back({k, g, std::move(box), record.data()});
                total_width += k + g.advance;
            }
            // Set even for a code without a glyph, so the next glyph is kerned against the code
            // really before it in the text.
            previous = c;
        }
        for (glyph_t& old : previous_glyphs)
            if (old.box && spare.size() < max_spare_boxes) spare.push_back(std::move(old));
        // The last glyph counts with its extent instead of its advance: two advances of 10 and a
        // last extent of 8 make 18, not 20.
        if (!placed.empty()) total_width += placed.back().entry.extent - placed.back().entry.advance;
        shape_cache = stale(shape_revision);
        tint_cache = stale(tint_revision);
    }
    if (shape_cache != shape_revision) {
        shape_cache = shape_revision;
        if (!placed.empty()) {
            const float s = scale;
            // The anchor is the nearest whole number moved 0.15 back towards the given position:
            // 100.3 becomes 100.15 and 99.7 becomes 99.85.
            const float r = std::nearbyint(position.x);
            const float ax = r <= position.x ? r + 0.15f : r - 0.15f;
            const float first = placed.front().entry.offset, last = placed.back().entry.offset;
            // k is the unscaled distance from the anchor back to the pen's start. Centred, a width
            // of 18 with first and last offsets of 1 gives 9 - 1 = 8, so at scale 2 the pen starts
            // 16 to the left.
            float k;
            if (align_h == -1)
                k = -first;
            else if (align_h == 0)
                k = total_width * 0.5f - (first + last) * 0.5f;
            else
                k = total_width - last;
            float pen = ax - k * s;
            float y;
            if (align_v == -1)
                y = position.y - s * highest_top;
            else if (align_v == 0)
                y = position.y - s * ((lowest_bottom - highest_top) * 0.5f + highest_top);
            else if (align_v == 1)
                y = position.y;
            else
                y = position.y - s * lowest_bottom;
            y = std::nearbyint(y);
            for (glyph_t& g : placed) {
                // Kerning shifts this glyph and, through the pen, those after it, just as it was
                // added to total_width.
                const float gx = s * g.kerning + pen;
                g.box->set_position({gx, y});
                g.box->set_scale({s, s});
                pen = s * g.entry.advance + gx;
            }
        }
    }
    if (tint_cache != tint_revision) {
        tint_cache = tint_revision;
        for (glyph_t& g : placed) g.box->set_color(color).set_alpha(alpha);
    }
    for (glyph_t& g : placed) g.box->prepare(context);
}

void image_text_t::draw(const draw::draw_context& context) {
    if (round) {
        for (glyph_t& g : placed) g.box->draw(context);
        return;
    }
    // One filter scope covers the whole row, so the digits are filtered linearly even at scale 1,
    // where draw_image would not ask for it.
    linear_filter_scope_t linear;
    for (glyph_t& g : placed) g.box->draw(context);
}

}  // namespace widget
}  // namespace dunvel
