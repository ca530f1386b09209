/*
 * Evaluates the passives whose effect depends on held ids, health, run data or a chance, and
 * collects the ids they exclude or add. One caller writes the two sets into an NPC controller's id
 * set, the other uses them to drop skill entries. The controller's id set is also what the id test
 * reads, and its stored decisions keep repeated evaluations consistent. Postponed NPC reactions
 * are run here as well.
 */
#include "battle/floor/conditional_passives.h"

#include "battle/floor/npc_unit.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/unit_controllers.h"
#include "data/random_helpers.h"
#include "data/run_records.h"

#include <algorithm>

namespace dunvel::battle::logic {

bool is_npc(const unit::unit_t& unit) {
    return dynamic_cast<const unit::npc_unit_t*>(&unit) != nullptr || unit.ai_controller() != nullptr;
}

namespace {

// Binary search, so the list must be ascending; the callers pass the result of sorted_ids().
bool holds_id(const std::vector<int32_t>& sorted, int32_t id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

}  // namespace

conditional_sets_t evaluate_conditional_passives(unit::unit_t& unit) {
    conditional_sets_t sets;
    const std::vector<int32_t> ids = unit.sorted_ids();
    if (unit.has_passive(info::passive{87}))
        unit.visit_passives(info::passive{87}, [&](const info::passiveinf_t& row) {
            const bool held = holds_id(ids, rec_i32(row, 0x10));
            const bool e = rec_u8(row, 0x18) != 0;
            // The row applies when byte 0x18 agrees with the id at 0x10 being held. With the byte
            // at 1, a held id and byte 0x19 at 0, the id at 0x14 is added; with the byte at 0 that
            // row does nothing.
            if (e == held) (rec_u8(row, 0x19) ? sets.excluded : sets.added).insert(rec_i32(row, 0x14));
            return false;
        });
    if (!(unit.enemy_byte() & 0x02)) return sets;
    if (unit.has_passive(info::passive{117})) {
        const double max_hp = unit.max_hp();
        const double ratio = max_hp != 0.0 ? unit.hp() / max_hp : 0.0;
        unit.visit_passives(info::passive{117}, [&](const info::passiveinf_t& row) {
            const double low = rec_f32(row, 0x20), high = rec_f32(row, 0x24);
            // The band is open below and closed above: with 0.25 and 0.5, a ratio of 0.5 stays and
            // 0.25 is excluded.
            if (!(low < ratio && ratio <= high)) sets.excluded.insert(row.source_id());
            return false;
        });
    }
    if (unit.has_passive(info::passive{162})) {
        const data::dungeon2_data_t& run = data::dungeon2_data();
        unit.visit_passives(info::passive{162}, [&](const info::passiveinf_t& row) {
            const bool present = run.id_map.contains(rec_i32(row, 0x14));
            if (present != (rec_u8(row, 0x18) != 0)) sets.excluded.insert(row.source_id());
            return false;
        });
    }
    if (unit.has_passive(info::passive{165}))
        unit.visit_passives(info::passive{165}, [&](const info::passiveinf_t& row) {
            const bool held = holds_id(ids, rec_i32(row, 0x14));
            if (held != (rec_u8(row, 0x18) != 0)) sets.excluded.insert(row.source_id());
            return false;
        });
    if (is_npc(unit) && unit.has_passive(info::passive{122})) {
        ai_t& ai = unit.ai();
        const uint8_t allow = ai.passive_allow[unit.side_byte() != 0 ? 0 : 1];
        unit.visit_passives(info::passive{122}, [&](const info::passiveinf_t& row) {
            const int32_t id = rec_i32(row, 0x10);
            bool take = true;
            // With a zero allow byte each row is taken without a chance test or a draw.
            if (allow) {
                const double chance = rec_f32(row, 0x20);
                if (!(chance > 0.0)) return false;
                // The first decision for an id is kept, so asking again neither changes the answer
                // nor advances the generator.
                if (const auto it = ai.passive_decisions.find(id); it != ai.passive_decisions.end()) {
                    take = it->second;
                } else {
                    take = chance >= 1.0 || data::canonical64(ai.rng) < chance;
                    ai.passive_decisions.emplace(id, take);
                }
            }
            if (take) (rec_i32(row, 0x14) != 0 ? sets.excluded : sets.added).insert(id);
            return false;
        });
    }
    return sets;
}

void conditional_passives(unit::unit_t& unit) {
    const conditional_sets_t sets = evaluate_conditional_passives(unit);
    if (!is_npc(unit)) return;
    ai_t& ai = unit.ai();
    ai.passive_ids_in_use = true;
    // Erasing comes before inserting, so an id found in both sets ends up in the controller's set.
    for (const int32_t id : sets.excluded) ai.passive_ids.erase(id);
    ai.passive_ids.insert(sets.added.begin(), sets.added.end());
}

void conditional_passives_for_skills(unit::unit_t& unit, std::vector<unit::skill_entry_t>& entries) {
    const conditional_sets_t sets = evaluate_conditional_passives(unit);
    const bool npc = is_npc(unit);
    if (npc) unit.ai().passive_ids_in_use = true;
    std::erase_if(entries, [&](const unit::skill_entry_t& entry) {
        const int32_t id = entry.row ? entry.row->skill_id : 0;
        // Here exclusion is tested first; either way a true answer removes the entry.
        if (sets.excluded.contains(id)) return true;
        if (!sets.added.contains(id)) return false;
        return !npc || npc_ai_flag(unit, id, 1);
    });
}

void flush_pending_npcs(std::shared_ptr<void>& act, unit::unit_t* acting) {
    std::vector<std::weak_ptr<unit::npc_unit_t>>& pending = unit::reacting_npcs();
    // By index: a reaction may list a unit it meets for the first time.
    for (size_t i = 0; i < pending.size();) {
        // The locked pointer keeps the NPC alive for the whole reaction.
        const std::shared_ptr<unit::npc_unit_t> npc = pending[i].lock();
        if (!npc) {
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        npc->react_b(act, 1, acting);
        ++i;
    }
}

bool npc_ai_flag(unit::unit_t& unit, int32_t id, int32_t value) {
    if (value == 0 || !is_npc(unit)) return true;
    ai_t& ai = unit.ai();
    ai.passive_ids_in_use = true;
    // Value 0 has already returned, so a held id passes only for positive values and a missing id
    // only for negative ones.
    return ai.passive_ids.contains(id) ? value >= 0 : value < 1;
}

}  // namespace dunvel::battle::logic
