// The interface's pictures and digit glyphs. "btImage" (64-byte records,
// sorted by id) cuts pictures out of image files: a source rectangle and an
// origin relative to the anchor point. "btChCode" (124-byte records, sorted
// by charset) holds per charset six entries each: glyphs (code, image id,
// offset, advance, extent) or kerning pairs (code -1).
//
// The image widgets: an image box draws one record at a position and
// scale, an image gauge draws a record cropped by a value, and a number
// text draws an integer as a row of glyph images.
//
// Main thread only; the tables load under their own lock.
#pragma once

#include "engine/graphic.h"
#include "klib/fld_table.h"
#include "ui/widget.h"
#include "ui/widget_draw.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dunvel {

struct imageinf_t : fld_record<imageinf_t, 64> {
    using fld_record::fld_record;
    [[nodiscard]] int32_t id() const noexcept { return field<int32_t, 0>(); }
    // The icon number that icon tags of texts draw for this record.
    [[nodiscard]] int32_t icon() const noexcept { return field<int32_t, 4>(); }
    [[nodiscard]] float origin_x() const noexcept { return field<float, 8>(); }
    [[nodiscard]] float origin_y() const noexcept { return field<float, 12>(); }
    [[nodiscard]] float left() const noexcept { return field<float, 16>(); }
    [[nodiscard]] float top() const noexcept { return field<float, 20>(); }
    [[nodiscard]] float right() const noexcept { return field<float, 24>(); }
    [[nodiscard]] float bottom() const noexcept { return field<float, 28>(); }
    // The file name: up to its zero, and never beyond its 32 bytes.
    [[nodiscard]] std::string_view name() const noexcept { return text<32, 32>(); }
    using fld_less = fld_detail::key_less<imageinf_t, int32_t, &imageinf_t::id>;
};

struct glyph_entry_t {
    int32_t code = -1;
    int32_t image = 0;
    float offset = 0.0f, advance = 0.0f, extent = 0.0f;
};

struct charcodeinf_t : fld_record<charcodeinf_t, 124> {
    using fld_record::fld_record;
    static constexpr size_t entry_count = 6;
    [[nodiscard]] int32_t charset() const noexcept { return field<int32_t, 0>(); }
    // Entry i (0-5) read as a glyph entry; a kerning pair has code -1.
    [[nodiscard]] glyph_entry_t entry(size_t i) const noexcept;
    // Entry i read as a kerning pair's codes (first, second) and kerning.
    void kerning(size_t i, uint16_t& first, uint16_t& second, float& value) const noexcept;
    using fld_less = fld_detail::key_less<charcodeinf_t, int32_t, &charcodeinf_t::charset>;
};

// The record of an image id, or a null view.
[[nodiscard]] imageinf_t find_image_record(int32_t id);

namespace widget {

// Codes above this are not glyph indices: such entries are skipped.
inline constexpr int32_t max_glyph_code = 65535;

using glyph_table_t = std::vector<glyph_entry_t>;
using kerning_table_t = std::map<int32_t, std::map<int32_t, float>>;

// Per-charset lookups, built on first request and kept; gaps hold code -1.
[[nodiscard]] const glyph_table_t& glyph_table_for(int32_t charset);
[[nodiscard]] const kerning_table_t& kerning_table_for(int32_t charset);
// Drops the loaded tables and the per-charset lookups (content reloads and
// tests); nothing may hold a lookup across the call.
void reload_image_tables();

// The texture of a record's file: "..\sprite\" names come from the sprite
// folder, every other name from the picture folder. None without a record.
[[nodiscard]] std::shared_ptr<graphic::file_texture_t> texture_for(imageinf_t record);

// The local quad (relative to the anchor) and the texture coordinates of a
// record, from its texture's size. False without a record.
struct image_quad_t {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    // Top-left, top-right, bottom-right, bottom-left.
    std::array<D3DXVECTOR2, 4> uv{};
};
bool compute_image_quad(imageinf_t record, graphic::file_texture_t* texture, image_quad_t& out);

class image_box_t;
class image_gauge_t;

namespace detail {

template <class W> class image_box_t;

template <> class image_box_t<void> : public draw::node_t, public virtual base_t, public readable_rect_t {
public:
    void set_image(imageinf_t record);
    void compute_quad(imageinf_t record);

    image_quad_t quad;
    int32_t shape_cache = stale(0);
    // Top-left, top-right, bottom-right, bottom-left.
    std::array<D3DXVECTOR3, 4> source{};
    // Their screen positions as last drawn (not placed while nobody reads
    // the device's draws), and the texture coordinates.
    std::array<tex_vertex_t, 4> vertices{};
    std::shared_ptr<graphic::file_texture_t> texture;

protected:
    void place(D3DXVECTOR2 position, D3DXVECTOR2 scale);
    void draw_image(const draw::draw_context& context, D3DCOLOR colour, double alpha, bool round, bool scaled);
};

template <class W> class image_box_t : public image_box_t<void> {};

}  // namespace detail

class image_box_t : public detail::image_box_t<image_box_t>,
                    public writable_position_t<image_box_t, D3DXVECTOR2>,
                    public writable_scale_t<image_box_t, D3DXVECTOR2>,
                    public writable_color_t<image_box_t>,
                    public writable_round_t<image_box_t> {
public:
    image_box_t(int32_t id, D3DXVECTOR2 position, double alpha = 1.0, float scale = 1.0f);
    image_box_t(imageinf_t record, D3DXVECTOR2 position, double alpha = 1.0, float scale = 1.0f);
    // A picture cut from a texture the caller supplies: `source` in texels,
    // drawn with its top-left corner at the position. The texture loads on
    // first use; one that fails to load draws nothing.
    image_box_t(std::shared_ptr<graphic::file_texture_t> holder, const rect_t& source, D3DXVECTOR2 position,
                double alpha = 1.0, float scale = 1.0f);

    // One scale for both axes.
    image_box_t& set_uniform_scale(float value) { return set_scale({value, value}); }

    void prepare(const draw::draw_context&) override;
    void draw(const draw::draw_context& context) override;
};

// A shared box of a picture of the image table at opacity 1, at (0, 0).
[[nodiscard]] std::shared_ptr<image_box_t> make_image_box(int32_t id);
// A shared box of a picture cut from the holder's texture.
[[nodiscard]] std::shared_ptr<image_box_t> make_image_box_at(std::shared_ptr<graphic::file_texture_t> holder,
                                                             const rect_t& source, D3DXVECTOR2 position,
                                                             double alpha = 1.0, float scale = 1.0f);

// An image cropped to the fraction of its range, from the edge opposite its
// direction; the picture is cut, not squeezed.
class image_gauge_t : public detail::image_box_t<image_gauge_t>,
                      public writable_position_t<image_gauge_t, D3DXVECTOR2>,
                      public writable_scale_t<image_gauge_t, D3DXVECTOR2>,
                      public writable_color_t<image_gauge_t>,
                      public writable_round_t<image_gauge_t>,
                      public writable_value_t<image_gauge_t, double>,
                      public writable_range_t<image_gauge_t, double>,
                      public writable_dir_t<image_gauge_t> {
public:
    image_gauge_t(int32_t id, directional_t dir, D3DXVECTOR2 position, float scale = 1.0f, double alpha = 1.0);

    void prepare(const draw::draw_context&) override;
    void draw(const draw::draw_context& context) override;

    int32_t content_cache = stale(0);
    image_quad_t full;
};

// An integer as glyph images of a charset: an optional prefix glyph, the
// decimal digits of the number taken as unsigned 32-bit, an optional suffix
// glyph, with the charset's kerning between neighbours.
class image_text_t : public draw::node_t,
                     public writable_position_t<image_text_t, D3DXVECTOR2>,
                     public writable_scale_t<image_text_t, float>,
                     public writable_align_t<image_text_t>,
                     public writable_color_t<image_text_t>,
                     public writable_round_t<image_text_t> {
public:
    image_text_t(int32_t charset, D3DXVECTOR2 position, double alpha = 1.0, float scale = 1.0f);

    image_text_t& set_number(int32_t number);
    image_text_t& set_prefix_ten();

    void prepare(const draw::draw_context& context) override;
    void draw(const draw::draw_context& context) override;

    struct digits_t {
        int32_t number = -1, prefix = -1, suffix = -1;
    };
    struct glyph_t {
        float kerning;
        glyph_entry_t entry;
        std::shared_ptr<image_box_t> box;
        // The image record the box was made from (its table may be reloaded).
        const void* record = nullptr;
    };

    int32_t shape_cache = stale(0), tint_cache = stale(0), content_cache = stale(0);
    const glyph_table_t* glyphs;
    const kerning_table_t* kerning;
    std::vector<int32_t> codes;
    // Boxes of glyphs no longer shown, kept for the number's next values.
    std::vector<glyph_t> spare;
    static constexpr size_t max_spare_boxes = 24;
    std::unique_ptr<digits_t> digits;
    float total_width = 0.0f, highest_top = 0.0f, lowest_bottom = 0.0f;
    std::vector<glyph_t> placed;

private:
    digits_t& digit_record();
};

}  // namespace widget
}  // namespace dunvel
