// The radar's two textures on the device: the radar texture, painted once
// from the cell grid (blue floor, every wall edge that faces the floor as a
// white line backed by a grey one), and the open-map mask, repainted from the
// cell flags (dark where seen or revealed, white where trodden and along the
// walls beside any flagged cell). The radar is drawn through the mask on
// texture stage 1, so only what the party knows shows.
//
// Both are A4R4G4B4 textures in the default pool, cellsW x cellsH cells of
// `cell size` pixels. Each is painted on a CPU copy and uploaded whole, once
// per build or repaint, through the texture's system-memory copy (a sighting
// copies only the rows it painted); a colour becomes a texel by keeping the
// top four bits of each channel (0xFF4040FF is 0xF44F). Every rectangle painted is clipped to the texture.
//
// The canvas follows device resets for its map: before a reset it lets both
// textures go; after it the map rebuilds and repaints them from its flags.
//
// Main thread only.
#pragma once

#include "battle/floor/rogue_map.h"

#include <cstdint>
#include <memory>
#include <vector>

class D3DTexture;

namespace ROGUE {

class radar_canvas_t final : public radar_canvas_i {
public:
    // Registers the device-reset callback for `map`.
    explicit radar_canvas_t(CRogueMap& map);
    // Releases both textures and removes the callback.
    ~radar_canvas_t() override;
    radar_canvas_t(const radar_canvas_t&) = delete;
    radar_canvas_t& operator=(const radar_canvas_t&) = delete;

    // False, with nothing made, for a map without cells or a texture larger
    // than a device makes; false when a texture cannot be created.
    [[nodiscard]] bool build(const CRogueMap& map, int cell_size, bool open_map) override;
    void redraw_open_map(const CRogueMap& map) override;
    void seen(const CRogueMap& map, int x0, int y0, int x1, int y1) override;
    void release() override;
    [[nodiscard]] bool has_radar() const override { return radar_.texture != nullptr; }
    void draw(float left, float top, float width, float height) override;

    // The painted texels row by row (empty without the texture).
    const std::vector<uint16_t>& radar_texels() const { return radar_.texels; }
    const std::vector<uint16_t>& mask_texels() const { return mask_.texels; }
    [[nodiscard]] D3DTexture* radar_texture() const { return radar_.texture; }
    [[nodiscard]] D3DTexture* open_map_texture() const { return mask_.texture; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The drawing colour of the radar: white at alpha 156.
    static constexpr uint32_t kDrawColour = 0x9CFFFFFFu;

private:
    struct layer_t {
        D3DTexture* texture = nullptr;
        std::vector<uint16_t> texels;
        // The texture's system-memory copy as of the last upload (it then
        // holds `texels` whole); null before the first.
        const void* uploaded_copy = nullptr;
    };
    static void on_device_reset(int phase, int result, void* context);
    [[nodiscard]] bool create(layer_t& layer, const char* name);
    void upload(layer_t& layer);
    // Copies rows [first, last) of the texels into the system-memory copy
    // (every row when the copy is new) and updates the texture from it.
    void upload_rows(layer_t& layer, int64_t first, int64_t last);
    void fill(std::vector<uint16_t>& texels, int64_t left, int64_t top, int64_t right, int64_t bottom,
              uint32_t colour) const;
    void fill_cell(std::vector<uint16_t>& texels, int x, int y, uint32_t colour) const;
    // The eight band pieces of a wall cell along its open neighbours.
    void paint_wall_edges(const CRogueMap& map, int x, int y, int band, uint32_t colour);
    // The mask's second walk on one cell: white when trodden, or a wall beside a flagged cell.
    void repaint_known(const CRogueMap& map, int x, int y);
    [[nodiscard]] bool fits(const CRogueMap& map) const;

    CRogueMap* map_;
    layer_t radar_, mask_;
    int cell_size_ = 0;
    int width_ = 0, height_ = 0;
};

// The maps' default canvas factory (set_radar_canvas_factory).
std::unique_ptr<radar_canvas_i> make_radar_canvas(CRogueMap& map);

}  // namespace ROGUE
