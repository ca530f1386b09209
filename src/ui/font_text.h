// The font text widget: one tagged Shift-JIS text drawn with a shared font
// whose pixel size follows the vertical scale of the text's transform,
// aligned around its position, optionally with an edge (a soft shadow or an
// outline stamped at a set of offsets) and inline icons from an image strip.
//
// Fonts are shared through weak slots keyed by pixel size, style and style
// flag, so all texts of one size and style use one font and the font goes
// with its last text.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "engine/string.h"
#include "ui/widget.h"

#include <array>
#include <cstdarg>
#include <memory>
#include <unordered_map>
#include <vector>

struct D3DFont_UserIcon;

namespace dunvel::widget {

// An edge's offsets (unit scale), their weight and gamma, and the offsets
// scaled per size key with a two-entry memory in front of the cache.
struct edge_set_t {
    std::vector<D3DXVECTOR2> offsets;
    double weight = 1.0;
    double gamma = 1.0;
    std::unordered_map<int32_t, std::vector<D3DXVECTOR2>> scaled_cache;
    int32_t last_keys[2] = {INT32_MIN, INT32_MIN};
    const std::vector<D3DXVECTOR2>* last_results[2] = {nullptr, nullptr};

    // The offsets scaled for a font `height` pixels high.
    const std::vector<D3DXVECTOR2>& scaled_for(float height);
};

// The set of an edge mode (1 shadow, 2 thin, 3 thick outline) at a font
// height; null for other modes.
[[nodiscard]] edge_set_t* edge_set_for(int32_t mode, float height);

class font_text_t : public draw::node_t,
                    public writable_position_t<font_text_t, D3DXVECTOR2>,
                    public writable_align_t<font_text_t>,
                    public writable_color_t<font_text_t> {
public:
    using font_ptr = std::shared_ptr<D3DFont>;

    // What all font texts share: the decomposed transform last laid out
    // under, and the fonts by pixel size, style and style flag.
    struct data_t {
        draw::matrix_ptr transform;
        D3DXVECTOR3 translation{0.0f, 0.0f, 0.0f}, scale{1.0f, 1.0f, 1.0f};
        D3DXQUATERNION rotation{0.0f, 0.0f, 0.0f, 1.0f};
        float vertical_scale = 1.0f;
        std::unordered_map<int32_t, std::unordered_map<int32_t, std::array<std::weak_ptr<D3DFont>, 2>>> fonts;
    };

    font_text_t(uint32_t font_size, D3DXVECTOR2 position, D3DCOLOR colour, double alpha = 1.0);

    font_text_t& set_text(string_t&& text);
    font_text_t& set_text_copy(const string_t& text);
    // A printf-style text; it is kept whole however long it comes out.
    font_text_t& set_text_format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    font_text_t& set_icon_strip(std::shared_ptr<D3DFont_UserIcon> strip);

    void prepare(const draw::draw_context& context) override { layout(context); }
    void draw(const draw::draw_context& context) override;

    void layout(const draw::draw_context& context);
    // The text at (x, y), its edge first.
    void draw_with_edge(int32_t x, int32_t y, D3DCOLOR colour);
    void draw_edge_pass(int32_t x, int32_t y, edge_set_t& set, uint8_t main_alpha);

    // The font's pixel size for the current vertical scale.
    [[nodiscard]] int32_t pixel_size() const noexcept;

    std::shared_ptr<data_t> shared;
    bool first_layout = true;
    int32_t shape_cache = stale(0), content_cache = stale(0);
    uint32_t font_size;
    int32_t style = 0;
    uint8_t style_flag = 0;
    int32_t edge_mode = 0;
    D3DCOLOR edge_colour = 0xFF000000;
    uint32_t draw_flags = 0x10C00;
    string_t text;
    float offset_x = 0.0f, offset_y = 0.0f;
    font_ptr font;
    std::shared_ptr<D3DFont_UserIcon> icon_strip;

private:
    bool measured_ = false;
};

// The icon strip of an image id: the record's picture cut into cells as wide
// as the record's source rectangle; none for an id without a record.
[[nodiscard]] std::shared_ptr<D3DFont_UserIcon> make_user_icon(int32_t image_id);

}  // namespace dunvel::widget
