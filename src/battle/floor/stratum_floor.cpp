/*
 * Turns a room record number and a seed into the cell grid of a floor. generate_floor picks the
 * kind of floor, draws a random size at once where one is needed, and hands create_floor_map a
 * closure that fills the grid, either through the block phases of CreateRogueMap or through the
 * direct fill of build_open_floor. Both fillers check the size before they touch the map and
 * report an unusable one with std::domain_error.
 */
#include "battle/floor/stratum_floor.h"

#include "battle/floor/battle_seed.h"
#include "battle/floor/stratum_records.h"
#include "data/bt_config.h"
#include "engine/log.h"
#include "engine/rules_random.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace dunvel::stratum {

int32_t uniform_int(xor128_engine& engine, int32_t lo, int32_t hi) {
    // Adding 0x80000000 maps signed order onto unsigned order, so hi - lo cannot overflow. For -3
    // and 4 the range is 7 and below(8) picks the offset. Over the full 32-bit span range + 1
    // would wrap to 0, hence the raw draw.
    const uint32_t ulo = static_cast<uint32_t>(lo) + 0x80000000u;
    const uint32_t uhi = static_cast<uint32_t>(hi) + 0x80000000u;
    const uint32_t range = uhi - ulo;
    const uint32_t value = range == 0xFFFFFFFFu ? engine.next() : engine.below(range + 1u);
    return static_cast<int32_t>(ulo + value - 0x80000000u);
}

int32_t uniform_int_between(xor128_engine& engine, int32_t a, int32_t b) {
    // Equal bounds return without a draw, so the engine does not advance. For 7 and 3 the result
    // is 3 plus below(4), at most 6.
    if (a == b) return a;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) +
                                engine.below(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)));
}

void CreateRogueMap(ROGUE::CRogueMap& map, uint32_t record_id, const xor128_engine* given) {
    // A seed of all zeros (from a damaged save) would draw nothing but zeros.
    const std::optional<xor128_engine> seed =
        given ? std::optional<xor128_engine>(battle::usable_seed(*given)) : std::nullopt;
    xor128_engine local = seed ? *seed : xor128_engine{};
    const roominf_t record = find_roominf(record_id, local);
    int32_t p[14];
    const roominf_t source = record ? record : default_roominf();
    for (size_t i = 0; i < 14; ++i) p[i] = source.param(i);
    // A found record's pair is narrowed to one drawn value, so 8 and 4 become, say, 5 and 5 before
    // SplitRect sees them; the defaults keep their pair.
    if (record && p[6] != p[7]) p[6] = p[7] = uniform_int(local, std::min(p[6], p[7]), std::max(p[6], p[7]));

    if (!ROGUE::CRogueMap::LayoutFits(p[0], p[1], p[8], p[9], p[10], p[11])) {
        DebugPrintA("CreateRogueMap: room record %u asks for %d x %d blocks of up to %d x %d cells, past a floor's "
                    "%d blocks or %d cells a side.",
                    record_id, p[0], p[1], std::max(p[8], p[10]), std::max(p[9], p[11]),
                    static_cast<int>(ROGUE::CRogueMap::kMaxBlocks), ROGUE::CRogueMap::kMaxCellsSide);
        throw std::domain_error("rouge map error.");
    }
    // The phases start from the full seed, not from local, which the draw above may have advanced.
    if (seed) xor128_rules() = *seed;
    const char* failed = nullptr;
    if (!map.SplitRect(p[6], p[7], p[0], p[1], p[2], p[3], p[4], p[5])) failed = "SplitRect";
    else if (!map.SetPass()) failed = "SetPass";
    else if (!map.SetTip(p[8], p[9], p[10], p[11], p[12], p[13])) failed = "SetTip";
    if (failed) {
        DebugPrintA("CreateRogueMap: %s error.", failed);
        throw std::domain_error("rouge map error.");
    }
}

void build_open_floor(ROGUE::CRogueMap& map, int32_t w, int32_t h) {
    using ROGUE::CRogueMap;
    // The sums are 64-bit so that a width near the int limit cannot wrap past the check. 21 x 15
    // gives 25 x 20, 500 cells; a zero width or height is accepted and gives walls only.
    const int64_t tw = int64_t{w} + 4, th = int64_t{h} + 5;
    // A negative size, or one past the largest floor, has no grid.
    if (w < 0 || h < 0 || tw > CRogueMap::kMaxCellsSide || th > CRogueMap::kMaxCellsSide) {
        DebugPrintA("build_open_floor: a %d x %d floor is not between 0 x 0 and %d x %d.", w, h,
                    CRogueMap::kMaxCellsSide - 4, CRogueMap::kMaxCellsSide - 5);
        throw std::domain_error("rouge map error.");
    }

    CRogueMap::Cell wall;
    wall.block = -1;
    wall.kind = CRogueMap::kCellWall;
    wall.room = 0;
    CRogueMap::Cell room;
    room.block = 1;
    room.kind = CRogueMap::kCellRoom;
    room.room = 1;
    room.walkable = 1;

    std::vector<CRogueMap::Cell> cells;
    cells.reserve(static_cast<size_t>(tw * th));
    // Rows go in from the top, in the order x + y * tw: for 21 x 15 that is 50 wall cells, 15 rows
    // of 25, then 75 wall cells.
    cells.insert(cells.end(), static_cast<size_t>(2 * tw), wall);
    for (int32_t y = 0; y < h; ++y) {
        cells.insert(cells.end(), 2, wall);
        cells.insert(cells.end(), static_cast<size_t>(w), room);
        cells.insert(cells.end(), 2, wall);
    }
    cells.insert(cells.end(), static_cast<size_t>(3 * tw), wall);
    if (static_cast<int64_t>(cells.size()) != tw * th) throw std::domain_error("rouge map error.");

    map.W = 1;
    map.H = 1;
    map.blocks.assign(1, CRogueMap::Block(CRogueMap::kRoom, 1));
    map.rooms.assign(1, CRogueMap::Rect{0, 0, 1, 1});
    map.cellsW = static_cast<int32_t>(tw);
    map.cellsH = static_cast<int32_t>(th);
    map.cells = std::move(cells);
    map.cellRooms.assign(1, CRogueMap::Rect{0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)});
}

bool generate_floor(floor_holder_t& holder, const xor128_engine& seed, draw::detail::container_t* draws,
                    advancer::container_t* advancers, int mode, uint32_t record_id, horizontal_t<int>* size) {
    implement_t::generate_t generate;
    if (mode == 0) {
        if (size) *size = {0, 0};
        // The closure owns copies of the number and the seed, so it does not depend on the
        // caller's arguments.
        generate = [record_id, seed](ROGUE::CRogueMap& map) { CreateRogueMap(map, record_id, &seed); };
    } else {
        xor128_engine local = battle::usable_seed(seed);
        const roominf_t record = find_roominf(record_id, local);
        // This size also stands in modes 1 and 2 when no record is found.
        int32_t w = 21, h = 15;
        if (record && mode == 1) {
            w = record.open_width();
            h = record.open_height();
        } else if (record && mode == 2) {
            // Height is drawn before width; the other order would give a different floor for the
            // same seed.
            h = uniform_int(local, btConfig::get_int(82, 10), btConfig::get_int(84, 20));
            w = uniform_int(local, btConfig::get_int(81, 10), btConfig::get_int(83, 20));
        }
        if (size) *size = {w, h};
        generate = [w, h](ROGUE::CRogueMap& map) { build_open_floor(map, w, h); };
    }
    return create_floor_map(holder, draws, advancers, generate);
}

}  // namespace dunvel::stratum
