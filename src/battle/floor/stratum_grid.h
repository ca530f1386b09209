// The floor's highlight primitives, drawn over the 3D floor by the battle
// screen: the grid of all floor cells, square outlines and filled squares on
// chosen cells, rays of cells in a facing direction, the diagonal rays of a
// unit, and a textured frame around an area. They are classes of the floor
// map (stratum_map.h), which keeps weak caches of them: asking twice for the
// same highlight while the first is held gives the same object.
//
// A primitive is a set of nodes in the map's draw (and advancer) containers:
// one node that projects its geometry once per battle frame
// (battle_render_state.h) and keeps the parts that lie in the viewport, and
// one or two drawers. Line and box highlights come as a strong drawer (depth
// tested) and a faint one drawn through walls. Everything goes when the last
// owner lets go; the caches never keep a primitive alive.
//
// A cell is 5 world units: squares of half-size 2.0 leave a gap of 0.5 to
// each neighbour, the grid's edges lie at 2.5 so neighbouring outlines meet.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_map.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/pre_shared.h"
#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

class D3DTexture;

namespace dunvel::stratum {

// Scales every line width; the screen sets it from its resolution.
extern double display_scale;

// A highlight colour's two strengths: its RGB with alpha a * 191 / 255 and
// a * 64 / 255.
[[nodiscard]] D3DCOLOR strong_colour(D3DCOLOR colour);
[[nodiscard]] D3DCOLOR faint_colour(D3DCOLOR colour);

using point_list_t = std::vector<D3DXVECTOR3>;

// Names the strip length of a line primitive or the corner count of a box.
template <int N> struct declare_primitive_t {
    static constexpr int primitive_points = N;
};

// Where a primitive's world points live: shared with the floor map, or its own.
template <int N> class shared_source_t {
protected:
    explicit shared_source_t(std::shared_ptr<const point_list_t> points) : source_points_(std::move(points)) {}
    std::shared_ptr<const point_list_t> source_points_;
};
template <int N> class unique_source_t {
protected:
    explicit unique_source_t(point_list_t points) : source_points_(std::move(points)) {}
    point_list_t source_points_;
};

// The grid's edge segments of a floor, two points each: around every floor
// cell from W + 1 on, its right and bottom edges, its left edge when the cell
// before it has no floor and its top edge when the cell above has none; one
// zero-length segment when there are none.
[[nodiscard]] point_list_t grid_segments(const implement_t& map);
// Closed five-point outlines (half-size 2.0) around the cells at `height`;
// one degenerate strip for no cells.
[[nodiscard]] point_list_t cell_outlines(std::span<const grid_no> cells, float height);
// Four-corner quads (half-size 2.0) on the cells at `height`; one degenerate
// quad for no cells.
[[nodiscard]] point_list_t cell_quads(std::span<const grid_no> cells, float height);
// The cells of a ray: from `start` one step after another in direction `dir`
// while the cell has floor; none for a direction outside 0..7.
[[nodiscard]] std::vector<grid_no> ray_cells(const implement_t& map, grid_no start, int dir);

// ---------------------------------------------------------------- lines

template <> class implement_t::base_line_t<0> : public draw::node_t {
public:
    struct options_t {
        D3DCOLOR colour = 0xFFFFFFFF;
        int32_t priority_base = 0;
        bool single = false;       // one drawer at 0x80000002 with the colour as given
        float width = 1.0f;        // times display_scale
        bool antialias = true;
    };

    class drawer_t : public draw::node_t {
    public:
        drawer_t(base_line_t& line, int32_t priority, D3DCOLOR colour, bool depth);
        void draw(const draw::draw_context& context) override;
        D3DCOLOR colour;
        bool depth;

    private:
        base_line_t* line_;
    };

    base_line_t(implement_t& map, std::span<const D3DXVECTOR3> points, int strip_points, const options_t& options);
    ~base_line_t() override;

    // Projects on a new frame stamp (the drawers ask too, so the order of the
    // nodes does not matter).
    void draw(const draw::draw_context& context) override;
    void refresh();

    [[nodiscard]] ID3DXLine* line() const { return line_; }
    [[nodiscard]] int strip_points() const { return strip_points_; }
    [[nodiscard]] int32_t priority_base() const { return priority_base_; }
    [[nodiscard]] std::span<const D3DXVECTOR3> points() const { return points_; }
    [[nodiscard]] const point_list_t& visible_points() const { return visible_; }
    [[nodiscard]] const std::shared_ptr<drawer_t>& strong_drawer() const { return drawers_[0]; }
    // Null for a single-drawer line.
    [[nodiscard]] const std::shared_ptr<drawer_t>& faint_drawer() const { return drawers_[1]; }

private:
    static void on_reset(int phase, int result, void* context);

    ID3DXLine* line_ = nullptr;
    bool projected_ = false;
    uint32_t stamp_ = 0;
    int strip_points_;
    std::span<const D3DXVECTOR3> points_;
    point_list_t projected_points_;
    point_list_t visible_;
    std::shared_ptr<drawer_t> drawers_[2];
    int32_t priority_base_;
};

template <int N>
class implement_t::base_line_t : public implement_t::base_line_t<0>, public declare_primitive_t<N> {
public:
    base_line_t(implement_t& map, std::span<const D3DXVECTOR3> points, const options_t& options)
        : base_line_t<0>(map, points, N, options) {}
};

// The whole floor's grid, white, antialiased, one pixel wide; the single form
// is grey, eight pixels wide, without antialiasing.
class implement_t::grid_line_t : public shared_source_t<2>, public base_line_t<2> {
public:
    grid_line_t(implement_t& map, bool single);
    [[nodiscard]] static std::shared_ptr<grid_line_t> make(implement_t& map, bool single);
};

class implement_t::raw_grid_pts_t : public unique_source_t<5>, public base_line_t<5> {
public:
    raw_grid_pts_t(implement_t& map, std::vector<grid_no> cells, D3DCOLOR colour);
    [[nodiscard]] static std::shared_ptr<raw_grid_pts_t> make(implement_t& map, std::vector<grid_no> cells,
                                                              D3DCOLOR colour);
    const std::vector<grid_no> cells;
    const D3DCOLOR colour;
};

class implement_t::raw_grid_dir_t : public unique_source_t<5>, public base_line_t<5> {
public:
    raw_grid_dir_t(implement_t& map, grid_no start, int dir, D3DCOLOR colour);
    [[nodiscard]] static std::shared_ptr<raw_grid_dir_t> make(implement_t& map, grid_no start, int dir,
                                                              D3DCOLOR colour);
    const grid_no start;
    const int dir;
    const D3DCOLOR colour;
    // The cells the ray covers.
    const std::vector<grid_no> cells;
};

// ---------------------------------------------------------------- boxes

class implement_t::base_box_n : public draw::node_t {
public:
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    static_assert(sizeof(vertex_t) == 20);

    // A drawer pulses: while the core runs, its phase grows by twice the step
    // and its alpha follows |cos(phase)|.
    class drawer_t : public draw::node_t, public advancer::node_t {
    public:
        drawer_t(base_box_n& box, int32_t priority, D3DCOLOR colour, bool depth);
        // The draw priority (the advance priority is 0).
        using draw::node_t::priority;
        void advance(const advance_info& info) override;
        void draw(const draw::draw_context& context) override;
        [[nodiscard]] double phase() const { return phase_; }
        [[nodiscard]] double factor() const { return factor_; }
        // The colour with its alpha scaled by the pulse.
        [[nodiscard]] D3DCOLOR pulsed_colour() const;
        D3DCOLOR colour;
        bool depth;

    private:
        base_box_n* box_;
        double phase_ = 0.0;
        double factor_ = 1.0;
    };

    base_box_n(implement_t& map, std::span<const D3DXVECTOR3> quads, D3DCOLOR colour);
    void draw(const draw::draw_context& context) override;
    void refresh();

    [[nodiscard]] std::span<const D3DXVECTOR3> points() const { return points_; }
    [[nodiscard]] const std::vector<vertex_t>& vertices() const { return vertices_; }
    [[nodiscard]] const std::vector<uint16_t>& indices() const { return indices_; }
    [[nodiscard]] const std::shared_ptr<drawer_t>& strong_drawer() const { return drawers_[0]; }
    [[nodiscard]] const std::shared_ptr<drawer_t>& faint_drawer() const { return drawers_[1]; }

    // At most this many quads go into one draw, so that no 16-bit index
    // passes 65535.
    static constexpr size_t quads_per_draw = 16384;

private:
    bool projected_ = false;
    uint32_t stamp_ = 0;
    std::span<const D3DXVECTOR3> points_;
    point_list_t projected_points_;
    D3DCOLOR colours_[2];
    std::vector<vertex_t> vertices_;
    std::vector<uint16_t> indices_;
    std::shared_ptr<drawer_t> drawers_[2];
};

class implement_t::base_box_t : public implement_t::base_box_n, public declare_primitive_t<4> {
public:
    base_box_t(implement_t& map, std::span<const D3DXVECTOR3> quads, D3DCOLOR colour)
        : base_box_n(map, quads, colour) {}
};

class implement_t::raw_grid_box_t : public unique_source_t<4>, public base_box_t {
public:
    raw_grid_box_t(implement_t& map, std::vector<grid_no> cells, D3DCOLOR colour);
    [[nodiscard]] static std::shared_ptr<raw_grid_box_t> make(implement_t& map, std::vector<grid_no> cells,
                                                              D3DCOLOR colour);
    const std::vector<grid_no> cells;
    const D3DCOLOR colour;
};

// ---------------------------------------------------------------- ray sets

// Orange rays from the front of a unit's cell rectangle: one per front cell
// for a straight direction, one from the matching corner for a diagonal.
class implement_t::grid_dir_t : noncopyable {
public:
    static constexpr D3DCOLOR colour = 0xFFFF8000;
    grid_dir_t(implement_t& map, const h_rect_t<int>& rect, int dir);
    const h_rect_t<int> rect;
    const int dir;
    std::vector<std::shared_ptr<raw_grid_dir_t>> rays;
};

// Yellow rays in the four diagonal directions from the rectangle's corners.
class implement_t::grid_oblique_t : noncopyable {
public:
    static constexpr D3DCOLOR colour = 0xFFFFFF00;
    grid_oblique_t(implement_t& map, const h_rect_t<int>& rect);
    const h_rect_t<int> rect;
    std::vector<std::shared_ptr<raw_grid_dir_t>> rays;
};

// ---------------------------------------------------------------- frame

// The textured frame "battle\waku02b" around a cell rectangle: quads 0 and 1
// drawn low (after the floor, depth tested, the texture's solid part first
// with depth writes, its soft part after without), quad 2 high over the
// scene without depth.
class implement_t::grid_enclosed_t : noncopyable {
public:
    struct vertex_t {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
    };
    static_assert(sizeof(vertex_t) == 24);
    using quad_t = std::array<vertex_t, 4>;

    class drawer_t : noncopyable {
    protected:
        explicit drawer_t(grid_enclosed_t& frame) : frame_(&frame) {}
        ~drawer_t() = default;
        grid_enclosed_t* frame_;
    };
    class lo_t final : public drawer_t, public draw::node_t {
    public:
        explicit lo_t(grid_enclosed_t& frame);
        void draw(const draw::draw_context& context) override;
    };
    class hi_t final : public drawer_t, public draw::node_t {
    public:
        explicit hi_t(grid_enclosed_t& frame);
        void draw(const draw::draw_context& context) override;
    };

    grid_enclosed_t(implement_t& map, const h_rect_t<int>& rect);

    const h_rect_t<int> rect;
    std::shared_ptr<D3DTexture> texture;  // empty when the image did not load
    std::array<quad_t, 3> quads;
    std::shared_ptr<lo_t> lo;
    std::shared_ptr<hi_t> hi;

private:
    void draw_quads(size_t first, size_t count) const;
};

// The frame's texture holder: keeps the image while the holder lives. The
// default loads an image of the image folder through the texture cache; the
// battle screen may install its own.
using named_texture_maker_t = std::shared_ptr<D3DTexture> (*)(const char* name);
named_texture_maker_t set_named_texture_maker(named_texture_maker_t maker);
[[nodiscard]] std::shared_ptr<D3DTexture> make_named_texture(const char* name);

// The floor map's caches of the primitives above.
struct implement_t::grid_caches_t {
    std::shared_ptr<const point_list_t> segments;  // made at the first grid, kept with the floor
    std::weak_ptr<grid_line_t> line;
    std::vector<std::weak_ptr<raw_grid_pts_t>> outlines;
    std::vector<std::weak_ptr<raw_grid_box_t>> boxes;
    std::vector<std::weak_ptr<raw_grid_dir_t>> rays;
    std::vector<std::weak_ptr<grid_dir_t>> directions;
    std::vector<std::weak_ptr<grid_oblique_t>> diagonals;
    std::map<std::array<int, 4>, std::weak_ptr<grid_enclosed_t>> frames;  // by x0, y0, x1, y1
};

}  // namespace dunvel::stratum
