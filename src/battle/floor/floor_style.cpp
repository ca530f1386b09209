/*
 * Decides whether a floor gets a special style and packs the answer into one word.
 * draw_floor_style supplies the field record and the dice, floor_style_draw applies the exclusions
 * and tries kind 2 before kind 1, and try_kind settles each attempt.
 */
#include "battle/floor/floor_style.h"

#include "battle/floor/floor_setup.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/xorshift.h"

namespace dunvel::battle {

namespace {

constexpr int variable_seen_kinds = 36;
constexpr uint16_t floor_rest = 2;
constexpr uint16_t floor_boss = 3;

bool try_kind(uint32_t& word, uint32_t kind, float chance, const floor_record_t& floor, style_dice_i& dice) {
    if (!(chance > 0.0f)) return false;
    const uint32_t seen = static_cast<uint32_t>(data::ivalue(variable_seen_kinds));
    // A kind not yet seen is taken without a draw. With variable 36 at 0, kind 2 sets it to 4 and
    // makes the word 0x102.
    if ((seen & (1u << kind)) == 0) {
        data::set_ivalue(variable_seen_kinds, static_cast<int32_t>(seen | (1u << kind)));
        word |= 0x100u;
        word = (word & ~0xFFu) | kind;
        return true;
    }
    const bool boss = (floor.floor_type & 0xFFu) == floor_boss;
    // The order spares the generator: a boss floor or a chance of 1.0 is settled before a draw is
    // made.
    if (boss || chance >= 1.0f || static_cast<double>(chance) > dice.draw_uniform()) {
        word = (word & ~0xFFu) | kind;
        return true;
    }
    return false;
}

class record_dice_t final : public style_dice_i {
public:
    double draw_uniform() override {
        data::dungeon_data_t& record = data::dungeon_data();
        record.mark_changed();
        data::dungeon_body_t* body = record.parsed();
        // Without a run record no chance below 1.0 comes up.
        return body ? uniform_canonical(body->uniform) : 1.0;
    }
};

}  // namespace

uint32_t floor_style_draw(const floor_record_t& floor, const stratum::fieldinf_t* field, style_dice_i& dice) {
    uint32_t word = 0;
    if ((floor.floor_type & 0xFFu) == floor_rest || floor.dungeon_mode == 3 || !floor.floor_info) return 0;
    if (!field) return 0;
    if (field->flags_a & 0x08u) word |= 0x200u;
    if (floor.floor_info.name_flags() & 0x04u) return word;
    // Success ends the attempt, so kind 1 is neither drawn nor marked as seen.
    if (try_kind(word, 2, field->style2_chance, floor, dice)) return word | 0x400u;
    if (try_kind(word, 1, field->style1_chance, floor, dice)) word |= 0x200u;
    return word;
}

uint32_t draw_floor_style(const floor_record_t& floor) {
    const terrain_info_t terrain = terrain_info(floor.serial);
    record_dice_t dice;
    return floor_style_draw(floor, terrain.valid ? &terrain.record : nullptr, dice);
}

}  // namespace dunvel::battle
