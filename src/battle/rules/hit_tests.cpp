/*
 * Answers for each target whether a chance-based effect takes hold, in a fixed order: plain
 * refusals first, then the remembered answer, then a draw. Refusals return before the cache is
 * touched, so they are judged afresh on each visit and cost no draw. The order matters because
 * draws advance a generator kept in the dungeon body, and an extra one would shift the outcomes
 * after it. The curse, appraisal and unequip tests share one draw helper, while valet_item_effect
 * takes its answer from the capture rules.
 */
#include "battle/rules/hit_tests.h"

#include "battle/floor/unit.h"
#include "battle/floor/unit_object.h"
#include "battle/rules/capture_rules.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/unit_params.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr info::passive kHitCurseProof{107};
constexpr uint32_t kHitEquipmentBit = 0x01, kHitCurseBit = 0x20;
constexpr uint32_t kHitStateBits = 0x18, kHitUnidentified = 0x08, kHitIdentifiedBit = 0x10;

has_is_hit_t* hit_cache_of(action_t& action) { return dynamic_cast<has_is_hit_t*>(&action); }

// The cached answer for the unit, or none.
const int32_t* hit_cached(has_is_hit_t* cache, uint32_t id) {
    // A pointer keeps "no answer yet" (null) apart from a stored 0, which means hit.
    if (!cache) return nullptr;
    const auto it = cache->hit_memo.find(id);
    return it == cache->hit_memo.end() ? nullptr : &it->second;
}

int32_t hit_remember(has_is_hit_t* cache, uint32_t id, int32_t answer) {
    // emplace leaves an existing entry alone, so the first answer stands.
    if (cache) cache->hit_memo.emplace(id, answer);
    return answer;
}

// 0 hit, 1 resisted.
int32_t hit_drawn_answer(const action_t& action, float chance) { return chance_draw_hits(action, double{chance}) ? 0 : 1; }

}  // namespace

data::dungeon_body_t* draw_body() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

bool chance_draw_hits(const action_t& action, double chance) {
    // The explicit test is needed: comparisons with a NaN are false, so it would slip past both
    // limits and reach the draw.
    if (std::isnan(chance) || chance >= 1.0) return true;
    if (chance <= 0.0) return false;
    data::dungeon_body_t* body = draw_body();
    // With no dungeon body there is no generator, and the target counts as resisting.
    if (!body) return false;
    const bool copy = action.use && action.use->item_copy;
    return data::roll_chance(body->verdict[copy ? 1 : 0], chance);
}

bool party_wears_cursed_piece() {
    const auto& bag = data::items().value.records;
    return std::any_of(bag.begin(), bag.end(), [](const data::item_t& i) {
        // Both bits must be set: flags 0x01 alone mask to 0x01, not 0x21.
        return (i.flags & (kHitEquipmentBit | kHitCurseBit)) == (kHitEquipmentBit | kHitCurseBit) && i.count_or_owner != 0;
    });
}

bool party_has_item_to_appraise() {
    for (const data::item_t& item : data::items().value.records) {
        if (item.id == 0) return true;
        const uint32_t state = item.flags & kHitStateBits;
        // This bit outranks the other, so 0x10 and 0x18 are both passed over. 0x08 alone is
        // accepted next, and 0 leaves the choice to the item's data record.
        if (state & kHitIdentifiedBit) continue;
        if (state == kHitUnidentified) return true;
        if (!(item.info && (item.info.flags_a() & 0x01))) return true;
    }
    return false;
}

int32_t curse_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record) {
    if (!target.raw) return 1;
    const unit::unit_t& unit = *target;
    if (unit.hp() < 1.0 || unit::has_object_flag(unit.info())) return 1;
    if (rec_i32(record, 32) != 0 && unit.has_passive(kHitCurseProof)) return 1;
    const float chance = rec_f32(record, 52);
    // A NaN chance skips the item test, so such a record hits even when no cursed piece is worn.
    if (!std::isnan(chance) && !party_wears_cursed_piece()) return 1;
    has_is_hit_t* cache = hit_cache_of(action);
    if (const int32_t* answer = hit_cached(cache, unit.id())) return *answer;
    return hit_remember(cache, unit.id(), hit_drawn_answer(action, chance));
}

int32_t appraise_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record) {
    if (!target.raw) return 1;
    const unit::unit_t& unit = *target;
    if (unit.hp() < 1.0 || unit.is_object_like()) return 1;
    const float chance = rec_f32(record, 52);
    if (!std::isnan(chance) && !party_has_item_to_appraise()) return 1;
    has_is_hit_t* cache = hit_cache_of(action);
    if (const int32_t* answer = hit_cached(cache, unit.id())) return *answer;
    return hit_remember(cache, unit.id(), hit_drawn_answer(action, chance));
}

int32_t unequip_resists(action_t& action, actor_state_t& target, const info::skillinf_t& record) {
    if (!target.raw || !target.raw->is_player()) return 1;
    const unit::unit_t& unit = *target;
    const int32_t owner = unit.info_id();
    const int32_t slots = rec_i32(record, 32);
    data::item_list_t& items = data::items_mut();
    // The first selected slot holding a removable piece decides, with one draw for the unit and
    // not one per slot. A mask of 5 looks at slots 0 and 2. If no slot qualifies, the target
    // resists.
    for (int32_t slot = 0; slot < 3; ++slot) {
        if (!((slots >> slot) & 1)) continue;
        const data::item_t* worn = items.equipped_of(owner, slot);
        if (!worn || items.can_unequip(worn) != data::item_result::ok) continue;
        has_is_hit_t* cache = hit_cache_of(action);
        if (const int32_t* answer = hit_cached(cache, unit.id())) return *answer;
        return hit_remember(cache, unit.id(), hit_drawn_answer(action, rec_f32(record, 52)));
    }
    return 1;
}

int32_t valet_item_effect(action_t& action, actor_state_t& target, const info::skillinf_t&) {
    if (!target.raw) return -1;
    const capture_candidate_t candidate = capture_candidate(*target);
    // A refusal is returned unstored. capture_verdict below runs only when the memo holds no
    // answer for this target.
    if (const int32_t refused = capture_refusal(action, target, candidate); refused != 0) return refused;
    has_is_hit_t* cache = hit_cache_of(action);
    const uint32_t id = target->id();
    if (const int32_t* answer = hit_cached(cache, id)) return *answer;
    return hit_remember(cache, id, capture_verdict(action, target, candidate));
}

}  // namespace dunvel::battle::logic
