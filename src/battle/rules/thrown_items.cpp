/*
 * Works out what a use does to the map view, to item knowledge and to an item thrown from the
 * floor. One part gathers the cells the player's use crossed, marks the used item as known and
 * logs the held item's line. The other settles where a thrown item ends, changes the floor's
 * object list at once and queues a flight that later shows the same result on screen. Both find
 * the thrown object by matching the use's item with the objects on the floor.
 */
#include "battle/rules/thrown_items.h"

#include "battle/exec/command_rules.h"
#include "battle/exec/rule_executor.h"
#include "battle/system/system_floor.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_faces.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/rule_record.h"
#include "battle/step/step_orders.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "data/run_records.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kBrokenText = 0xF6;
constexpr int32_t kBreakableGroup = 0x21000061;

// Reads the action without a null check, so the caller must have tested it.
bool goes_ahead(const exec_context_t& ctx) { return ctx.forced || !ctx.act->subjects.empty(); }

void push_cell(std::vector<int32_t>& out, int32_t x, int32_t z, int32_t width, int32_t height) {
    // Both axes are checked, since x alone past the edge would land in the next row: at width 10,
    // cell (3,2) is 23, but (10,0) would become 10, which is cell (0,1).
    if (x >= 0 && z >= 0 && x < width && z < height) out.push_back(x + z * width);
}

}  // namespace

void item_flight_so::body(screen_actors_i& ui, const push_target_t& lane) {
    if (!lane) return;
    auto after = lane->push(ui.fly(object_id, x, z, seconds));
    // Any end other than 0 means the item is gone from the floor, so its figure is erased through
    // the lane the flight returns, once it has flown.
    if (end_kind != 0 && after) (void)after->push(ui.erase_actor(object_id));
}

// A straight use beyond the neighbouring cell yields its whole path plus the aim area; anything
// else yields just the aim cells. The result is sorted, without repeats and within the map.
std::vector<int32_t> radar_cells(const unit::rect_t& actor, const unit::rect_t& aim,
                                 const std::vector<horizontal_t<int32_t>>& aim_cells, bool straight_kind,
                                 int32_t width, int32_t height) {
    std::vector<int32_t> out;
    const int32_t dx = aim.x0 - actor.x0, dz = aim.z0 - actor.z0;
    const bool far = std::max(std::abs(dx), std::abs(dz)) > 1;
    if (straight_kind && far) {
        // The exact walk needs one cell at both ends and a row, column or true diagonal between
        // them; otherwise no single run of cells joins the two.
        const bool single = aim.x1 - aim.x0 == 1 && aim.z1 - aim.z0 == 1 && aim_cells.size() <= 1;
        const bool one_cell_actor = actor.x1 - actor.x0 == 1 && actor.z1 - actor.z0 == 1;
        const bool on_line = dx == 0 || dz == 0 || std::abs(dx) == std::abs(dz);
        if (single && one_cell_actor && on_line) {
            const int32_t sx = (dx > 0) - (dx < 0), sz = (dz > 0) - (dz < 0);
            const int32_t steps = std::max(std::abs(dx), std::abs(dz));
            // Starts at 1, so the actor's own cell is left out: from (2,2) to (5,5) the steps are
            // (3,3), (4,4) and (5,5).
            for (int32_t i = 1; i <= steps; ++i) push_cell(out, actor.x0 + sx * i, actor.z0 + sz * i, width, height);
        } else {
            const double cx = (actor.x0 + actor.x1) * 0.5, cz = (actor.z0 + actor.z1) * 0.5;
            for (const horizontal_t<int32_t>& cell : aim_cells) {
                const double tx = cell.x + 0.5, tz = cell.y + 0.5;
                const double length = std::hypot(tx - cx, tz - cz);
                // Other lines are sampled every quarter cell from the actor's centre to each aim
                // cell. From (2.5,2.5) to cell (5,3) the length is about 3.16, giving 12 intervals
                // and 13 points, the last 3.0 along the line.
                const int32_t samples = static_cast<int32_t>(std::floor(length / 0.25));
                for (int32_t i = 0; i <= samples; ++i) {
                    // An aim cell centred on the actor has length 0; the test avoids dividing by
                    // it and samples the centre once.
                    const double t = length > 0.0 ? i * 0.25 / length : 0.0;
                    push_cell(out, static_cast<int32_t>(std::floor(cx + (tx - cx) * t)),
                              static_cast<int32_t>(std::floor(cz + (tz - cz) * t)), width, height);
                }
            }
        }
        // The aim area is added outright, as the samples can stop up to a quarter cell short and
        // the aim cells need not cover it.
        for (int32_t z = aim.z0; z < aim.z1; ++z)
            for (int32_t x = aim.x0; x < aim.x1; ++x) push_cell(out, x, z, width, height);
    } else {
        for (const horizontal_t<int32_t>& cell : aim_cells) push_cell(out, cell.x, cell.y, width, height);
    }
    // Lines to neighbouring aim cells share cells near the actor, and unique only removes
    // neighbours, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

double flight_time(double dx, double dy, int32_t range, float first_float) {
    // A range of 0 or less would make the division meaningless, so the flight takes the full
    // second, as it does when the record's float is 0.01 or less.
    if (range <= 0 || !(first_float > 0.01f)) return 1.0;
    // The longer axis as a share of the range, capped at one second: 2 by 1 cells at range 5 takes
    // 0.4.
    return std::min(1.0, std::max(std::abs(dx), std::abs(dy)) / range);
}

std::shared_ptr<unit::litem_t> held_floor_item(const exec_context_t& ctx) {
    if (!ctx.use || !ctx.actor_unit) return nullptr;
    const std::shared_ptr<data::item_t> item = ctx.use->item_object.lock();
    system_t* system = ctx.actor_unit->system();
    if (!item || !system) return nullptr;
    for (const auto& entry : lowers_of(*system).entries()) {
        // Compares addresses, not item ids, so another item of the same kind on the floor is never
        // mistaken for the thrown one. The result shares ownership with the floor's list.
        auto held = std::dynamic_pointer_cast<unit::litem_t>(entry.object);
        if (held && &held->item == item.get()) return held;
    }
    return nullptr;
}

bool make_item_known(int32_t item_id) {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (!body || item_id == 0) return false;
    data::item_knowledge_t& known = body->knowledge_map()[item_id];
    // A state of 2 or more is left as it is and the stored blob stays valid; true is returned only
    // when this call raised the state.
    if (known.state >= 2) return false;
    record.blob_valid = 0;
    known.state = 2;
    return true;
}

void player_view_rules(exec_context_t& ctx) {
    if (!ctx.act || !ctx.use || !ctx.actor_unit) return;
    act::action_t& act = *ctx.act;
    const use_t& use = *ctx.use;
    unit::unit_t& actor = *ctx.actor_unit;
    system_t* system = actor.system();
    const bool common = use.skill.action_kind() == 1;
    const std::shared_ptr<unit::litem_t> held = common ? held_floor_item(ctx) : nullptr;

    // 1. The cells the player's use crossed.
    if (ctx.is_player && goes_ahead(ctx) && (rec_u8(ctx.effective, 86) & 0x10) && !act.aim_cells.empty() &&
        !(held && (act.subjects.empty() || ctx.tested == 1)) && system && floor_map_of(*system) && floor_map_of(*system)->map) {
        // A thrown floor item reaches this point only if the action has subjects and the test
        // result is not 1; other uses need just an aim cell and a use that goes ahead.
        const stratum::implement_t& map = *floor_map_of(*system)->map;
        const bool straight = ctx.effective.action_kind() == 2 && (rec_u8(ctx.effective, 34) & 0x40);
        std::vector<int32_t> cells =
            radar_cells(actor.cell_area(), act.target_area, act.aim_cells, straight,
                        static_cast<int32_t>(map.width()), static_cast<int32_t>(map.height()));
        if (!cells.empty()) {
            // The floor's objects are marked as touched before the cells go into the action, and
            // only if at least one lies on the map.
            lowers_of(*system).touch();
            (void)push_touch_radar_so(act, std::move(cells));
        }
    }

    // 2. Item knowledge.
    if (ctx.is_player && use.item_id != 0 && ((ctx.forced && !common) || !act.subjects.empty()))
        if (make_item_known(use.item_id)) ctx.ids.insert(use.item_id);
    // Comes after the knowledge step so that an id that has just become known is included. For a
    // common skill, being forced is not enough for that; it needs a subject. The call itself is
    // made for every use, not just the player's.
    forward_pair(system, &act, ctx.ids);

    // 3. The held item's own line.
    const int32_t message = rec_i32(use.skill, 0x24);
    // The line belongs to the use's own record, and message id 0 means it has none.
    if (held && message != 0) {
        btText::message_t m;
        btText::begin_message(m, message, 0);
        data::item_display_name(m, held->item);
        unit::tagged_unit_name(m, actor);
        const string_t text = btText::narrow_text(m);
        if (!text.empty()) (void)act.push_show_log3(text);
    }
}

// Settles the landing cell and the kind of end first, as the flight time, the floor change and the
// erase all depend on them.
void throw_held_item_rules(exec_context_t& ctx) {
    if (!ctx.act || !ctx.use || !ctx.actor_unit || ctx.use->skill.action_kind() != 1) return;
    const std::shared_ptr<unit::litem_t> item = held_floor_item(ctx);
    if (!item) return;
    act::action_t& act = *ctx.act;
    const use_t& use = *ctx.use;
    unit::unit_t& actor = *ctx.actor_unit;
    system_t* system = actor.system();
    const horizontal_t<float> from = actor.center();
    const unit::rect_t& area = actor.cell_area();
    const horizontal_t<int> end = nearest_aim_cell(act, {area.x0, area.z0}, from);

    auto flight = std::make_unique<item_flight_so>();
    flight->object_id = item->id();
    flight->first = rec_f32(use.skill, 0x34);
    flight->second = rec_f32(use.skill, 0x38);
    flight->passive128 = actor.has_passive(info::passive{128});

    // An item without an info record is placed as kind 6.
    const int32_t kind = item->info() ? item->info().type() : 6;
    const auto accepts = [&](horizontal_t<int> cell) {
        return can_place(system, cell, item->info_id(), 1, kind, false, item->id());
    };
    // The end kinds: 0 the item lies on its cell, 1 it is spent on a target, 2 no cell can take
    // it, 3 it breaks on landing. Only 0 keeps it on the floor.
    int32_t end_kind = 0;
    horizontal_t<int> cell = end;
    if (!act.subjects.empty() && ctx.tested == 2) {
        end_kind = 1;
    } else {
        std::optional<horizontal_t<int>> landing;
        // An item already lying on the end cell stays there if the cell accepts it, without
        // searching for a free one.
        if (item->x == end.x && item->z == end.y && accepts(end)) landing = end;
        if (!landing) {
            placement_request_t request;
            request.kind = kind;
            request.mover_id = item->info_id();
            request.system = system;
            if (const std::optional<cell_t> free = find_free_cell({end.x, end.y}, actor.dir(), request))
                landing = horizontal_t<int>{free->x, free->y};
        }
        // The search can come back empty although the end cell itself would do, so that cell gets
        // a last try before the item counts as lost.
        if (!landing && accepts(end)) landing = end;
        if (!landing) {
            // The cell stays at the aim cell, so the item is still seen flying there before it
            // disappears.
            end_kind = 2;
        } else {
            cell = *landing;
            const info::unitinf_t& info = item->item.info;
            const bool breakable = info && info.type() >= 6 && info.type() <= 10 && info.group() == kBreakableGroup;
            // The roll is made only for breakable items, because the left side is tested first;
            // other landings use up no roll.
            if (breakable && roll_landing_count(1) != 0) end_kind = 3;
        }
    }
    const int32_t range = rec_i32(use.skill, 0x20);
    flight->x = cell.x;
    flight->z = cell.y;
    // Measured from the actor's centre to the middle of the cell, hence the half: from (2.5,2.5)
    // to cell (6,2) is 4 by 0, which at range 10 gives 0.4 seconds.
    flight->seconds = flight_time(cell.x + 0.5 - from.x, cell.y + 0.5 - from.y, range, flight->first);
    flight->end_kind = end_kind;
    if (end_kind == 0) {
        // The floor holds the new position right away, while the flight only shows the way there.
        item->x = cell.x;
        item->z = cell.y;
        if (system) lowers_of(*system).touch();
    } else {
        if (end_kind == 3) {
            btText::message_t m;
            btText::begin_message(m, kBrokenText, 0);
            data::item_display_name(m, item->item);
            const string_t text = btText::narrow_text(m);
            if (!text.empty()) (void)act.push_show_log3(text);
        }
        // The local pointer keeps the object alive after its removal, and the flight carries just
        // the id, so the later erase does not need the floor's entry.
        if (system) (void)lowers_of(*system).remove_object(item->id());
    }
    // The flight goes in last and complete, as ownership passes to the action here; the broken
    // line has already been logged by then.
    act.add_suborder(std::move(flight));
}

}  // namespace dunvel::battle::logic
