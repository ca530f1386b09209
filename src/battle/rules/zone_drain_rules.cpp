/*
 * Carries out three rule actions on the data of the running command. Laying the zone depends on
 * one search over the actor's cells, which serves both the hit test and the log line that names
 * the obstacle. The step request only sets a mark on the actor. The drain works in two stages:
 * each apply heals the actor and adds to a running sum, and the later after_compute logs that sum
 * and clears it, so it has to come after the applies it reports.
 */
#include "battle/rules/zone_drain_rules.h"

#include "battle/rules/action_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/trap_layers.h"
#include "data/bt_message.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kZoneText = 95, kZoneBlockedText = 94, kDrainText = 16;
constexpr int32_t kDamageTaken = INT32_MIN;

// Widens char by char without decoding, so it suits plain ASCII such as the colour tags.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The name colour of a floor object in the zone's log line.
std::string object_colour(const unit::lower_t& object, const std::string& second_tag) {
    // The type 4 check comes before the one on the id's top byte, so such an object gets
    // second_tag whatever its id. An id of 0x03000012 has top byte 3 and gives the second colour;
    // a byte outside 1 to 8 leaves the name without a tag.
    const info::unitinf_t& info = object.info();
    const uint32_t type_byte = static_cast<uint32_t>(object.info_id()) >> 24;
    if (info && info.type() == 4 && info.price_or_classes() == 5) return second_tag;
    if (type_byte == 1) return "[40ff40]";
    if (type_byte >= 2 && type_byte <= 8) return "[ffff40]";
    return {};
}

}  // namespace

// ---- Zone --------------------------------------------------------------------------------

std::shared_ptr<unit::lower_t> add_zone_t::blocking_object() const {
    if (!system || !actor || !actor->raw) return nullptr;
    std::shared_ptr<unit::lower_t> found;
    // The predicate is built over found and fills it; the loop stops at the first object it
    // accepts. With none accepted, found stays null and the cells count as free.
    const first_non_special_object first{found};
    for (const auto& object : lowers_of(*system).objects_in_rect(actor->raw->cell_area()))
        if (object && first(*object)) break;
    return found;
}

// The first question about a unit enters it in hit_memo with 0 and answers true; later ones stay
// true while the stored number is 0. A blocked actor is turned away before the memo is touched.
bool add_zone_t::is_hit(actor_state_t& target) {
    if (blocking_object()) return false;
    if (!target.raw) return true;
    const auto [it, fresh] = hit_memo.try_emplace(target.raw->id(), 0);
    return fresh || it->second == 0;
}

bool add_zone_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level >= 2 && system && act && is_hit(target)) {
        const info::unitinf_t zone = info::find_unitinf(rec_i32(record, 32));
        if (zone) {
            const unit::rect_t a = actor->raw->cell_area();
            // The int only serves as a shared token that ties the spawned object to the discard
            // suborder below.
            const std::shared_ptr<void> group = std::make_shared<int32_t>(0);
            const lower_spawn_t made =
                played_floor_of(*system).add_lower_object(zone, horizontal_t<int>{a.x0, a.z0}, 0, 0, group, 0);
            // The suborder gets an aliasing pointer: it shares ownership of the token but points
            // at null, so it keeps the token alive without naming an object.
            if (made.object) {
                (void)act->push_suborder(act::make_discard_object3(std::shared_ptr<unit::object_t>(group, nullptr)));
                btText::message_t m;
                btText::begin_message(m, kZoneText, 0);
                unit::tagged_unit_name(m, *actor->raw);
                btText::fill_col(m, wide(zone_tag).c_str());
                (void)act->push_show_log4(btText::narrow_text(m));
                return true;
            }
        }
    }
    // Also reached when the level was below 2 or nothing was spawned, so the obstacle is looked up
    // again and the line appears only if there is one. A level 1 result on blocked cells still
    // logs it.
    if (act)
        if (const std::shared_ptr<unit::lower_t> object = blocking_object()) {
            const std::string name = object_colour(*object, actor_tag) + object->name().str();
            btText::message_t m;
            btText::begin_message(m, kZoneBlockedText, 0);
            btText::fill_tag_colored(m, btText::kTagStr, string_t(name), nullptr);
            btText::fill_col(m, wide(zone_tag).c_str());
            (void)act->push_show_log4(btText::narrow_text(m));
        }
    return false;
}

// ---- Step request ------------------------------------------------------------------------

bool req_step_t::apply(act::subject_t& subject, actor_state_t&) {
    // Taken money counts like a stolen item. The mark is set to 1, not added to, so several
    // targets still ask for a single step.
    if ((subject.item_stolen || subject.money_taken) && system && actor && !party_of(*system).has_living_party_unit())
        actor->step_request = 1;
    return true;
}

// ---- Drain -------------------------------------------------------------------------------

int32_t logged_amount(double total) {
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. 12.9 gives 12, 3e9 gives 2147483647, and NaN or a negative total gives 0.
    if (std::isnan(total) || total <= 0.0) return 0;
    if (total >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(total);
}

bool absorb_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!target.raw || !actor || !actor->raw) return false;
    const info::unitinf_t& info = target.raw->info();
    if (info && (info.flags_c() & 0x02) != 0) return false;
    const int32_t p0 = rec_i32(record, 32), p1 = rec_i32(record, 36);
    const bool hit_ok = (p0 & 0x02) != 0 || subject.level >= 2;
    // Alive means at least 1 HP, so a target left with 0.5 counts as fallen.
    const bool alive_ok = (p0 & 0x01) != 0 || target.raw->hp() >= 1.0;
    if (!hit_ok || !alive_ok) return false;
    const double factor = rec_f32(record, 52);
    double amount;
    if (p1 == kDamageTaken) {
        // Written as a negated comparison so that NaN is turned away too. This branch uses the
        // factor alone; the addend applies only to the rule parameter below.
        if (!(target.damage_taken > 0.0)) return false;
        amount = factor * target.damage_taken;
    } else {
        amount = factor * rule_param(target, target, p1, 0.0) + rec_f32(record, 56);
    }
    // Rounds down first, then lifts to 1: factor 0.25 on 30 damage gives 7.5 and heals 7, on 3
    // damage it gives 0.75 and heals 1.
    amount = std::max(1.0, std::floor(amount));
    if (std::isnan(amount)) amount = 1.0;
    // Must be read before apply_hp, since the report needs the HP on both sides of the change.
    const double before = actor->hp_figure_clamped();
    actor->apply_hp(before + amount);
    if (act) add_hp_ex(act->user, amount, before, actor->raw->hp(), actor->hp_cap, actor->raw->in_pinch());
    // Sums the computed amounts, not the HP difference, so the logged total follows the drain even
    // where the HP figure rose by less.
    absorbed += amount;
    return true;
}

void absorb_t::after_compute(exec_locals_t&, int32_t) {
    if (!(absorbed > 0.0)) return;
    if (act && (act->flags & 0x01) != 0 && actor && actor->raw) {
        btText::message_t m;
        btText::begin_message(m, kDrainText, 0);
        unit::tagged_unit_name(m, *actor->raw);
        btText::fill_num(m, logged_amount(absorbed));
        btText::fill_col(m, u"[]");
        (void)act->push_show_log3(btText::narrow_text(m));
    }
    // Cleared even when the act's flag kept the line quiet, so the next total starts from nothing.
    absorbed = 0.0;
}

}  // namespace dunvel::battle::logic
