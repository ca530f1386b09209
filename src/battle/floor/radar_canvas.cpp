/*
 * Paints the floor map's cells as 16-bit texels on the CPU and sends them to the device as a radar
 * picture and an optional mask over it. build sizes both layers and paints the radar;
 * redraw_open_map and seen change only the mask, and draw multiplies the two together. Every
 * painting path ends in fill, which clips, and every transfer in upload_rows, which relies on
 * uploaded_copy to know whether the system-memory copy still matches the texels. The mask methods
 * do nothing until build has made a mask for a grid of the same size.
 */
#include "battle/floor/radar_canvas.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/log.h"

#include <algorithm>
#include <cstring>

namespace ROGUE {

namespace {

constexpr uint32_t kClear = 0x00000000u;
constexpr uint32_t kWallShade = 0xFF606060u;
constexpr uint32_t kFloor = 0xFF4040FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Loses its low bits and becomes 0xF000, opaque black, while kClear becomes 0x0000. Under the
// modulate in draw, dark blackens the radar but keeps its alpha, and clear takes the alpha to
// zero.
constexpr uint32_t kDark = 0xFF010101u;
// The largest texture edge the devices make.
constexpr int64_t kMaxEdge = 16384;

// Each shift brings a channel's top four bits to their place in the texel, so 0xFF606060 gives
// 0xF666.
uint16_t texel_of(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 16) & 0xF000u) | ((argb >> 12) & 0x0F00u) | ((argb >> 8) & 0x00F0u) |
                                 ((argb >> 4) & 0x000Fu));
}

// Cells outside the grid count as closed, so paint_wall_edges can ask about neighbours at -1 or
// cellsW, and walls on the map's rim get no line along the outer edge.
bool is_open(const CRogueMap& map, int x, int y) {
    if (x < 0 || y < 0 || x >= map.cellsW || y >= map.cellsH) return false;
    return map.cell_at(x, y).kind != CRogueMap::kCellWall;
}

IDirect3DDevice9Ex* device() { return D3DApp::current_device(); }

void log_bind(HRESULT hr) {
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
}

}  // namespace

// The callback is registered with this object's address, so the object must stay in place until
// the destructor removes the same pair. The map is held by pointer and must outlive the canvas.
radar_canvas_t::radar_canvas_t(CRogueMap& map) : map_(&map) { D3DApp::AddResetCallback(&on_device_reset, this); }

radar_canvas_t::~radar_canvas_t() {
    release();
    (void)D3DApp::RemoveResetCallback(&on_device_reset, this);
}

void radar_canvas_t::on_device_reset(int phase, int, void* context) {
    static_cast<radar_canvas_t*>(context)->map_->OnDeviceReset(phase);
}

// The sizes stay as they were, so the other methods test the texture pointer and not only the
// sizes.
void radar_canvas_t::release() {
    for (layer_t* layer : {&radar_, &mask_}) {
        if (layer->texture) layer->texture->Release();
        layer->texture = nullptr;
        // A later texture's copy could be allocated at the same address; a stale pointer would
        // then pass for a copy that is already filled.
        layer->uploaded_copy = nullptr;
        layer->texels.clear();
    }
}

// Keeps a repaint from writing a grid of another size into the mask: 40 x 30 cells at 8 pixels fit
// only a 320 x 240 texture. The products are 64-bit so that they cannot wrap into a false match.
bool radar_canvas_t::fits(const CRogueMap& map) const {
    return cell_size_ > 0 && int64_t{map.cellsW} * cell_size_ == width_ && int64_t{map.cellsH} * cell_size_ == height_ &&
           map.cells.size() == static_cast<size_t>(map.cellsW) * static_cast<size_t>(map.cellsH);
}

// width_ and height_ must be set first. Texels start clear, and whatever the painting leaves
// alone, such as the inside of a wall, stays transparent. A default-pool texture made with usage 0
// cannot be locked, hence the detour through a system-memory copy.
bool radar_canvas_t::create(layer_t& layer, const char* name) {
    D3DTexture* made = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(static_cast<UINT>(width_), static_cast<UINT>(height_), 0, D3DFMT_A4R4G4B4,
                                       D3DPOOL_DEFAULT, &made)) ||
        !made)
        return false;
    (void)made->SetName(name);
    layer.texture = made;
    layer.texels.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), texel_of(kClear));
    return true;
}

void radar_canvas_t::upload(layer_t& layer) { upload_rows(layer, 0, height_); }

void radar_canvas_t::upload_rows(layer_t& layer, int64_t first, int64_t last) {
    D3DTexture* t = layer.texture;
    IDirect3DDevice9Ex* d = device();
    if (!t || !d) return;
    // The system-memory copy holds what was last uploaded; a new copy (or one
    // the canvas did not fill) takes every row.
    if (t->backup != layer.uploaded_copy) {
        first = 0;
        last = height_;
    }
    if (!t->backup && FAILED(t->Backup())) return;
    auto* copy = static_cast<IDirect3DTexture9*>(t->backup);
    D3DLOCKED_RECT locked{};
    if (FAILED(copy->LockRect(0, &locked, nullptr, 0))) return;
    // Set only after the lock succeeds: if Backup has just made the copy and the lock fails, the
    // pointers still differ and the next upload takes every row.
    layer.uploaded_copy = t->backup;
    // seen derives its rows from unclipped corners, so they can lie outside the texture: y0 = -2
    // at 8 pixels a cell asks for row -16.
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, height_);
    const size_t row_bytes = static_cast<size_t>(width_) * sizeof(uint16_t);
    // Rows are copied one at a time because the locked pitch may be wider than width_ texels.
    for (int64_t y = first; y < last; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch),
                    layer.texels.data() + static_cast<size_t>(y) * static_cast<size_t>(width_), row_bytes);
    copy->UnlockRect(0);
    // Locking without a rectangle marks the whole copy as changed, so rows not rewritten above
    // must already be right in it.
    const HRESULT hr = d->UpdateTexture(t->backup, t->texture);
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DTexture::UpdateTexture", GetErrorText(static_cast<DWORD>(hr)),
                                t->name.c_str());
}

// Right and bottom are exclusive. The texels must be empty, which paints nothing, or hold width_ x
// height_ entries.
void radar_canvas_t::fill(std::vector<uint16_t>& texels, int64_t left, int64_t top, int64_t right, int64_t bottom,
                          uint32_t colour) const {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, width_);
    bottom = std::min<int64_t>(bottom, height_);
    if (texels.empty() || left >= right || top >= bottom) return;
    const uint16_t v = texel_of(colour);
    for (int64_t y = top; y < bottom; ++y) {
        uint16_t* row = texels.data() + y * width_;
        std::fill(row + left, row + right, v);
    }
}

// At 8 pixels a cell, cell (2, 1) covers columns 16 to 23 and rows 8 to 15.
void radar_canvas_t::fill_cell(std::vector<uint16_t>& texels, int x, int y, uint32_t colour) const {
    const int64_t s = cell_size_;
    fill(texels, x * s, y * s, (x + 1) * s, (y + 1) * s, colour);
}

// Called for wall cells only. An open side neighbour gives a full-length strip, an open diagonal
// one just a band x band corner, which closes the line where a wall turns and both adjoining sides
// are walls. Pieces may overlap, since one call uses one colour.
void radar_canvas_t::paint_wall_edges(const CRogueMap& map, int x, int y, int band, uint32_t colour) {
    const int64_t s = cell_size_;
    const int64_t X0 = x * s, Y0 = y * s, X1 = X0 + s, Y1 = Y0 + s;
    auto& t = radar_.texels;
    if (is_open(map, x - 1, y - 1)) fill(t, X0, Y0, X0 + band, Y0 + band, colour);
    if (is_open(map, x, y - 1)) fill(t, X0, Y0, X1, Y0 + band, colour);
    if (is_open(map, x + 1, y - 1)) fill(t, X1 - band, Y0, X1, Y0 + band, colour);
    if (is_open(map, x - 1, y)) fill(t, X0, Y0, X0 + band, Y1, colour);
    if (is_open(map, x + 1, y)) fill(t, X1 - band, Y0, X1, Y1, colour);
    if (is_open(map, x - 1, y + 1)) fill(t, X0, Y1 - band, X0 + band, Y1, colour);
    if (is_open(map, x, y + 1)) fill(t, X0, Y1 - band, X1, Y1, colour);
    if (is_open(map, x + 1, y + 1)) fill(t, X1 - band, Y1 - band, X1, Y1, colour);
}

bool radar_canvas_t::build(const CRogueMap& map, int cell_size, bool open_map) {
    release();
    cell_size_ = cell_size <= 0 ? 8 : cell_size;
    // A refused map thus leaves a size of zero, not that of the previous build.
    width_ = height_ = 0;
    const int64_t w = int64_t{map.cellsW} * cell_size_, h = int64_t{map.cellsH} * cell_size_;
    // A map without cells (or whose grid does not match its size) has nothing to paint.
    if (map.cellsW <= 0 || map.cellsH <= 0 || w > kMaxEdge || h > kMaxEdge ||
        map.cells.size() != static_cast<size_t>(map.cellsW) * static_cast<size_t>(map.cellsH))
        return false;
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    if (!create(radar_, "RadarMap")) return false;
    if (open_map && !create(mask_, "OpenMap")) {
        // The radar texture is kept although build fails, so its clear texels are sent to give it
        // defined, invisible contents.
        upload(radar_);
        return false;
    }

    // Grey must go down before white. With floor to the east of an 8-pixel wall cell, grey takes
    // its columns 5 to 7 and white then covers 6 and 7, leaving one grey column behind the line.
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW; ++x)
            if (map.cell_at(x, y).kind == CRogueMap::kCellWall) paint_wall_edges(map, x, y, 3, kWallShade);
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW; ++x) {
            if (map.cell_at(x, y).kind == CRogueMap::kCellWall)
                paint_wall_edges(map, x, y, 2, kWhite);
            else
                fill_cell(radar_.texels, x, y, kFloor);
        }
    upload(radar_);
    // The mask goes up clear and hides the whole radar; flags already set on the map show only
    // after redraw_open_map or seen.
    if (mask_.texture) upload(mask_);
    return true;
}

// Only adds white and otherwise leaves the texels alone, so the dark painting has to come first.
// White leaves the radar's own colours unchanged in draw.
void radar_canvas_t::repaint_known(const CRogueMap& map, int x, int y) {
    const CRogueMap::Cell& c = map.cell_at(x, y);
    bool white = (c.flags & CRogueMap::kFlagTrodden) != 0;
    if (!white && c.kind == CRogueMap::kCellWall) {
        for (int dy = -1; dy <= 1 && !white; ++dy)
            for (int dx = -1; dx <= 1 && !white; ++dx) {
                const int nx = x + dx, ny = y + dy;
                // The wall's own flags do not count here, only those of its up to eight neighbours
                // inside the grid.
                if ((dx || dy) && nx >= 0 && ny >= 0 && nx < map.cellsW && ny < map.cellsH)
                    white = (map.cell_at(nx, ny).flags & 7u) != 0;
            }
    }
    if (white) fill_cell(mask_.texels, x, y, kWhite);
}

void radar_canvas_t::redraw_open_map(const CRogueMap& map) {
    if (!mask_.texture || !fits(map)) return;
    // Starting from clear also removes cells whose flags have since been taken away.
    std::fill(mask_.texels.begin(), mask_.texels.end(), texel_of(kClear));
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW; ++x)
            if (map.cell_at(x, y).flags & 6u) fill_cell(mask_.texels, x, y, kDark);
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW; ++x) repaint_known(map, x, y);
    upload(mask_);
}

// The corners are inclusive, and the map's flags must already hold the sighting, because
// repaint_known reads them. For (3, 4) to (5, 6) at 8 pixels, inside a larger grid, columns 24 to
// 47 and rows 32 to 55 go dark, cells (2, 3) to (6, 7) are looked at again, and rows 24 to 63 are
// uploaded.
void radar_canvas_t::seen(const CRogueMap& map, int x0, int y0, int x1, int y1) {
    if (!mask_.texture || !fits(map)) return;
    const int64_t s = cell_size_;
    // The corners as given, clipped to the mask by fill.
    fill(mask_.texels, x0 * s, y0 * s, (int64_t{x1} + 1) * s, (int64_t{y1} + 1) * s, kDark);
    // One cell more on each side, as walls just outside the rectangle may now have a flagged
    // neighbour. The clamp keeps cell_at inside the grid; its upper bound is at least 0 because a
    // mask exists only for a grid with cells.
    const int gx0 = static_cast<int>(std::clamp<int64_t>(int64_t{x0} - 1, 0, map.cellsW - 1));
    const int gx1 = static_cast<int>(std::clamp<int64_t>(int64_t{x1} + 1, 0, map.cellsW - 1));
    const int gy0 = static_cast<int>(std::clamp<int64_t>(int64_t{y0} - 1, 0, map.cellsH - 1));
    const int gy1 = static_cast<int>(std::clamp<int64_t>(int64_t{y1} + 1, 0, map.cellsH - 1));
    for (int y = gy0; y <= gy1; ++y)
        for (int x = gx0; x <= gx1; ++x) repaint_known(map, x, y);
    // Only the rows painted above changed since the last upload.
    const int64_t first_row = std::min<int64_t>(y0, gy0) * s;
    const int64_t last_row = (std::max<int64_t>(y1, gy1) + 1) * s;
    upload_rows(mask_, first_row, last_row);
}

void radar_canvas_t::draw(float left, float top, float width, float height) {
    IDirect3DDevice9Ex* d = device();
    if (!radar_.texture || !d) return;
    if (mask_.texture) {
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        // Stage 1 reads the radar's own texture coordinates; both textures have the same size, so
        // the mask lies exactly over it.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        log_bind(d->SetTexture(1, mask_.texture->texture));
    }
    const RECTF dest{left, top, left + width, top + height};
    (void)D3DTexture::DrawF(radar_.texture, &dest, nullptr, kDrawColour, 0.0f);
    if (mask_.texture) {
        // Puts stage 1 back to disabled with its own coordinate set, so that later drawing is not
        // multiplied by the mask.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        log_bind(d->SetTexture(1, nullptr));
    }
}

std::unique_ptr<radar_canvas_i> make_radar_canvas(CRogueMap& map) { return std::make_unique<radar_canvas_t>(map); }

}  // namespace ROGUE
