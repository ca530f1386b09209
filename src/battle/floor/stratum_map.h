// The floor map of the current dungeon floor (`implement_t`): the generator's
// cell grid with what the battle rules need on top of it, namely every room's
// rectangle and exit cells, the corridors between rooms, the graph of exit
// cells with its route search, and the radar bookkeeping (explored and
// revealed cells, the current room, the radar record saved with the battle).
//
// A map is made once per floor by a generating function (stratum_floor.h)
// and writes the floor size of stratum_geometry.h. The battle restore
// replaces the generator's state from the saved radar record; rooms, exits,
// corridors and the graph stay those of the construction from the same seed.
//
// The grid drawing primitives' caches and the containers they are pushed into
// belong to the map as well; the primitives are in stratum_grid.h.
// Main thread only.
#pragma once

#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_records.h"
#include "battle/floor/stratum_routes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dunvel::advancer {
class container_t;
}
namespace dunvel::draw::detail {
class container_t;
}

namespace dunvel::stratum {

class implement_t {
public:
    // Fills the generator's cells and rooms, or throws (std::domain_error).
    using generate_t = std::function<void(ROGUE::CRogueMap&)>;

    // Throws std::invalid_argument for an empty generating function; an
    // exception of the generating function leaves the construction.
    implement_t(draw::detail::container_t* draws, advancer::container_t* advancers, const generate_t& generate);
    ~implement_t();
    implement_t(const implement_t&) = delete;
    implement_t& operator=(const implement_t&) = delete;

    ROGUE::CRogueMap& generator() { return *generator_; }
    const ROGUE::CRogueMap& generator() const { return *generator_; }
    [[nodiscard]] draw::detail::container_t* draw_container() const { return draws_; }
    [[nodiscard]] advancer::container_t* advancer_container() const { return advancers_; }

    // Starts all zero; the environment loader replaces it.
    const fieldinf_t& field_record() const { return field_; }
    void set_field_record(const fieldinf_t& record) { field_ = record; }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t cell_count() const { return cell_count_; }
    uint32_t room_count() const { return room_count_; }

    // The cell of a number; outside the map, the default wall cell.
    const ROGUE::CRogueMap::Cell& cell(grid_no n) const { return cells().at(n); }
    cell_reader_t cells() const { return cell_reader_t(*generator_); }
    // The 0-based room of a cell, -1 outside the rooms.
    int room_of_cell(grid_no n) const { return cells().room_of(n); }
    // Room n's cells, exclusive ends; all zero for n beyond the rooms.
    h_rect_t<int> room_rect(uint32_t n) const;
    // Room n's exit cells, ascending; an empty list for n beyond the rooms.
    const std::vector<grid_no>& room_exits(uint32_t n) const;
    const corridor_map_t& corridors() const { return corridors_; }
    const graph_t& graph() const { return graph_; }
    route_t find_route(grid_no from, grid_no to, std::span<const grid_no> blocked = {}) const;

    // Radar.
    // Marks the cell explored and reveals the square of `radius` around it;
    // ignored outside the map.
    void explore_cell(horizontal_t<int> p, int radius);
    void explore_cell(grid_no n, int radius);
    void explore_cells(std::span<const grid_no> list);
    // The unit is now in room n (-1: in no room); a new room is revealed.
    void enter_room(int n);
    int current_room() const { return current_room_; }
    void reset_radar();
    void reveal_all();
    [[nodiscard]] bool radar_record_stale() const { return radar_stale_; }
    // The radar record of the battle save, encoded again when a flag changed.
    const std::vector<uint8_t>& radar_record();
    // Takes the generator's state from a saved radar record. A record whose
    // length does not match its counts, or whose cell grid is not this map's,
    // is logged and ignored (false).
    [[nodiscard]] bool restore_generator(std::span<const uint8_t> record);
    // The generator's picture, then the cell grid, in the log.
    void dump_grid();

    // Highlight primitives (stratum_grid.h). Each get-or-make operation
    // drops the expired entries of its cache and answers a live primitive
    // made for an equal request, or makes one and remembers it weakly.
    template <int N> class base_line_t;
    class grid_line_t;
    class raw_grid_pts_t;
    class raw_grid_dir_t;
    class base_box_n;
    class base_box_t;
    class raw_grid_box_t;
    class grid_dir_t;
    class grid_oblique_t;
    class grid_enclosed_t;
    struct grid_caches_t;

    std::shared_ptr<grid_line_t> grid_line_drawer();
    std::shared_ptr<raw_grid_pts_t> grid_points_draw(const std::vector<grid_no>& cells, uint32_t colour);
    std::shared_ptr<raw_grid_box_t> grid_boxes(const std::vector<grid_no>& cells, uint32_t colour);
    std::shared_ptr<raw_grid_dir_t> grid_ray(grid_no start, int dir, uint32_t colour);
    std::shared_ptr<grid_dir_t> make_grid_dir(const h_rect_t<int>& rect, int dir);
    std::shared_ptr<grid_oblique_t> grid_diagonals(const h_rect_t<int>& rect);
    std::shared_ptr<grid_enclosed_t> grid_frame(const h_rect_t<int>& rect);
    // The grid's segment list, made at the first request and kept with the floor.
    std::shared_ptr<const std::vector<D3DXVECTOR3>> grid_segment_list();

private:
    void set_size();
    void collect_rooms();
    void mark_stale_if_changed(const std::vector<uint32_t>& before, int x0, int y0, int x1, int y1);
    std::vector<uint32_t> flags_in(int x0, int y0, int x1, int y1) const;

    std::unique_ptr<ROGUE::CRogueMap> generator_;
    fieldinf_t field_;
    uint32_t width_ = 0, height_ = 0, cell_count_ = 0, room_count_ = 0;
    std::vector<h_rect_t<int>> room_rects_;
    std::vector<std::vector<grid_no>> room_exits_;
    corridor_map_t corridors_;
    graph_t graph_;
    route_graph_t routes_;  // the graph as the route search reads it
    int current_room_ = -1;
    bool radar_stale_ = true;
    std::vector<uint8_t> radar_record_;
    draw::detail::container_t* draws_;
    advancer::container_t* advancers_;
    std::unique_ptr<grid_caches_t> grid_caches_;
};

// The battle's slot for its one floor map. (Other code reaches the map through
// three views of it; here they are all the map itself.)
struct floor_holder_t {
    std::unique_ptr<implement_t> map;
};

// Makes the floor map unless the holder has one (false, nothing done). An
// exception of the generating function propagates and the slot stays empty.
[[nodiscard]] bool create_floor_map(floor_holder_t& holder, draw::detail::container_t* draws, advancer::container_t* advancers,
                      const implement_t::generate_t& generate);
// Nothing (false) without a floor map.
[[nodiscard]] bool restore_generator(floor_holder_t& holder, std::span<const uint8_t> record);

}  // namespace dunvel::stratum
