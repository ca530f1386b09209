// The warp state of one NPC command and the two passive flags of a command.
//
// An enemy or valet command builds a warpable_t for the commanding NPC and
// the unit it warps towards; the NPC skill choice asks it whether a skill
// may be used, narrows its candidates to the warp-capable skills and takes
// the warp solver from it. command_passives_of derives the two per-command
// flags of rule_executor.h from the acting unit and its use.
//
// Main thread only.
#pragma once

#include "battle/exec/rule_executor.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_commands.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::data {
struct dungeon2_data_t;
}

namespace dunvel::battle::logic {

// One end of a warp: a cell (0x80000000 = none) and a direction (-1 = none).
struct warp_edge_t {
    int32_t x = INT32_MIN;
    int32_t y = INT32_MIN;
    int32_t direction = -1;
};

// The solver a warp state makes: once the use went ahead the NPC moves to
// the second edge's cell (when it names one) and faces its direction, or
// follows its grab partner (warping_t). The screen plays the warp from the
// first edge to the second along `path`.
class edge_warping_t final : public warping_t {
public:
    edge_warping_t(warp_edge_t first, warp_edge_t second, std::shared_ptr<unit::unit_t> target,
                   std::weak_ptr<unit::unit_t> npc);

    warp_edge_t first, second;
    std::shared_ptr<unit::unit_t> target;
    Interface::warp_path_t path;
};

class warpable_t {
public:
    // Unrestricted and inactive: every skill is allowed, no solver is made.
    warpable_t();
    virtual ~warpable_t();
    warpable_t(const warpable_t&) = default;
    warpable_t& operator=(const warpable_t&) = default;

    // A restricted, active warp of the valet toward its leader: from the
    // valet's anchor and facing to the cell and direction the battle-run
    // record keeps for the leader's kind, else the leader's own anchor and
    // facing.
    static warpable_t warpable_t_b(const std::shared_ptr<unit::unit_t>& leader,
                                   const std::shared_ptr<unit::unit_t>& valet);
    // The same toward the player's kept cell and direction of the record
    // (no cell when the kept cell lies off the floor).
    static warpable_t warpable_t_c(const std::shared_ptr<unit::unit_t>& player,
                                   const std::shared_ptr<unit::unit_t>& valet);

    // The cached solver while someone else still holds it, else a new one
    // (registered in the NPC's warp records); empty while not active.
    std::shared_ptr<warping_t> solver();
    // True when unrestricted; otherwise exactly for a skill with byte 84 bit
    // 5 and without byte 81 bit 1.
    [[nodiscard]] bool is_blocked(const unit::unit_t& unit, const info::skillinf_t& record) const;
    // While active, keeps (in order) the entries whose skill is in the table,
    // has byte 84 bit 5 and lacks byte 81 bit 1.
    void filter_skills(const unit::unit_t& unit, std::vector<unit::skill_entry_t>& entries) const;
    // The NPC when it is the given unit.
    [[nodiscard]] std::shared_ptr<unit::unit_t> npc_of(const unit::unit_t& unit) const;
    // The counter, distance and condition tests of a warp of the unit.
    [[nodiscard]] bool may_warp(const unit::unit_t& unit) const;

    warp_edge_t first;
    warp_edge_t second;  // its direction is the warp's direction
    data::dungeon2_data_t* record = nullptr;
    std::shared_ptr<unit::unit_t> target;
    std::weak_ptr<unit::unit_t> npc;
    std::weak_ptr<warping_t> cached;
    uint8_t unrestricted = 1;
    uint8_t active = 0;
};

// The larger of |dx| and |dy| a warp may span on the unit's floor: the
// floor's larger side (no floor: unlimited).
int32_t warp_distance_limit(const unit::unit_t& unit);

// The flags of one command: [0] passive 132; [1] passive 26 with its chance
// (btConfig 31, default 0.5) won on the dungeon record's stream. A player
// counts only with a skill use (no item) whose record has byte 84 bit 7 or
// byte 80 bit 6.
command_passives_t command_passives_of(const unit::unit_t& unit, const use_t& use);

}  // namespace dunvel::battle::logic
