/*
 * Lays out and draws a text, with an optional shadow or outline, at whole-pixel positions. Setters
 * bump a revision when a value changes; layout() picks a font for the transformed pixel size,
 * measures the text and stores its alignment offset. draw() runs layout() if a revision is stale,
 * then draws the edge copies and the text over them. Live texts share one data_t with the last
 * transform, its vertical scale and weak references to fonts, so equal sizes and styles can use
 * one font.
 */
#include "ui/font_text.h"

#include "device/font_desc.h"
#include "device/texture.h"
#include "engine/path.h"
#include "ui/image_table.h"
#include "ui/menu_text.h"
#include "ui/widget_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace dunvel::widget {

// ------------------------------------------------------------- edge sets

namespace {

// The more copies a set draws, the fainter each one is and the faster the edge fades with the
// text. Eight offsets with a numerator of 1.5 give a weight of 1.5 / sqrt(8) = 0.53 and a gamma of
// 8^0.25 = 1.68.
edge_set_t make_set(std::vector<D3DXVECTOR2> offsets, double weight_numerator) {
    edge_set_t set;
    set.offsets = std::move(offsets);
    const double n = double(set.offsets.size());
    set.weight = weight_numerator / std::sqrt(n);
    set.gamma = std::pow(n, 0.25);
    return set;
}

const std::vector<D3DXVECTOR2> cross_small = {{0.0f, -1.0f},    {0.0f, 1.0f},    {-1.0f, 0.0f},
                                              {1.0f, 0.0f},     {-0.71f, -0.71f}, {0.71f, -0.71f},
                                              {-0.71f, 0.71f},  {0.71f, 0.71f}};

// Builds concentric rings of offsets, where d is the wanted arc length between neighbours and
// grows by a tenth per ring. Radii 1.67, 2.33, 3.0 and 3.67 get 8, 10, 12 and 13 points, 43 in
// all; the next radius, 4.33, ends the loop.
std::vector<D3DXVECTOR2> rings() {
    std::vector<D3DXVECTOR2> out;
    float r = 1.6666667f, d = 1.308997f;
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    while (r <= 4.0f) {
        const int32_t k = int32_t(std::nearbyint(r * two_pi / d));
        for (int32_t j = 0; j < k; ++j) {
            // Each ring starts half a step before angle zero, so its points lie on either side of
            // the x axis there.
            const float theta = -std::numbers::pi_v<float> / float(k) + float(j) * two_pi / float(k);
            out.push_back({r * std::cos(theta), r * std::sin(theta)});
        }
        r += 0.6666667f;
        d *= 1.1f;
    }
    return out;
}

}  // namespace

// Returns a set that lives for the whole program and is shared by the texts using it, including
// its cache of scaled offsets; callers must not delete it. A mode outside 1 to 3 gives null,
// meaning no edge.
edge_set_t* edge_set_for(int32_t mode, float height) {
    static edge_set_t shadow = make_set({{-0.75f, -0.75f}, {0.9f, 0.45f}, {0.45f, 0.9f}, {0.9f, 0.9f}, {1.5f, 1.5f}}, 1.0);
    static edge_set_t thin_small = make_set(cross_small, 1.5);
    static edge_set_t thin_large = make_set({{-0.92f, -0.38f}, {0.92f, -0.38f}, {-0.92f, 0.38f}, {0.92f, 0.38f},
                                             {-0.38f, -0.92f}, {0.38f, -0.92f}, {-0.38f, 0.92f}, {0.38f, 0.92f}},
                                            1.0);
    static edge_set_t thick_small = [] {
        std::vector<D3DXVECTOR2> o = cross_small;
        o.insert(o.end(), {{-1.61f, -0.665f}, {1.61f, -0.665f}, {-1.61f, 0.665f}, {1.61f, 0.665f},
                           {-0.665f, -1.61f}, {0.665f, -1.61f}, {-0.665f, 1.61f}, {0.665f, 1.61f}});
        return make_set(std::move(o), 1.5);
    }();
    static edge_set_t thick_large = make_set(rings(), 1.0);
    const bool large = height >= 25.0f;
    switch (mode) {
    case 1: return &shadow;
    case 2: return large ? &thin_large : &thin_small;
    case 3: return large ? &thick_large : &thick_small;
    default: return nullptr;
    }
}

// Returns the offsets enlarged for a font height, cached under the height in steps of 1.2 pixels.
// The last two results are checked before the map. Both last_results and the returned reference
// point into scaled_cache, so its elements must not move or be erased while these are in use.
const std::vector<D3DXVECTOR2>& edge_set_t::scaled_for(float height) {
    const float t = std::max(height, 1.0f);
    const int32_t key = int32_t(std::nearbyint(t / 24.0f * 20.0f));
    for (int i = 0; i < 2; ++i)
        if (last_keys[i] == key && last_results[i]) return *last_results[i];
    auto it = scaled_cache.find(key);
    if (it == scaled_cache.end()) {
        // Small fonts get a boost that falls from 2 at height 20 to 1 at height 24; large ones
        // grow with the key. Height 22 gives 1.5, height 24 gives 1, and height 48 has key 40 and
        // gives 2.
        const float m = std::max(std::clamp(2.0f - (t - 20.0f) * 0.25f, 1.0f, 2.0f), float(key) / 20.0f);
        std::vector<D3DXVECTOR2> scaled = offsets;
        for (D3DXVECTOR2& o : scaled) o = {o.x * m, o.y * m};
        it = scaled_cache.emplace(key, std::move(scaled)).first;
    }
    last_keys[1] = last_keys[0];
    last_results[1] = last_results[0];
    last_keys[0] = key;
    last_results[0] = &it->second;
    return it->second;
}

// ------------------------------------------------------------- font text

namespace {

// Holds only a weak reference: the data goes away with the last text using it, and the next text
// starts afresh with the default transform.
std::shared_ptr<font_text_t::data_t> shared_data() {
    static std::weak_ptr<font_text_t::data_t> weak;
    if (auto data = weak.lock()) return data;
    auto data = std::make_shared<font_text_t::data_t>();
    data->transform = graphic::default_matrix();
    weak = data;
    return data;
}

float font_height(const D3DFont& font) {
    // lfHeight may be negative in a LOGFONT, hence the absolute value. A font without shared data
    // gives 0, which never equals a pixel size, as that is at least 1.
    return font.shared ? float(std::abs(font.shared->desc.logfont.lfHeight)) : 0.0f;
}

int32_t style_code(int32_t selector) { return selector == 1 ? 1 : selector == 2 ? 3 : 2; }

// The text's icon strip in the font for a scope; the font's own comes back.
class strip_scope_t {
public:
    // Fonts are shared between texts, so the strip is put in only while this text is measured or
    // drawn; otherwise another text would pick up its icons.
    strip_scope_t(D3DFont& font, const std::shared_ptr<D3DFont_UserIcon>& strip)
        : font_(font), saved_(font.user_icons) {
        font_.user_icons = strip;
    }
    ~strip_scope_t() { font_.user_icons = std::move(saved_); }

private:
    D3DFont& font_;
    std::shared_ptr<D3DFont_UserIcon> saved_;
};

}  // namespace

font_text_t::font_text_t(uint32_t size, D3DXVECTOR2 p, D3DCOLOR colour, double a)
    : shared(shared_data()), font_size(size) {
    position = p;
    align_h = 0;
    align_v = 0;
    color = colour;
    alpha = a;
    shape_cache = stale(shape_revision);
    content_cache = stale(content_revision);
}

font_text_t& font_text_t::set_text(string_t&& value) {
    // Setting an equal text leaves the revision alone, so repeating the same value every frame
    // costs no new measurement.
    if (!(value == text)) {
        text = std::move(value);
        bump(content_revision);
    }
    return *this;
}

font_text_t& font_text_t::set_text_copy(const string_t& value) {
    if (!(value == text)) {
        text = value;
        bump(content_revision);
    }
    return *this;
}

font_text_t& font_text_t::set_text_format(const char* format, ...) {
    // A first pass into a stack buffer; a longer text gets a buffer its size.
    char small[4096];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int n = format ? std::vsnprintf(small, sizeof small, format, args) : 0;
    va_end(args);
    string_t result;
    // The terminator needs a byte too: 4095 characters fit the stack buffer, 4096 take the second
    // pass. A null format, an error or an empty result sets an empty text.
    if (n > 0 && size_t(n) < sizeof small) {
        result = string_t(small, n);
    } else if (n > 0) {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        result = string_t(big.data(), n);
    }
    va_end(again);
    return set_text(std::move(result));
}

font_text_t& font_text_t::set_icon_strip(std::shared_ptr<D3DFont_UserIcon> strip) {
    // Compares pointers, not contents, so a strip altered in place does not cause a new
    // measurement.
    if (strip != icon_strip) {
        icon_strip = std::move(strip);
        bump(shape_revision);
    }
    return *this;
}

// Relies on the vertical scale that layout() last stored in the shared data, so it is meaningful
// for this text only after that step. Size 18 at scale 1.5 gives 27; a mirrored, negative scale
// gives the same.
int32_t font_text_t::pixel_size() const noexcept {
    const int32_t p = std::abs(int32_t(std::nearbyint(float(font_size) * shared->vertical_scale)));
    return std::max(p, 1);
}

void font_text_t::layout(const draw::draw_context& context) {
    data_t& d = *shared;
    const draw::matrix_ptr transform = context.transform ? context.transform : graphic::default_matrix();
    // The shared cache follows the transform of the text laying out, so
    // every text's pixel size comes from its own transform.
    const bool same = transform == d.transform || (transform && d.transform && *transform == *d.transform);
    if (first_layout || !same) {
        first_layout = false;
        d.transform = transform;
        // Stays at 1 if the matrix cannot be decomposed, so the text then keeps its nominal size.
        d.vertical_scale = 1.0f;
        if (draw::decompose(transform, d.scale, d.rotation, d.translation)) {
            D3DXQUATERNION& q = d.rotation;
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            if (length > 0.0f) q = {q.x / length, q.y / length, q.z / length, q.w / length};
            const D3DXQUATERNION identity{0.0f, 0.0f, 0.0f, 1.0f};
            if (!(q == identity)) {
                // A unit quaternion's inverse is its conjugate.
                const D3DXQUATERNION inverse{-q.x, -q.y, -q.z, q.w};
                D3DXMATRIX turn;
                D3DXMatrixRotationQuaternion(&turn, &inverse);
                D3DXVECTOR3 turned;
                // Turns the scale vector back by the rotation and keeps its y, since a font is
                // sized by height. With a quarter turn about z, scale (2, 3, 1) gives a y of -2,
                // whose sign pixel_size() drops.
                D3DXVec3TransformNormal(&turned, &d.scale, &turn);
                d.vertical_scale = turned.y;
            } else {
                d.vertical_scale = d.scale.y;
            }
        }
    }
    const int32_t p = pixel_size();
    bool font_changed = false;
    if (!font || int32_t(font_height(*font)) != p) {
        font.reset();
        font_changed = true;
        // The slot is weak, so the texts own the font and it is freed when the last of them lets
        // go. An expired slot is filled again below.
        std::weak_ptr<D3DFont>& slot = d.fonts[p][style][style_flag ? 1 : 0];
        font = slot.lock();
        if (!font) {
            const menu2::FontRequest request{p,    style_code(style), style_flag != 0, true,
                                             interface_scale < 1.35f ? 512 : 1024,  std::nanf(""), 0};
            font = menu2::CreateSharedFont(request);
            slot = font;
        }
    }
    // Returns before anything is marked as measured, so a stale text tries again at its next draw.
    if (!font) return;
    if (!font_changed && measured_ && shape_cache == shape_revision && content_cache == content_revision) return;
    measured_ = true;
    shape_cache = shape_revision;
    content_cache = content_revision;
    std::pair<int32_t, int32_t> size{0, 0};
    {
        // Measured with the text's own strip in place, as in draw(), so that icon widths count
        // towards the size.
        strip_scope_t strip(*font, icon_strip);
        const char* begin = text.c_str();
        size = menu2::text_services().measure(*font, begin, begin + text.size(), draw_flags & ~7u);
    }
    const float w = float(size.first), h = float(size.second);
    const float x = align_h == -1 ? 0.0f : align_h == 0 ? -w * 0.5f : -w;
    // For font height 20 and a measured size of 100 by 24, P is 5 and H is 15. Horizontal
    // alignment -1, 0 and 1 gives x = 0, -50 and -100; vertical -1, 0 and 1 gives y = -5, -12 and
    // -17 after rounding, and any other value gives -24.
    const float P = font_height(*font) * 0.25f, H = h * 0.625f;
    // Bottom alignment stands the whole measured line above the point, so
    // that a text set on an edge (the battle log's last row on the screen's
    // bottom) keeps its descenders.
    const float y = align_v == -1 ? -P
                    : align_v == 0 ? -(P + H * 0.45f)
                    : align_v == 1 ? -(P + H * 0.8f)
                                   : -std::max(P + H, h);
    offset_x = std::nearbyint(x);
    offset_y = std::nearbyint(y);
}

void font_text_t::draw(const draw::draw_context& context) {
    // A changed transform alone is not noticed here; it takes a call to layout() to choose a new
    // font size.
    if (first_layout || !measured_ || shape_cache != shape_revision || content_cache != content_revision)
        layout(context);
    const D3DCOLOR c = scale_alpha(color, alpha * context.alpha);
    if ((c >> 24) == 0 || !font) return;
    graphic::texture_guard texture(0, nullptr);
    graphic::fvf_guard fvf;
    strip_scope_t strip(*font, icon_strip);
    const D3DXVECTOR2 at = transform_point(context, position.x, position.y);
    // The offset is added before rounding, so glyphs start on whole pixels.
    draw_with_edge(int32_t(std::nearbyint(at.x + offset_x)), int32_t(std::nearbyint(at.y + offset_y)), c);
}

// Expects the caller to have installed the icon strip, as draw() does. The edge goes first so that
// the text covers its inner part.
void font_text_t::draw_with_edge(int32_t x, int32_t y, D3DCOLOR colour) {
    const uint8_t a = uint8_t(colour >> 24);
    if (text.empty() || a == 0 || !font) return;
    if ((edge_mode >= 1 && edge_mode <= 3) && (edge_colour >> 24) != 0) {
        if (edge_set_t* set = edge_set_for(edge_mode, font_height(*font))) draw_edge_pass(x, y, *set, a);
    }
    const char* begin = text.c_str();
    menu2::text_services().draw(*font, x, y, nullptr, 0, begin, begin + text.size(), draw_flags & ~7u, colour);
}

void font_text_t::draw_edge_pass(int32_t x, int32_t y, edge_set_t& set, uint8_t a) {
    // Overlapping copies add up, so the edge must fade faster than the text. With weight 0.53 and
    // gamma 1.68, text alpha 255 gives an edge alpha of 135, and 128 gives 21.
    const double f = a < 255 ? std::pow(double(a) / 255.0, set.gamma) : 1.0;
    const double scaled = double(a) * f * set.weight;
    const int32_t edge_alpha = std::clamp(int32_t(scaled), 0, 255);
    if (edge_alpha == 0) return;
    const std::vector<D3DXVECTOR2>& offsets = set.scaled_for(font_height(*font));
    // Only the RGB part of edge_colour is used; its alpha merely switches the edge on or off in
    // draw_with_edge().
    const D3DCOLOR colour = (edge_colour & 0x00FFFFFFu) | (D3DCOLOR(edge_alpha) << 24);
    const char* begin = text.c_str();
    menu2::text_services().draw(*font, x, y, offsets.data(), UINT(offsets.size()), begin, begin + text.size(),
                                (draw_flags & ~7u) | 0x300u, colour);
}

// Returns null when the image has no record. The icon's second argument is the record's width, so
// left 32 and right 48 give 16.
std::shared_ptr<D3DFont_UserIcon> make_user_icon(int32_t image_id) {
    const imageinf_t record = find_image_record(image_id);
    if (!record) return nullptr;
    const std::string name(record.name());
    const char* path = MakePathA(17, name.c_str());
    return std::make_shared<D3DFont_UserIcon>(path ? path : "", int32_t(record.right() - record.left()));
}

}  // namespace dunvel::widget
