/*
 * Draws the marks laid over a battle map: grid lines, square outlines, pulsing filled squares,
 * rays and a textured frame. The geometry functions turn cells into world points; a line or box
 * object keeps a span over such points, projects them once per frame stamp to drop what lies off
 * screen, and shares the result with its drawers, normally a strong one with the depth test and a
 * faint one without. The implement_t functions at the end hand out these objects through caches of
 * weak references, so equal requests share one live object.
 */
#include "battle/floor/stratum_grid.h"

#include "battle/floor/battle_render_state.h"
#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dunvel::stratum {

// Factor on line widths, read when a line object is built; lines that already exist keep their
// width.
double display_scale = 1.0;

namespace {

constexpr int32_t own_priority = static_cast<int32_t>(0x80000003u);
constexpr int32_t single_priority = static_cast<int32_t>(0x80000002u);
constexpr int32_t faint_box_priority = 6;
constexpr int32_t frame_lo_priority = static_cast<int32_t>(0x8000000Du);
constexpr int32_t frame_hi_priority = 0x10;
constexpr int32_t image_path_kind = 17;  // "bmp\%s" with ".png"
constexpr const char* frame_image = "battle\\waku02b";

// Heights and half sizes are world units. Filled squares lie 0.025 under the lines so the two do
// not share a plane, and a square of half size 2 leaves 0.5 free to each border of its 5-unit
// cell.
constexpr float grid_height = 0.2f;
constexpr float box_height = 0.175f;
constexpr float grid_half = 2.5f;
constexpr float square_half = 2.0f;

// b + offset in 32 bits, wrapping.
int32_t wrap_add(int32_t b, uint32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(b) + offset);
}

D3DCOLOR with_alpha(D3DCOLOR colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

// The viewport of the renderer as the projection takes it.
D3DVIEWPORT9 viewport_of(const RECT& r) {
    D3DVIEWPORT9 v{};
    v.X = static_cast<DWORD>(r.left);
    v.Y = static_cast<DWORD>(r.top);
    v.Width = static_cast<DWORD>(r.right - r.left);
    v.Height = static_cast<DWORD>(r.bottom - r.top);
    v.MinZ = 0.0f;
    v.MaxZ = 1.0f;
    return v;
}

bool inside(const RECT& r, const D3DXVECTOR3& p) {
    // Right and bottom are exclusive. A NaN coordinate fails the comparisons, so a cell number
    // outside the grid never counts as visible.
    return float(r.left) <= p.x && p.x < float(r.right) && float(r.top) <= p.y && p.y < float(r.bottom);
}

// Projects `points` for the renderer's current frame when its stamp is new.
// False when the projection of this frame stands; true when the caller must
// rebuild what it keeps, from nothing when there is no renderer (then
// `projected_once` is false).
bool project(std::span<const D3DXVECTOR3> points, point_list_t& projected, bool& projected_once, uint32_t& stamp,
             RECT& viewport) {
    const battle::BattleRenderState* state = battle::render_state();
    if (!state) {
        projected_once = false;
        projected.clear();
        return true;
    }
    const uint32_t now = state->frame_stamp();
    // The owner and its drawers all ask in the same frame; the first does the work and the rest
    // stop here. projected_once is needed because a fresh object's stamp could equal the current
    // one by chance.
    if (projected_once && now == stamp) return false;
    projected_once = true;
    stamp = now;
    viewport = state->viewport();
    const D3DVIEWPORT9 vp = viewport_of(viewport);
    projected.resize(points.size());
    if (!points.empty()) {
        // The combined matrix goes in the projection slot, and the null view and world count as
        // identity, because the points are already in world space.
        D3DXVec3ProjectArray(projected.data(), sizeof(D3DXVECTOR3), points.data(), sizeof(D3DXVECTOR3), &vp,
                             &state->view_projection(), nullptr, nullptr, static_cast<UINT>(points.size()));
    }
    return true;
}

// Whether any of the `count` projected points from `first` lies in the viewport.
bool any_inside(const point_list_t& projected, size_t first, size_t count, const RECT& viewport) {
    for (size_t i = first; i < first + count && i < projected.size(); ++i) {
        if (inside(viewport, projected[i])) return true;
    }
    return false;
}

void add_segment(point_list_t& out, float x0, float z0, float x1, float z1) {
    out.push_back({x0, grid_height, z0});
    out.push_back({x1, grid_height, z1});
}

template <class T> void drop_expired(std::vector<std::weak_ptr<T>>& list) {
    std::erase_if(list, [](const std::weak_ptr<T>& w) { return w.expired(); });
}

// The live entry `match` accepts, or null.
template <class T, class Match> std::shared_ptr<T> find_live(std::vector<std::weak_ptr<T>>& list, Match&& match) {
    // Every lookup prunes first, so dead entries do not pile up in lists that are otherwise only
    // appended to.
    drop_expired(list);
    for (const auto& w : list) {
        if (auto p = w.lock(); p && match(*p)) return p;
    }
    return nullptr;
}

std::shared_ptr<D3DTexture> default_texture_maker(const char* name) {
    D3DTexture* texture = nullptr;
    // A failed load gives null, and the frame then draws in its plain vertex colour.
    if (FAILED(D3DTexture::CreateFromFile(MakePathA(image_path_kind, name), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                          &texture)) ||
        !texture) {
        return nullptr;
    }
    return std::shared_ptr<D3DTexture>(texture, [](D3DTexture* t) { t->Release(); });
}

dunvel::hook_slot<named_texture_maker_t> g_texture_maker{"battle/floor/stratum_grid.named_texture_maker",
                                                         &default_texture_maker};

}  // namespace

// About three quarters of the alpha here and one quarter below, in integer division: 255 gives 191
// and 64, 128 gives 95 and 32.
D3DCOLOR strong_colour(D3DCOLOR colour) { return with_alpha(colour, (colour >> 24) * 191u / 255u); }
D3DCOLOR faint_colour(D3DCOLOR colour) { return with_alpha(colour, (colour >> 24) * 64u / 255u); }

named_texture_maker_t set_named_texture_maker(named_texture_maker_t maker) {
    return g_texture_maker.set(maker ? maker : &default_texture_maker);
}

std::shared_ptr<D3DTexture> make_named_texture(const char* name) { return g_texture_maker.get()(name); }

// ---------------------------------------------------------------- geometry

point_list_t grid_segments(const implement_t& map) {
    point_list_t out;
    const int64_t w = map.width();
    const int64_t count = int64_t{map.width()} * int64_t{map.height()};
    const auto floor = [&](int64_t n) { return map.cell(static_cast<grid_no>(n)).walkable != 0; };
    // Starting at w + 1 keeps both n - 1 and n - w inside the grid. Row 0 and the first cell of
    // row 1 get no lines of their own.
    for (int64_t n = w + 1; n < count; ++n) {
        if (!floor(n)) continue;
        const D3DXVECTOR3 c = int_point_to_world({static_cast<int>(n % w), static_cast<int>(n / w)});
        const float l = c.x - grid_half, r = c.x + grid_half;
        // Row 0 lies at the largest z: the cell above is towards +z.
        const float top = c.z + grid_half, bottom = c.z - grid_half;
        // Each walkable cell draws its right and bottom edge and leaves left and top to the
        // neighbour unless that one is not walkable, so a shared edge is drawn once. Two cells
        // side by side, alone, give 4 + 3 = 7 segments.
        add_segment(out, r, top, r, bottom);
        add_segment(out, l, bottom, r, bottom);
        if (!floor(n - 1)) add_segment(out, l, top, l, bottom);
        if (!floor(n - w)) add_segment(out, l, top, r, top);
    }
    if (out.empty()) out.assign(2, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    return out;
}

point_list_t cell_outlines(std::span<const grid_no> cells, float height) {
    point_list_t out;
    for (grid_no n : cells) {
        const D3DXVECTOR3 c = grid_no_to_world(n);
        const float x0 = c.x - square_half, x1 = c.x + square_half, z0 = c.z - square_half, z1 = c.z + square_half;
        // The first corner comes again as the fifth point to close the outline; the line objects
        // count on 5 points per cell.
        for (const auto& [x, z] : {std::pair{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}})
            out.push_back({x, height, z});
    }
    if (out.empty()) out.assign(5, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    return out;
}

point_list_t cell_quads(std::span<const grid_no> cells, float height) {
    point_list_t out;
    for (grid_no n : cells) {
        const D3DXVECTOR3 c = grid_no_to_world(n);
        const float x0 = c.x - square_half, x1 = c.x + square_half, z0 = c.z - square_half, z1 = c.z + square_half;
        // Corners go round the square, which the index pattern 0 1 2, 2 3 0 relies on.
        for (const auto& [x, z] : {std::pair{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}) out.push_back({x, height, z});
    }
    if (out.empty()) out.assign(4, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    return out;
}

// Walks from start in one direction and collects the cells up to the first that is not walkable;
// start itself is left out. From (3, 4) towards 2 with a wall at (6, 4) the result is (4, 4) and
// (5, 4). A diagonal step tests only the cell it lands on, not the two beside it.
std::vector<grid_no> ray_cells(const implement_t& map, grid_no start, int dir) {
    std::vector<grid_no> out;
    const horizontal_t<int> offset = dir_offset(dir);
    if (offset.x == 0 && offset.y == 0) return out;
    const horizontal_t<int> s = from_grid_no(start);
    if (s == no_cell_point) return out;
    // A ray never leaves the map, so it has at most max(W, H) cells.
    const int64_t limit = std::max<int64_t>(map.width(), map.height());
    for (int64_t k = 1; k <= limit; ++k) {
        const int64_t x = s.x + k * offset.x, y = s.y + k * offset.y;
        if (x < 0 || y < 0 || x >= map.width() || y >= map.height()) break;
        const grid_no n = to_grid_no({static_cast<int>(x), static_cast<int>(y)});
        // to_grid_no reads the global floor size while the test above reads this map's, so the
        // number is checked as well.
        if (n == no_grid || !map.cell(n).walkable) break;
        out.push_back(n);
    }
    return out;
}

// ---------------------------------------------------------------- lines

using base_line0 = implement_t::base_line_t<0>;

// The points are kept as a span, not copied, so their owner must outlive this object. strip_points
// is raised to at least 1 because the loops below advance by it and would never end with 0.
base_line0::base_line_t(implement_t&, std::span<const D3DXVECTOR3> points, int strip_points,
                        const options_t& options)
    : draw::node_t(wrap_add(options.priority_base, 0x80000003u), 1.0f),
      strip_points_(std::max(strip_points, 1)),
      points_(points),
      priority_base_(options.priority_base) {
    // A failed creation leaves line_ null; drawing, the reset callback and the destructor check
    // for that.
    if (IDirect3DDevice9* d = device()) {
        const HRESULT hr = D3DXCreateLine(d, &line_);
        if (FAILED(hr)) {
            DebugPrintA("%s: %s", "D3DXCreateLine", GetErrorText(static_cast<DWORD>(hr)));
            line_ = nullptr;
        }
    }
    if (line_) {
        line_->SetAntialias(options.antialias ? TRUE : FALSE);
        (void)line_->SetWidth(static_cast<float>(options.width * display_scale));
    }
    D3DApp::AddResetCallback(&base_line_t::on_reset, this);

    if (options.single) {
        // The single form has one drawer at full colour and leaves the second slot empty, so a
        // user of the faint drawer must expect null.
        drawers_[0] = pre_shared::make<drawer_t>(*this, single_priority, options.colour, true);
    } else {
        drawers_[0] = pre_shared::make<drawer_t>(*this, wrap_add(options.priority_base, 0x80000003u),
                                                 strong_colour(options.colour), true);
        drawers_[1] =
            pre_shared::make<drawer_t>(*this, wrap_add(options.priority_base, 6u), faint_colour(options.colour), false);
    }
}

base_line0::~base_line_t() {
    // The callback goes first, so that a reset cannot reach a line already released.
    D3DApp::RemoveResetCallback(&base_line_t::on_reset, this);
    if (line_) line_->Release();
}

void base_line0::on_reset(int phase, int, void* context) {
    ID3DXLine* line = static_cast<base_line_t*>(context)->line_;
    if (!line) return;
    // Phase 0 is handed on as the loss and other values as the return of the device; D3DX needs
    // both calls so that the line gives up and regains its video memory resources.
    if (phase == 0) (void)line->OnLostDevice();
    else (void)line->OnResetDevice();
}

void base_line0::refresh() {
    RECT viewport{};
    if (!project(points_, projected_points_, projected_, stamp_, viewport)) return;
    // Cleared before the renderer test, so that without a renderer nothing from the last frame
    // remains to be drawn.
    visible_.clear();
    if (!projected_) return;
    const size_t n = static_cast<size_t>(strip_points_);
    for (size_t first = 0; first + n <= points_.size(); first += n) {
        // One point in view keeps the whole strip. The world points are copied, not the projected
        // ones, since DrawTransform applies the matrix itself.
        if (any_inside(projected_points_, first, n, viewport))
            visible_.insert(visible_.end(), points_.begin() + static_cast<ptrdiff_t>(first),
                            points_.begin() + static_cast<ptrdiff_t>(first + n));
    }
}

void base_line0::draw(const draw::draw_context&) { refresh(); }

base_line0::drawer_t::drawer_t(base_line_t& line, int32_t priority, D3DCOLOR colour, bool depth)
    : draw::node_t(priority, 1.0f), colour(colour), depth(depth), line_(&line) {}

void base_line0::drawer_t::draw(const draw::draw_context&) {
    line_->refresh();
    ID3DXLine* line = line_->line_;
    const battle::BattleRenderState* state = battle::render_state();
    if (!line || !state || line_->visible_.empty()) return;
    // Lines never write depth; whether they test it is what separates the strong drawer from the
    // faint one, besides the colour.
    graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
    graphic::render_state_guard z(D3DRS_ZENABLE, depth ? TRUE : FALSE);
    if (FAILED(line->Begin())) return;
    const D3DXMATRIX& m = state->view_projection();
    const size_t n = static_cast<size_t>(line_->strip_points_);
    for (size_t first = 0; first + n <= line_->visible_.size(); first += n)
        (void)line->DrawTransform(line_->visible_.data() + first, static_cast<DWORD>(n), &m, colour);
    (void)line->End();
}

namespace {

template <class T, class... Args> std::shared_ptr<T> make_pushed(implement_t& map, Args&&... args) {
    auto p = pre_shared::make<T>(map, std::forward<Args>(args)...);
    if (draw::container_t* draws = map.draw_container()) {
        // The overlay goes in next to its drawers, as a pointer to its node base that shares
        // ownership with p. A map without a draw container still returns the object, but nothing
        // is registered to draw it.
        draws->push(std::shared_ptr<draw::node_t>(p, static_cast<draw::node_t*>(p.get())));
        if (p->strong_drawer()) draws->push(p->strong_drawer());
        if (p->faint_drawer()) draws->push(p->faint_drawer());
    }
    return p;
}

implement_t::base_line_t<0>::options_t grid_options(bool single) {
    implement_t::base_line_t<0>::options_t o;
    if (single) {
        o.colour = 0xFF808080;
        o.single = true;
        o.width = 8.0f;
        o.antialias = false;
    }
    return o;
}

implement_t::base_line_t<0>::options_t square_options(D3DCOLOR colour) {
    implement_t::base_line_t<0>::options_t o;
    o.colour = colour;
    o.width = 3.0f;
    return o;
}

}  // namespace

// The source base must be built before the line base, which takes a span over its points. The
// segment list is shared with the map's cache, so grid lines do not each hold a copy.
implement_t::grid_line_t::grid_line_t(implement_t& map, bool single)
    : shared_source_t<2>(map.grid_segment_list()), base_line_t<2>(map, *source_points_, grid_options(single)) {}

std::shared_ptr<implement_t::grid_line_t> implement_t::grid_line_t::make(implement_t& map, bool single) {
    return make_pushed<grid_line_t>(map, single);
}

// Bases are initialised before members, so cell_outlines still reads the full cells_ before it is
// moved into cells.
implement_t::raw_grid_pts_t::raw_grid_pts_t(implement_t& map, std::vector<grid_no> cells_, D3DCOLOR colour_)
    : unique_source_t<5>(cell_outlines(cells_, grid_height)),
      base_line_t<5>(map, source_points_, square_options(colour_)),
      cells(std::move(cells_)),
      colour(colour_) {}

std::shared_ptr<implement_t::raw_grid_pts_t> implement_t::raw_grid_pts_t::make(implement_t& map,
                                                                               std::vector<grid_no> cells,
                                                                               D3DCOLOR colour) {
    return make_pushed<raw_grid_pts_t>(map, std::move(cells), colour);
}

// The ray is walked twice, once for the outline in the base and once for cells, since no member
// exists yet when the base is built. Both walks give the same list because the map does not change
// in between.
implement_t::raw_grid_dir_t::raw_grid_dir_t(implement_t& map, grid_no start_, int dir_, D3DCOLOR colour_)
    : unique_source_t<5>(cell_outlines(ray_cells(map, start_, dir_), grid_height)),
      base_line_t<5>(map, source_points_, square_options(colour_)),
      start(start_),
      dir(dir_),
      colour(colour_),
      cells(ray_cells(map, start_, dir_)) {}

std::shared_ptr<implement_t::raw_grid_dir_t> implement_t::raw_grid_dir_t::make(implement_t& map, grid_no start,
                                                                               int dir, D3DCOLOR colour) {
    return make_pushed<raw_grid_dir_t>(map, start, dir, colour);
}

// ---------------------------------------------------------------- boxes

implement_t::base_box_n::base_box_n(implement_t& map, std::span<const D3DXVECTOR3> quads, D3DCOLOR colour)
    : draw::node_t(own_priority, 1.0f), points_(quads), colours_{strong_colour(colour), faint_colour(colour)} {
    drawers_[0] = pre_shared::make<drawer_t>(*this, own_priority, colours_[0], true);
    drawers_[1] = pre_shared::make<drawer_t>(*this, faint_box_priority, colours_[1], false);
    // Both drawers are handed to the advancers as well, because the pulse moves there; without
    // that container the squares keep their starting brightness.
    if (advancer::container_t* advancers = map.advancer_container()) {
        for (const auto& d : drawers_) advancers->push(std::shared_ptr<advancer::node_t>(d, d.get()));
    }
}

void implement_t::base_box_n::refresh() {
    RECT viewport{};
    if (!project(points_, projected_points_, projected_, stamp_, viewport)) return;
    vertices_.clear();
    indices_.clear();
    if (!projected_) return;
    uint32_t kept = 0;
    for (size_t first = 0; first + 4 <= points_.size(); first += 4) {
        if (!any_inside(projected_points_, first, 4, viewport)) continue;
        for (size_t i = first; i < first + 4; ++i) {
            // Unlike lines, boxes keep the projected points: they are drawn as screen-space
            // vertices with rhw 1. The colour is left 0 here and set at each draw.
            const D3DXVECTOR3& p = projected_points_[i];
            vertices_.push_back({p.x, p.y, p.z, 1.0f, 0});
        }
        // Kept modulo 65536: a draw of quads_per_draw quads starts its vertices
        // at a multiple of 65536 / 4 quads, where the indices start at 0 again.
        const auto base = static_cast<uint16_t>(4u * kept);
        // kept counts visible quads, not input quads, so the indices match the compact vertex
        // list. The fourth kept quad has base 12 and indices 12, 13, 14, 14, 15, 12.
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) indices_.push_back(static_cast<uint16_t>(base + i));
        ++kept;
    }
}

void implement_t::base_box_n::draw(const draw::draw_context&) { refresh(); }

implement_t::base_box_n::drawer_t::drawer_t(base_box_n& box, int32_t priority, D3DCOLOR colour, bool depth)
    : draw::node_t(priority, 1.0f), advancer::node_t(0), colour(colour), depth(depth), box_(&box) {}

void implement_t::base_box_n::drawer_t::advance(const advance_info& info) {
    if (!info.running) return;
    // The brightness is the absolute cosine, so it repeats after pi of phase, which is about 1.57
    // of summed dt. While info.running is false, phase and brightness stay as they are.
    phase_ += 2.0 * info.dt;
    factor_ = std::fabs(std::cos(phase_));
}

D3DCOLOR implement_t::base_box_n::drawer_t::pulsed_colour() const {
    // nearbyint rounds half to even in the default rounding mode.
    const double a = std::nearbyint(double(colour >> 24) * factor_);
    // The clamp keeps the result in 0 to 255 before the cast. A strong alpha of 191 at factor 0.5
    // gives 95.5, rounded to 96.
    const uint32_t alpha = a >= 255.0 ? 255u : a > 0.0 ? static_cast<uint32_t>(a) : 0u;
    return with_alpha(colour, alpha);
}

void implement_t::base_box_n::drawer_t::draw(const draw::draw_context&) {
    box_->refresh();
    IDirect3DDevice9* d = device();
    if (!d || box_->indices_.empty()) return;
    const D3DCOLOR c = pulsed_colour();
    // Both drawers share the vertices, so each writes its own colour right before it draws; the
    // draw call reads the memory during the call, so the other drawer's later write does not
    // affect it.
    for (vertex_t& v : box_->vertices_) v.colour = c;
    graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // With the test on, a pulse near zero alpha could be rejected, which would cut off the fade.
    graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
    graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
    graphic::render_state_guard z(D3DRS_ZENABLE, depth ? TRUE : FALSE);
    graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
    const size_t quads = box_->indices_.size() / 6;
    for (size_t first = 0; first < quads; first += quads_per_draw) {
        // Vertices move on by 4 and indices by 6 per quad, and each batch's indices count from its
        // own first vertex. 16-bit indices reach 65536 vertices, or 16384 quads, in one draw.
        const size_t count = std::min(quads_per_draw, quads - first);
        (void)d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count * 4),
                                        static_cast<UINT>(count * 2), box_->indices_.data() + first * 6,
                                        D3DFMT_INDEX16, box_->vertices_.data() + first * 4, sizeof(vertex_t));
    }
}

implement_t::raw_grid_box_t::raw_grid_box_t(implement_t& map, std::vector<grid_no> cells_, D3DCOLOR colour_)
    : unique_source_t<4>(cell_quads(cells_, box_height)),
      base_box_t(map, source_points_, colour_),
      cells(std::move(cells_)),
      colour(colour_) {}

std::shared_ptr<implement_t::raw_grid_box_t> implement_t::raw_grid_box_t::make(implement_t& map,
                                                                               std::vector<grid_no> cells,
                                                                               D3DCOLOR colour) {
    return make_pushed<raw_grid_box_t>(map, std::move(cells), colour);
}

// ---------------------------------------------------------------- ray sets

implement_t::grid_dir_t::grid_dir_t(implement_t& map, const h_rect_t<int>& rect_, int dir_) : rect(rect_), dir(dir_) {
    const auto ray = [&](int x, int y) { rays.push_back(map.grid_ray(to_grid_no({x, y}), dir, colour)); };
    const auto& [x0, y0, x1, y1] = rect;
    switch (dir) {
    case 0:
        for (int x = x0; x < x1; ++x) ray(x, y0);
        break;
    case 2:
        for (int y = y0; y < y1; ++y) ray(x1 - 1, y);
        break;
    case 4:
        for (int x = x0; x < x1; ++x) ray(x, y1 - 1);
        break;
    case 6:
        for (int y = y0; y < y1; ++y) ray(x0, y);
        break;
    case 1: ray(x1 - 1, y0); break;
    case 3: ray(x1 - 1, y1 - 1); break;
    case 5: ray(x0, y1 - 1); break;
    case 7: ray(x0, y0); break;
    default: break;
    }
}

implement_t::grid_oblique_t::grid_oblique_t(implement_t& map, const h_rect_t<int>& rect_) : rect(rect_) {
    const auto& [x0, y0, x1, y1] = rect;
    // One ray leaves each corner, away from the rectangle. For a single cell the four start at the
    // same cell.
    rays.push_back(map.grid_ray(to_grid_no({x1 - 1, y0}), 1, colour));
    rays.push_back(map.grid_ray(to_grid_no({x1 - 1, y1 - 1}), 3, colour));
    rays.push_back(map.grid_ray(to_grid_no({x0, y1 - 1}), 5, colour));
    rays.push_back(map.grid_ray(to_grid_no({x0, y0}), 7, colour));
}

// ---------------------------------------------------------------- frame

implement_t::grid_enclosed_t::grid_enclosed_t(implement_t& map, const h_rect_t<int>& rect_)
    : rect(rect_), texture(make_named_texture(frame_image)) {
    struct layer_t {
        float margin, height;
        D3DCOLOR colour;
    };
    // Margins are in cells from a cell's centre, so 0.5 would be its border: 0.575 reaches 0.375
    // world units beyond it, 0.7 reaches 1. The first two layers belong to lo and the third to hi,
    // by position.
    constexpr layer_t layers[3] = {{0.575f, 0.2f, 0x80000000u}, {0.7f, 2.0f, 0xC0FFFFFFu}, {0.7f, 2.0f, 0x40FFFFFFu}};
    for (size_t i = 0; i < 3; ++i) {
        const layer_t& l = layers[i];
        const float fx0 = float(rect.x0) - l.margin, fy0 = float(rect.y0) - l.margin;
        const float fx1 = float(rect.x1 - 1) + l.margin, fy1 = float(rect.y1 - 1) + l.margin;
        // fy1 belongs to the bottom row and so to the smallest z, which makes a the bottom left
        // corner. The four vertices run round from the top left, an order that suits a triangle
        // fan.
        const D3DXVECTOR3 a = point_to_world_at({fx0, fy1}, l.height);
        const D3DXVECTOR3 b = point_to_world_at({fx1, fy0}, l.height);
        // b lies at the rectangle's top right (row 0 towards +z).
        quads[i] = {vertex_t{a.x, l.height, b.z, l.colour, 0.0f, 0.0f}, vertex_t{b.x, l.height, b.z, l.colour, 1.0f, 0.0f},
                    vertex_t{b.x, l.height, a.z, l.colour, 1.0f, 1.0f},
                    vertex_t{a.x, l.height, a.z, l.colour, 0.0f, 1.0f}};
    }
    lo = pre_shared::make<lo_t>(*this);
    hi = pre_shared::make<hi_t>(*this);
    if (draw::container_t* draws = map.draw_container()) {
        draws->push(lo);
        draws->push(hi);
    }
}

void implement_t::grid_enclosed_t::draw_quads(size_t first, size_t count) const {
    IDirect3DDevice9* d = device();
    if (!d) return;
    for (size_t i = first; i < first + count; ++i)
        (void)d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quads[i].data(), sizeof(vertex_t));
}

namespace {

// What both frame drawers set: world-space vertices with a colour and one
// texture pair, no lighting or culling, the texture's alpha times the colour's.
struct frame_state_t {
    // Without a texture the stages take the vertex colour alone, so the frame still shows when its
    // image could not be loaded.
    explicit frame_state_t(IDirect3DBaseTexture9* texture)
        : world(*graphic::default_matrix()),
          fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1),
          texture(0, texture),
          lighting(D3DRS_LIGHTING, FALSE),
          cull(D3DRS_CULLMODE, D3DCULL_NONE),
          color_op(0, D3DTSS_COLOROP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2),
          color_arg1(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
          color_arg2(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
          alpha_op(0, D3DTSS_ALPHAOP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2),
          alpha_arg1(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
          alpha_arg2(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE) {}
    graphic::world_transform_guard world;
    graphic::fvf_guard fvf;
    graphic::texture_guard texture;
    graphic::render_state_guard lighting, cull;
    graphic::texture_stage_state_guard color_op, color_arg1, color_arg2, alpha_op, alpha_arg1, alpha_arg2;
};

IDirect3DBaseTexture9* texture_of(const std::shared_ptr<D3DTexture>& t) { return t ? t->texture : nullptr; }

}  // namespace

implement_t::grid_enclosed_t::lo_t::lo_t(grid_enclosed_t& frame)
    : drawer_t(frame), draw::node_t(frame_lo_priority, 1.0f) {}

void implement_t::grid_enclosed_t::lo_t::draw(const draw::draw_context&) {
    if (!device()) return;
    frame_state_t state(texture_of(frame_->texture));
    graphic::render_state_guard z(D3DRS_ZENABLE, TRUE);
    graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, TRUE);
    // The value tested is texture alpha times layer alpha. At 0x80 a pixel counts as solid above
    // 0.75 of texture alpha, at 0xC0 above half.
    graphic::render_state_guard alpha_ref(D3DRS_ALPHAREF, 96);
    {
        // The solid part of the frame first, hiding what lies behind it ...
        graphic::render_state_guard alpha_func(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, TRUE);
        frame_->draw_quads(0, 2);
    }
    {
        // ... then its soft edges, blended without hiding anything.
        graphic::render_state_guard alpha_func(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
        // GREATER and LESSEQUAL with one reference split a quad's pixels into two sets, so none is
        // blended in both passes.
        frame_->draw_quads(0, 2);
    }
}

implement_t::grid_enclosed_t::hi_t::hi_t(grid_enclosed_t& frame)
    : drawer_t(frame), draw::node_t(frame_hi_priority, 1.0f) {}

void implement_t::grid_enclosed_t::hi_t::draw(const draw::draw_context&) {
    if (!device()) return;
    frame_state_t state(texture_of(frame_->texture));
    // Without the depth test this layer, at alpha 0x40, shows through scenery that covers the
    // frame.
    graphic::render_state_guard z(D3DRS_ZENABLE, FALSE);
    graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, FALSE);
    frame_->draw_quads(2, 1);
}

// ---------------------------------------------------------------- caches

namespace {
implement_t::grid_caches_t& caches_of(std::unique_ptr<implement_t::grid_caches_t>& caches) {
    if (!caches) caches = std::make_unique<implement_t::grid_caches_t>();
    return *caches;
}
}  // namespace

std::shared_ptr<const std::vector<D3DXVECTOR3>> implement_t::grid_segment_list() {
    grid_caches_t& c = caches_of(grid_caches_);
    // The list is kept by a strong reference and computed once, from the walkable flags at the
    // first request.
    if (!c.segments) c.segments = std::make_shared<const point_list_t>(grid_segments(*this));
    return c.segments;
}

std::shared_ptr<implement_t::grid_line_t> implement_t::grid_line_drawer() {
    grid_caches_t& c = caches_of(grid_caches_);
    if (auto live = c.line.lock()) return live;
    auto made = grid_line_t::make(*this, false);
    c.line = made;
    return made;
}

std::shared_ptr<implement_t::raw_grid_pts_t> implement_t::grid_points_draw(const std::vector<grid_no>& cells,
                                                                           uint32_t colour) {
    grid_caches_t& c = caches_of(grid_caches_);
    // Lists are compared in order, so the same cells in another order make a second object.
    if (auto live = find_live(c.outlines, [&](const raw_grid_pts_t& p) { return p.colour == colour && p.cells == cells; }))
        return live;
    auto made = raw_grid_pts_t::make(*this, cells, colour);
    c.outlines.push_back(made);
    return made;
}

std::shared_ptr<implement_t::raw_grid_box_t> implement_t::grid_boxes(const std::vector<grid_no>& cells,
                                                                     uint32_t colour) {
    grid_caches_t& c = caches_of(grid_caches_);
    if (auto live = find_live(c.boxes, [&](const raw_grid_box_t& p) { return p.colour == colour && p.cells == cells; }))
        return live;
    auto made = raw_grid_box_t::make(*this, cells, colour);
    c.boxes.push_back(made);
    return made;
}

std::shared_ptr<implement_t::raw_grid_dir_t> implement_t::grid_ray(grid_no start, int dir, uint32_t colour) {
    grid_caches_t& c = caches_of(grid_caches_);
    // The key leaves the map's state out: a live ray keeps the cells it found when it was made.
    if (auto live = find_live(c.rays, [&](const raw_grid_dir_t& p) {
            return p.start == start && p.dir == dir && p.colour == colour;
        }))
        return live;
    auto made = raw_grid_dir_t::make(*this, start, dir, colour);
    c.rays.push_back(made);
    return made;
}

std::shared_ptr<implement_t::grid_dir_t> implement_t::make_grid_dir(const h_rect_t<int>& rect, int dir) {
    grid_caches_t& c = caches_of(grid_caches_);
    if (auto live = find_live(c.directions, [&](const grid_dir_t& p) { return p.dir == dir && p.rect == rect; }))
        return live;
    // The set is not pushed to the draw container, since it draws nothing itself; its rays are
    // pushed when grid_ray makes them. That call changes c.rays while c is in use here, but not
    // c.directions.
    auto made = std::make_shared<grid_dir_t>(*this, rect, dir);
    c.directions.push_back(made);
    return made;
}

std::shared_ptr<implement_t::grid_oblique_t> implement_t::grid_diagonals(const h_rect_t<int>& rect) {
    grid_caches_t& c = caches_of(grid_caches_);
    if (auto live = find_live(c.diagonals, [&](const grid_oblique_t& p) { return p.rect == rect; })) return live;
    auto made = std::make_shared<grid_oblique_t>(*this, rect);
    c.diagonals.push_back(made);
    return made;
}

std::shared_ptr<implement_t::grid_enclosed_t> implement_t::grid_frame(const h_rect_t<int>& rect) {
    grid_caches_t& c = caches_of(grid_caches_);
    // Dead frames go first, so a found entry was live a moment ago; the lock below still decides.
    std::erase_if(c.frames, [](const auto& entry) { return entry.second.expired(); });
    const std::array<int, 4> key{rect.x0, rect.y0, rect.x1, rect.y1};
    if (auto it = c.frames.find(key); it != c.frames.end()) {
        if (auto live = it->second.lock()) return live;
    }
    auto made = std::make_shared<grid_enclosed_t>(*this, rect);
    c.frames[key] = made;
    return made;
}

}  // namespace dunvel::stratum
