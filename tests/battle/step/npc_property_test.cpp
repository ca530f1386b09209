// The NPC turns as a whole, over many seeded floors: two rooms joined by a
// winding corridor, the player, one to three valets and a few enemies; a
// hundred world turns each, the player now waiting, now stepping. After every
// step no two units share a cell (but for a party member on a valet's cell,
// which the movement rules allow), none stands on a wall, and the step came
// back after a bounded number of NPC turns.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/rules/cell_rules.h"
#include "battle/step/command_step.h"
#include "battle/step/move_step.h"
#include "battle/exec/npc_command.h"
#include "battle/step/npc_phases.h"
#include "battle/floor/stratum_map.h"
#include "battle/step/turn_ends.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ruletest;

// A number in [lo, hi] from the generator; the same on every standard library.
int draw(std::mt19937& rng, int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
}

// One seeded floor: rows and the walkable cells, in reading order.
struct seeded_floor_t {
    testsupport::ascii_rows rows;
    std::vector<std::pair<int32_t, int32_t>> room0, open;
};

// Room 0 on the left, room 1 on the right, a corridor from an exit on room
// 0's right side to one on room 1's left side through a column between them;
// a third of the floors get a second column beside it.
seeded_floor_t make_floor(std::mt19937& rng) {
    constexpr int W = 18, H = 11;
    const auto pick = [&](int lo, int hi) { return draw(rng, lo, hi); };
    seeded_floor_t f;
    f.rows.assign(H, std::string(W, '#'));
    const int w0 = pick(2, 5), h0 = pick(2, 6), x0 = 1, y0 = pick(1, H - 1 - h0);
    const int w1 = pick(2, 5), h1 = pick(2, 6), x1 = W - 1 - w1, y1 = pick(1, H - 1 - h1);
    for (int y = y0; y < y0 + h0; ++y)
        for (int x = x0; x < x0 + w0; ++x) f.rows[y][x] = '0';
    for (int y = y1; y < y1 + h1; ++y)
        for (int x = x1; x < x1 + w1; ++x) f.rows[y][x] = '1';
    const int ax = x0 + w0, ay = pick(y0, y0 + h0 - 1);
    const int bx = x1 - 1, by = pick(y1, y1 + h1 - 1);
    const int mid = pick(ax + 1, bx - 1);
    for (int x = ax; x <= mid; ++x) f.rows[ay][x] = '.';
    for (int y = std::min(ay, by); y <= std::max(ay, by); ++y) f.rows[y][mid] = '.';
    for (int x = mid; x <= bx; ++x) f.rows[by][x] = '.';
    if (pick(0, 2) == 0 && mid + 1 < bx) {
        // A second column beside the first, from the exit row to a random row:
        // a wide stretch and a dead end.
        const int to = pick(1, H - 2);
        for (int y = std::min(to, ay); y <= std::max(to, ay); ++y) f.rows[y][mid + 1] = '.';
    }
    f.rows[ay][ax] = 'a';
    f.rows[by][bx] = 'b';
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const char c = f.rows[y][x];
            if (c == '#') continue;
            f.open.emplace_back(x, y);
            if (c == '0') f.room0.emplace_back(x, y);
        }
    return f;
}

class NpcProperty : public RuleFloorFixture {
protected:
    // Party members may pass onto a valet's cell and share it until the valet
    // makes way (the movement rules let the player onto any valet and a
    // valet onto one later in the party order that has not moved); any
    // other shared cell is a fault.
    static bool party_stack(const unit::unit_t& a, const unit::unit_t& b) {
        const bool party = a.side_byte() != 0 && b.side_byte() != 0;
        return party && (dynamic_cast<const valet_unit_t*>(&a) || dynamic_cast<const valet_unit_t*>(&b));
    }
    static std::string name(const unit::unit_t& unit) {
        const char* kind = dynamic_cast<const player_unit_t*>(&unit)  ? "the player"
                           : dynamic_cast<const valet_unit_t*>(&unit) ? "valet"
                                                                      : "enemy";
        return std::string(kind) + " " + std::to_string(unit.id() & 0xFFFFFF);
    }
    // What is wrong with the floor's units now; empty when nothing is.
    std::string fault() {
        const auto* map = battle().floor_map->map.get();
        const int32_t width = static_cast<int32_t>(map->width()), height = static_cast<int32_t>(map->height());
        std::vector<const unit::unit_t*> owner(static_cast<size_t>(width * height), nullptr);
        for (const auto& [id, unit] : battle().units) {
            if (!unit || !unit->alive()) continue;
            const unit::rect_t& a = unit->cell_area();
            for (int32_t z = a.z0; z < a.z1; ++z)
                for (int32_t x = a.x0; x < a.x1; ++x) {
                    if (x < 0 || z < 0 || x >= width || z >= height)
                        return name(*unit) + " off the floor";
                    if (!map->cell(x + z * width).walkable)
                        return name(*unit) + " on the wall at " + std::to_string(x) + "," + std::to_string(z);
                    const unit::unit_t*& cell = owner[static_cast<size_t>(x + z * width)];
                    if (cell && !party_stack(*cell, *unit))
                        return name(*cell) + " and " + name(*unit) + " share " + std::to_string(x) + "," +
                               std::to_string(z);
                    if (cell) ++party_stacks;
                    else cell = unit.get();
                }
        }
        return {};
    }

    // One seed: the floor and its units, a hundred turns; answers the first
    // fault met (with its turn), else empty.
    std::string run_seed(uint32_t seed) {
        // The process-wide engine some rules draw from starts from the seed
        // too, so that a failing seed fails again on its own.
        dunvel::xor128_rules() = dunvel::xor128_engine{seed, 362436069u, 521288629u, 88675123u};
        std::mt19937 rng(seed);
        const seeded_floor_t f = make_floor(rng);
        floor(f.rows);
        std::vector<std::pair<int32_t, int32_t>> free = f.open;
        const auto take = [&](const std::vector<std::pair<int32_t, int32_t>>& from) {
            std::vector<std::pair<int32_t, int32_t>> candidates;
            for (const auto& c : from)
                if (std::find(free.begin(), free.end(), c) != free.end()) candidates.push_back(c);
            const auto c = candidates[static_cast<size_t>(draw(rng, 0, static_cast<int>(candidates.size()) - 1))];
            free.erase(std::find(free.begin(), free.end(), c));
            return c;
        };
        auto player = make_player();
        const auto [px, pz] = take(f.room0);
        player->move_to(px, pz);
        battle().party.current_player = player;
        const int valets = draw(rng, 1, 3);
        for (int i = 0; i < valets; ++i) {
            const auto [x, z] = take(f.open);
            auto valet = make_valet(kValet, x, z);
            (void)battle().party.register_unit(valet, {static_cast<uint32_t>(i + 1), 0}, 0);
        }
        const int enemies = draw(rng, 2, 5);
        for (int i = 0; i < enemies; ++i) {
            auto enemy = make_enemy();
            const auto [x, z] = take(f.open);
            enemy->move_to(x, z);
            enemy->set_dir(draw(rng, 0, 3) * 2);
        }
        if (std::string bad = fault(); !bad.empty()) return "placement: " + bad;

        // Each row may repeat once per NPC joining the acted set; with the
        // two queues served per pass, this bound is far above any real step.
        const uint64_t npcs = static_cast<uint64_t>(valets + enemies);
        const uint64_t bound = npc_phase_table().size() * (npcs + 2) * (npcs + 2) * 4;
        std::map<int32_t, int32_t> cells;  // each NPC's cell after the last step
        for (int turn = 0; turn < 100; ++turn) {
            const uint64_t serial_before = dunvel::battle::command_serial();
            const int32_t dir = draw(rng, 0, 7);
            const bool walk = draw(rng, 0, 2) == 0;
            command_fn_t step;
            if (walk)
                step = [&, dir](order_list_t& orders, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) {
                    return can_step(*player, dir, 0) && move_step(orders, *player, 0, 0, dir, true);
                };
            const order_list_t orders = step_command(*player, step, false, !walk);
            if (orders.empty() || !dynamic_cast<const act::turnend_t*>(orders.back().get()))
                return "turn " + std::to_string(turn) + ": the step did not end with its turn end";
            const uint64_t turns = dunvel::battle::command_serial() - serial_before;
            npc_turns += turns;
            for (auto& [id, unit] : battle().units) {
                if (!unit || unit.get() == player.get()) continue;
                const int32_t cell = unit_grid_cell(*unit);
                if (const auto it = cells.find(id); it != cells.end() && it->second != cell) ++npc_moves;
                cells[id] = cell;
            }
            if (turns > bound) return "turn " + std::to_string(turn) + ": " + std::to_string(turns) + " NPC turns";
            if (std::string bad = fault(); !bad.empty()) return "turn " + std::to_string(turn) + ": " + bad;
            // Nobody leaves: hits are undone so every unit keeps walking.
            for (const auto& [id, unit] : battle().units)
                if (unit) (void)unit->set_hp(unit->max_hp(), false);
            (void)player_turn_start(battle());  // the next turn: every NPC may act again
        }
        return {};
    }

    uint64_t npc_turns = 0, npc_moves = 0, party_stacks = 0;
};

TEST_F(NpcProperty, AThousandSeedsKeepUnitsApartOnFloorCells) {
    int failures = 0;
    for (uint32_t seed = 1; seed <= 1000 && failures < 5; ++seed) {
        system.reset();  // a fresh battle system for every seed
        const std::string bad = run_seed(seed);
        if (!bad.empty()) {
            ADD_FAILURE() << "seed " << seed << ", " << bad;
            ++failures;
        }
    }
    // Some 1,300,000 NPC turns and 170,000 NPC moves on the seeds as they are:
    // a floor where nobody walks would prove nothing.
    EXPECT_GT(npc_moves, 10000u) << npc_turns << " NPC turns, " << party_stacks << " shared party cells";
}

}  // namespace
