/*
 * Builds the record a battle unit is constructed from, either from spawn values or from a saved
 * map, and turns a saved unit back into a live one. restore_unit reads the type word, picks the
 * maker for that kind, has read_unit_init fill the record and passes both record and map to the
 * maker. Each record takes a new object id from the shared counter, so a saved grab link still
 * carries old ids until relink_hug translates them.
 */
#include "battle/floor/unit_init.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "engine/hook_slot.h"
#include "klib/kdl_node.h"

#include <bit>

namespace dunvel::battle::unit {

namespace {

// One slot per unit_kind_t, in its order.
// Each kind's own maker unless a test puts another in.
dunvel::hook_slot<unit_maker_fn> g_makers[3] = {
    dunvel::hook_slot<unit_maker_fn>{"battle/floor/unit_init.unit_maker[player]", &make_player_unit},
    dunvel::hook_slot<unit_maker_fn>{"battle/floor/unit_init.unit_maker[valet]", &make_valet_unit},
    dunvel::hook_slot<unit_maker_fn>{"battle/floor/unit_init.unit_maker[enemy]", &make_enemy_unit}};

const ::kdl::node_t* find(const ::kdl::node_t& map, const char* key) {
    return ::kdl::map_find(map, string_t(key));
}

// A list that is too short and an element that is no integer both end in the fallback, so a
// damaged entry costs one value and not the whole list.
int32_t element_or(const ::kdl::node_t::list_t& list, size_t i, int32_t fallback) {
    return i < list.size() ? list[i].int_or(fallback) : fallback;
}

}  // namespace

Xorshift::xorshift_t<64> unit_seeds(const std::array<uint32_t, 4>& block, uint32_t id) {
    // Spreads ids over the block by picking and rotating two words. Id 0x20000001 gives q =
    // 76695844, so high is block[0] rotated by 4 and low is block[1] rotated by 17. Ids with the
    // same q share high and differ through low.
    const uint32_t q = id / 7u;
    const uint32_t high = std::rotl(block[q % 4u], static_cast<int>(q % 32u));
    const uint32_t low = std::rotl(block[id % 4u], static_cast<int>(id % 31u));
    // Rotation never turns a nonzero word into 0, so this happens exactly when both picked words
    // are 0, even if the rest of the block is not. A xorshift state of 0 would yield 0 for ever.
    if (high == 0 && low == 0) return Xorshift::xorshift_t<64>(uint64_t{kDefaultSeedHigh} << 32 | kDefaultSeedLow);
    return Xorshift::xorshift_t<64>(uint64_t{high} << 32 | low);
}

unit_init_t make_unit_init(system_t* system, uint32_t& counter, info::unitinf_t info, int32_t x, int32_t z, int32_t dir,
                           uint32_t type, const std::array<uint32_t, 4>& seed_block, const unit_t* source) {
    unit_init_t init;
    init.system = system;
    // Must precede the seeds, which are derived from this id.
    init.id = take_object_id(counter);
    init.info = info;
    init.x = x;
    init.z = z;
    init.dir = dir;
    init.type = type;
    init.seeds = unit_seeds(seed_block, init.id);
    if (source) {
        init.plain = source->plain_controller();
        init.ai = source->ai_controller();
        init.pc = source->player_controller();
        init.actor_attachment = source->actor_attachment();
        init.general = source->general();
        // Shares the source's link object instead of copying it, and its grabber entry is left
        // unchanged here.
        init.hug = source->own_hug();
    }
    return init;
}

unit_init_t read_unit_init(system_t* system, uint32_t& counter, info::unitinf_t info, const ::kdl::node_t& saved,
                           uint32_t type) {
    unit_init_t init;
    init.system = system;
    init.id = take_object_id(counter);
    init.info = info;
    init.type = type;
    init.x = ::kdl::map_int_or(saved, string_t("x"), 0);
    init.z = ::kdl::map_int_or(saved, string_t("z"), 0);
    init.dir = ::kdl::map_int_or(saved, string_t("dir"), 4);

    // A saved unit without seeds gets a state that is not all zeros.
    uint64_t seeds = uint64_t{kDefaultSeedHigh} << 32;
    // The state may be stored as an unsigned or a signed number; a negative one keeps its bit
    // pattern, so -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (const ::kdl::node_t* node = find(saved, "seeds")) {
        if (const auto [value, ok] = node->as_uint64(); ok)
            seeds = value;
        else if (const auto [signed_value, signed_ok] = node->as_int64(); signed_ok)
            seeds = static_cast<uint64_t>(signed_value);
    }
    init.seeds = Xorshift::xorshift_t<64>(seeds);

    const logic::restored_controllers_t controllers = logic::restore_controller(find(saved, "pc"), find(saved, "ai"));
    init.pc = controllers.pc;
    init.ai = controllers.ai;

    if (const ::kdl::node_t* general = find(saved, "general"); general && general->list())
        init.general = element_or(*general->list(), 0, 0);

    // The list order is held id, grabber id, direction, four rect corners, then the point. Only
    // ids are known here, so both unit references stay empty until relink_hug.
    if (const ::kdl::node_t* node = find(saved, "hug2"); node && node->list()) {
        const ::kdl::node_t::list_t& v = *node->list();
        auto hug = std::make_shared<hug_t>();
        hug->held.id = element_or(v, 0, 0);
        hug->grabber.id = element_or(v, 1, 0);
        hug->dir = element_or(v, 2, -1);
        hug->rect = {element_or(v, 3, -1), element_or(v, 4, -1), element_or(v, 5, -2), element_or(v, 6, -2)};
        hug->point_x = element_or(v, 7, -1);
        hug->point_z = element_or(v, 8, -1);
        init.hug = std::move(hug);
    }
    return init;
}

std::shared_ptr<unit_t> restore_unit(system_t* system, uint32_t& counter, info::unitinf_t info,
                                     const ::kdl::node_t& saved) {
    const uint32_t type = static_cast<uint32_t>(::kdl::map_int_or(saved, string_t("type"), 0));
    unit_kind_t kind = unit_kind_t::enemy;
    // Bit 0 wins over the other side bits, and bits above the low byte do not count: 0x03 is a
    // player, 0x06 a valet, 0x0100 an enemy, as is a missing type.
    if (type & 1u)
        kind = unit_kind_t::player;
    else if (type & 0xFEu)
        kind = unit_kind_t::valet;
    const unit_maker_fn maker = g_makers[static_cast<int>(kind)].get();
    // Tested before the record is read, so that a kind without a maker uses up no object id.
    if (!maker) return nullptr;
    unit_init_t init = read_unit_init(system, counter, info, saved, type);
    return maker(init, saved);
}

unit_maker_fn set_unit_maker(unit_kind_t kind, unit_maker_fn maker) {
    // The enum value is the array index, so a new kind needs its own slot in g_makers at the same
    // position.
    return g_makers[static_cast<int>(kind)].set(maker);
}

}  // namespace dunvel::battle::unit
