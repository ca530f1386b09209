/*
 * Keeps small rules for the units' controllers: their trail and exit memory, the waking of
 * enemies, and the side and back step reactions with their keyed random streams. A step reaction
 * builds its data in refresh; roll then makes one attempt per turn count, asking applies, drawing
 * a chance from the keyed stream, and calling choose, which puts candidates to verdict. The chosen
 * unit is held weakly until take hands it over or age drops it. The streams sit in one table
 * shared by the whole process and last until clear_keyed_streams.
 */
#include "battle/exec/controller_rules.h"

#include "battle/exec/exec_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/random_helpers.h"
#include "data/sections.h"
#include "data/unit_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace dunvel::battle::logic {

namespace {

constexpr uint64_t kFixedSeed = 0x0139408DCBBF7A44ull;
constexpr uint32_t kHeld = 0x24000004u;
constexpr int32_t kPlainAttack = 0x22000001;
// Indexed by direction number, with the opposite four places on: entry 1 is (1, -1) and entry 5 is
// (-1, 1). The back step relies on that order when it looks up the result of away_direction.
constexpr cell_t kSteps[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

std::unordered_map<uint64_t, Xorshift::xorshift_t<64>>& streams() {
    // An unordered_map keeps its values in place when it grows, so the references keyed_stream
    // hands out survive later inserts.
    static std::unordered_map<uint64_t, Xorshift::xorshift_t<64>> table;
    return table;
}

const stratum::implement_t* floor_of(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

int32_t room_under(const unit::unit_t& unit) {
    const stratum::implement_t* floor = floor_of(unit);
    const unit::rect_t& a = unit.cell_area();
    // The casts turn a negative coordinate into a huge one, so one comparison for each rejects
    // both sides. Only the first cell of the area counts: (3, 2) on a floor 20 wide is cell 43.
    if (!floor || static_cast<uint32_t>(a.x0) >= floor->width() || static_cast<uint32_t>(a.z0) >= floor->height())
        return -1;
    return floor->room_of_cell(static_cast<stratum::grid_no>(static_cast<uint32_t>(a.x0) +
                                                             static_cast<uint32_t>(a.z0) * floor->width()));
}

bool holds_id(const unit::unit_t& unit, uint32_t id) {
    const std::vector<int32_t> ids = unit.sorted_ids();
    return std::binary_search(ids.begin(), ids.end(), static_cast<int32_t>(id));
}

std::shared_ptr<unit::unit_t> shared_unit(const unit::unit_t& unit) {
    return std::const_pointer_cast<unit::unit_t>(
        std::static_pointer_cast<const unit::unit_t>(unit.weak_from_this().lock()));
}

// The rates and ids of the unit's records of a passive.
double largest_rate(const unit::unit_t& unit, int32_t passive) {
    double rate = -std::numeric_limits<double>::infinity();
    bool any = false;
    const max_passive_x1_double largest{rate};
    (void)unit.visit_passives(info::passive{static_cast<uint32_t>(passive)}, [&](const info::passiveinf_t& row) {
        any = true;
        return largest(row);
    });
    return any ? rate : 0.0;
}

}  // namespace

// ---- Small operations ------------------------------------------------------------------

void note_room_entry(std::deque<int32_t>& cells, int32_t cell, size_t limit) {
    // The list runs from newest to oldest, and a -1 in front gives way to the next real cell. With
    // limit 2, entering 7 on {-1, 4, 7} drops the -1, removes the old 7 and leaves {7, 4}.
    if (cells.empty()) {
        cells.push_front(cell);
        return;
    }
    if (cell == -1 || cells.front() == cell) return;
    if (cells.front() == -1) cells.pop_front();
    cells.erase(std::remove(cells.begin(), cells.end(), cell), cells.end());
    cells.push_front(cell);
    if (cells.size() > limit) cells.resize(limit);
}

void wake_all_enemies(unit_map_t& units) {
    // A copy: making a controller must not disturb the walk.
    const unit_map_t walked = units;
    for (const auto& [id, u] : walked)
        if (u && dynamic_cast<unit::enemy_unit_t*>(u.get())) u->ai().woken = true;
}

// Turns both memories round: the trail becomes the neighbours of point it did not hold, and the
// exit memory the floor's exits it did not hold. On a floor 10 wide and 10 high, with point (3, 4)
// and an old trail of 33 and 44, the new trail is 34, 54, 53, 52, 42, 32.
void invert_memory(ai_t& ai, const stratum::implement_t& floor, cell_t point) {
    std::deque<int32_t> old = std::move(ai.trail);
    std::sort(old.begin(), old.end());
    ai.trail.clear();
    for (const cell_t& s : kSteps) {
        const int64_t x = int64_t{point.x} + s.x, y = int64_t{point.y} + s.y;
        const int32_t n = x >= 0 && y >= 0 && x < floor.width() && y < floor.height()
                              ? static_cast<int32_t>(x + y * int64_t{floor.width()})
                              : -1;
        if (!std::binary_search(old.begin(), old.end(), n)) ai.trail.push_back(n);
    }
    std::deque<int32_t> exits = std::move(ai.exit_memory);
    std::sort(exits.begin(), exits.end());
    ai.exit_memory.clear();
    for (uint32_t room = 0; room < floor.room_count(); ++room)
        for (const stratum::grid_no n : floor.room_exits(room))
            if (!std::binary_search(exits.begin(), exits.end(), n)) ai.exit_memory.push_back(n);
    ai.goal = -1;
}

int32_t away_direction(const unit::rect_t& a, const unit::rect_t& b) {
    const horizontal_t<float> ca = h_rect_center(h_rect_t<int>{a.x0, a.z0, a.x1, a.z1});
    const horizontal_t<float> cb = h_rect_center(h_rect_t<int>{b.x0, b.z0, b.x1, b.z1});
    if (ca == cb) return -1;
    const int32_t d = direction_of(cb.x - ca.x, cb.y - ca.y);
    // Keeps a value outside 0 to 7 from reaching kSteps as an index. Any other is turned by half a
    // circle: 6 becomes 10 % 8 = 2.
    if (d < 0 || d > 7) return -1;
    return (d + 4) % 8;
}

Xorshift::xorshift_t<64>& keyed_stream(int32_t random_key) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(random_key)) << 32) | 0xFFFFFFFFu;
    auto [it, made] = streams().try_emplace(key);
    // The data values are read only when the stream is made. Later calls carry on from where the
    // last draw left it, and a change to those values shows only after clear_keyed_streams.
    if (made) {
        const uint32_t k = static_cast<uint32_t>(random_key);
        const uint32_t high = ~static_cast<uint32_t>(data::ivalue(10)) ^ static_cast<uint32_t>(data::ivalue(8)) ^ k;
        const uint32_t low = ~static_cast<uint32_t>(data::ivalue(11)) ^ static_cast<uint32_t>(data::ivalue(9)) ^ k;
        const uint64_t state = (uint64_t{high} << 32) | low;
        // A xorshift generator never leaves the all-zero state, so a fixed state replaces it.
        it->second.set_state(state != 0 ? state : kFixedSeed);
    }
    return it->second;
}

// References got from keyed_stream dangle after this.
void clear_keyed_streams() { streams().clear(); }

// ---- Step reactions --------------------------------------------------------------------

bs_step_t::~bs_step_t() = default;
bs_step_t::data_t::~data_t() = default;

void bs_step_t::refresh(const unit::unit_t& unit) {
    dirty = false;
    if (unit.has_passive(info::passive{static_cast<uint32_t>(passive)})) data = make_data(unit, passive);
}

// Gives the target out once: a second call gets nothing, and so does the first if the unit has
// since been destroyed.
std::shared_ptr<unit::unit_t> bs_step_t::take() {
    if (!data) return {};
    std::shared_ptr<unit::unit_t> out = data->target.lock();
    data->target.reset();
    data->fresh = false;
    return out;
}

// A new target survives one call, which only clears fresh; the next call drops it.
void bs_step_t::age() {
    if (!data) return;
    if (data->fresh)
        data->fresh = false;
    else
        data->target.reset();
}

void bs_step_t::data_t::roll(const unit::unit_t& self, const unit::unit_t& other, int32_t random_key) {
    system_t* system = self.system();
    const int32_t counter = system ? static_cast<int32_t>(turn_of(*system).enemy) : 0;
    if (turn == counter) return;
    fresh = false;
    // Written before the tests, so a failed attempt also uses up this turn count.
    turn = counter;
    target.reset();
    if (!applies(self, other)) return;
    Xorshift::xorshift_t<64>& stream = keyed_stream(random_key);
    // Copied before the chance is drawn so the draw can be taken back; a failed chance leaves the
    // stream advanced.
    const Xorshift::xorshift_t<64> before = stream;
    if (!data::roll_chance64(stream, rate)) return;
    if (std::shared_ptr<unit::unit_t> chosen = choose(self, other)) {
        target = chosen;
        fresh = true;
    } else {
        // An attempt that finds nobody consumes no random number.
        stream = before;
    }
}

// Verdicts steer the search: 1 takes the unit, 0 ends it with nobody, and anything else moves on.
// The order is the given unit, the current player, then the party chain.
std::shared_ptr<unit::unit_t> bs_step_t::data_t::choose(const unit::unit_t& self, const unit::unit_t& other) {
    const int32_t first = verdict(self, other);
    if (first == 0) return {};
    if (first == 1) return shared_unit(other);
    system_t* system = self.system();
    if (!system) return {};
    std::shared_ptr<unit::unit_t> found;
    bool stop = false;
    const auto visit = [&](const std::shared_ptr<unit::unit_t>& u) {
        const int32_t v = verdict(self, *u);
        if (v == 1) found = u;
        if (v == 0) stop = true;
        return v != 1 && v != 0;
    };
    if (std::shared_ptr<unit::unit_t> player = party_of(*system).current_player_unit(); player && !visit(player))
        return found;
    party_of(*system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& u) { return visit(u); });
    return stop ? nullptr : found;
}

bool side_step_t::data_t::applies(const unit::unit_t& self, const unit::unit_t& other) {
    const int32_t room = room_under(self);
    return room >= 0 && room == room_under(other);
}

int32_t side_step_t::data_t::verdict(const unit::unit_t& self, const unit::unit_t& other) {
    // Never 0, so a side step goes on to the next candidate instead of giving up.
    return is_adjacent(self.cell_area(), other.cell_area()) ? 1 : -1;
}

std::unique_ptr<bs_step_t::data_t> side_step_t::make_data(const unit::unit_t& unit, int32_t kind) const {
    auto d = std::make_unique<side_step_t::data_t>();
    d->rate = largest_rate(unit, kind);
    return d;
}

bool back_step_t::data_t::applies(const unit::unit_t& self, const unit::unit_t&) {
    scan_pending = true;
    return !holds_id(self, kHeld);
}

int32_t back_step_t::data_t::verdict(const unit::unit_t& self, const unit::unit_t& other) {
    if (!is_adjacent(self.cell_area(), other.cell_area())) return -1;
    system_t* system = self.system();
    // Runs once per attempt, at the first adjacent candidate. The first unit to pass both filters
    // settles it: if it is adjacent to self, 0 ends the whole choice; otherwise the candidates are
    // judged by the tests below.
    if (scan_pending) {
        scan_pending = false;
        if (system)
            for (const auto& [id, u] : units_of(*system)) {
                if (!u || u->side_byte() == 0 || u->hp() < 1.0 || unit_blocks(*u)) continue;
                if (u->basic_action().skill_id == kPlainAttack) continue;
                if (is_adjacent(u->cell_area(), self.cell_area())) return 0;
                break;
            }
    }
    const std::vector<int32_t> ids = other.sorted_ids();
    for (const int32_t b : blockers)
        if (std::binary_search(ids.begin(), ids.end(), b)) return -1;
    const int32_t d = away_direction(self.cell_area(), other.cell_area());
    if (d < 0) return -1;
    const cell_t s = kSteps[d];
    // With self at (5, 5) and a one-cell other at (6, 5), the step away is (-1, 0) and the cell
    // tried is (4, 5).
    const horizontal_t<int> to{self.cell_area().x0 + s.x, self.cell_area().z0 + s.y};
    return can_place(system, to, self.info_id(), unit::info_size(self.info()), 1, false) ? 1 : -1;
}

std::unique_ptr<bs_step_t::data_t> back_step_t::make_data(const unit::unit_t& unit, int32_t kind) const {
    auto d = std::make_unique<back_step_t::data_t>();
    d->rate = largest_rate(unit, kind);
    (void)unit.visit_passives(info::passive{static_cast<uint32_t>(kind)}, collect_passive_w{d->blockers});
    std::sort(d->blockers.begin(), d->blockers.end());
    d->blockers.erase(std::unique(d->blockers.begin(), d->blockers.end()), d->blockers.end());
    return d;
}

// ---- Unit kind pick --------------------------------------------------------------------

unit_type_pick_t::unit_type_pick_t(const unit::unit_t& unit) : state(unit.seeds().state()) {
    std::vector<int32_t> candidates;
    for (const auto& [row, count] : unit.passives_of_kind(info::passive{84})) {
        const int32_t lo = row.target_id(), hi = row.second_value();
        // Both ends of the range count. A kind covered by two rows is listed twice and so is about
        // twice as likely.
        for (const info::unitinf_t kind : info::unit_table().records())
            if (kind.id() >= lo && kind.id() <= hi) candidates.push_back(kind.id());
    }
    if (candidates.empty()) return;
    // Works on a copy: the unit's own seeds stay as they were, and the stepped state is kept in
    // the pick.
    Xorshift::xorshift_t<64> g(state);
    (void)g.next();
    state = g.state();
    // The early return above rules out a division by zero. If the low 32 bits are 17 and there are
    // five candidates, index 2 is taken.
    id = candidates[static_cast<uint32_t>(state) % candidates.size()];
}

}  // namespace dunvel::battle::logic
