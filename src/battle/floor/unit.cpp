/*
 * Builds a floor unit from its init record, writes it to a save map, and answers which actions it
 * accepts, how its hit points count and which controller serves it. Controllers may come with the
 * init record; otherwise log(), ai() and pc() make them on first request, so asking can change the
 * unit. The skill and action caches hang on the info record and the form flag, and set_info drops
 * them when either changes.
 */
#include "battle/floor/unit.h"

#include "data/bt_config.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "engine/xorshift.h"
#include "klib/kdl_writer.h"
#include "platform/win32/win32_time.h"

#include <algorithm>

namespace dunvel::battle::unit {

namespace {

uint32_t g_reseed_counter = 0;

void put_key(::kdl::writer_t& map, const char* key) { map.put_string(key); }

}  // namespace

// ---- Mix-ins ----------------------------------------------------------------------

uint32_t reseed_steps(uint32_t counter, uint32_t time_ms) { return (counter + time_ms / 55u) % 13u; }

// With the time fixed at 0 the answer is the counter modulo 13: 0, 1, 2 up to 12, then 0 again.
// The first reseed under a new seed source therefore discards 0 steps.
uint32_t next_reseed_steps() {
    // The counter starts again with each seed source, so a seeded run
    // reseeds alike in any process.
    static uint32_t counted_under = seed_source_epoch();
    if (counted_under != seed_source_epoch()) {
        counted_under = seed_source_epoch();
        g_reseed_counter = 0;
    }
    // No reading of the clock: the milliseconds at a reseed are those the
    // presentation happened to take up to it, so the units' draws (an
    // enemy's wandering) would follow the frame rate and the animations'
    // pace instead of the game. The seed source varies the games.
    return reseed_steps(g_reseed_counter++, 0);
}

void has_seeds_t::reseed() { seed_ptr_->discard(next_reseed_steps()); }

horizontal_t<float> has_area_t::center() const {
    return h_rect_center(h_rect_t<int>{area_.x0, area_.z0, area_.x1, area_.z1});
}

// ---- Construction -------------------------------------------------------------------

unit_t::unit_t(const unit_init_t& init)
    : object_t(init.system, init.id, init.actor_attachment, init.info),
      has_area_t(init.x, init.z, info_size(init.info)),
      has_dir_t(&area_.x0, &area_.z0, init.dir),
      has_seeds_t(init.seeds),
      plain_(init.plain),
      ai_(init.ai),
      pc_(init.pc),
      type_(init.type),
      own_hug_(init.hug),
      general_(init.general) {}

unit_t::~unit_t() = default;

// The area is overwritten in place: has_dir_t was given the addresses of its x0 and z0 at
// construction.
void unit_t::move_to(int32_t x, int32_t z) { area_ = cell_square(x, z, size_); }

// ---- Saving -------------------------------------------------------------------------

void unit_t::save(::kdl::writer_t& map) const {
    object_t::save(map);
    put_key(map, "x");
    map.put_int(area_.x0);
    put_key(map, "z");
    map.put_int(area_.z0);
    put_key(map, "dir");
    map.put_int(dir_);
    put_key(map, "seeds");
    map.put_uint64(seeds().state());
    put_key(map, "type");
    map.put_uint(type_);
    // Tests the pointers directly instead of calling pc() or ai(), which would make a controller
    // just to save it.
    if (pc_) {
        put_key(map, "pc");
        ::kdl::writer_t list = ::kdl::writer_t::open_list(map);
        pc_->save(list);
    }
    if (ai_) {
        put_key(map, "ai");
        ::kdl::writer_t list = ::kdl::writer_t::open_list(map);
        ai_->save(list);
    }
    {
        put_key(map, "general");
        ::kdl::writer_t list = ::kdl::writer_t::open_list(map);
        list.put_int(general_);
    }
    if (own_hug_) {
        const hug_t& h = *own_hug_;
        put_key(map, "hug2");
        ::kdl::writer_t list = ::kdl::writer_t::open_list(map);
        // Nine integers without keys: position alone tells them apart, so their order is part of
        // the saved form.
        for (const int32_t v : {h.held.id, h.grabber.id, h.dir, h.rect.x0, h.rect.z0, h.rect.x1, h.rect.z1, h.point_x,
                                h.point_z})
            list.put_int(v);
    }
}

// ---- Interactions and hit points --------------------------------------------------------

std::vector<interaction_t> unit_t::interactions(int32_t action_type, int32_t argument) const {
    if (!accepts_action(action_type)) return {};
    return object_t::interactions(action_type, argument);
}

void unit_t::append_interaction(std::vector<interaction_t>& list, int32_t action_type) const {
    if (accepts_action(action_type)) object_t::append_interaction(list, action_type);
}

// Types 16 and 17 skip the alive test, so a dead unit can accept them. A living unit takes 22
// whatever its kind; the kind id 0x24000005 refuses every other type.
bool unit_t::accepts_action(int32_t action_type) const {
    if (action_type != 16 && action_type != 17) {
        if (!alive()) return false;
        if (action_type == 22) return true;
    }
    return !kind_has_id(0x24000005);
}

int32_t unit_t::info_word() const { return unit::info_word(info()); }

// HP below 1 counts as none: 0.6 HP gives 0 for any x. Otherwise only the upper end is limited, so
// x 50 at 30 HP gives 30.
double unit_t::clamp_to_hp(double x) const {
    const double v = hp();
    return v >= 1.0 ? std::min(x, v) : 0.0;
}

double unit_t::effective_hp() const {
    const double v = hp();
    return v >= 1.0 ? std::min(v, max_hp()) : 0.0;
}

bool unit_t::in_pinch() const {
    if (!alive()) return true;
    // The floor of 1 keeps the division below defined when the maximum is 0. At the default 0.2,
    // 10 HP of 50 is a pinch and 11 is not.
    const double m = std::max(1.0, max_hp());
    return btConfig::get_double(26, 0.2) >= clamp_to_hp(m) / m;
}

// ---- Form, caches and controllers --------------------------------------------------------

bool unit_t::set_info(info::unitinf_t info, bool, bool form_flag) {
    bool changed = false;
    if (info.data() != this->info().data()) {
        replace_info(info);
        changed = true;
    }
    const uint8_t flag = form_flag ? 1 : 0;
    if (flag != form_flag_) {
        form_flag_ = flag;
        changed = true;
    }
    // Setting the same record and flag again keeps the caches and answers false.
    if (changed) invalidate_caches();
    return changed;
}

void unit_t::invalidate_caches() {
    skill_cache_first_.list.reset();
    skill_cache_second_.list.reset();
    basic_action_.reset();
    append_.reset();
}

// An odd side byte picks the pc controller before anything else. Otherwise an existing ai
// controller wins over the plain one, so once ai() has made one, later calls answer a different
// object than before.
logic::log_t& unit_t::log() {
    if (side_byte() & 1) return pc();
    if (ai_) return *ai_;
    if (!plain_) plain_ = std::make_shared<logic::log_t>();
    return *plain_;
}

logic::ai_t& unit_t::ai() {
    if (!ai_) ai_ = std::make_shared<logic::ai_t>(*this);
    return *ai_;
}

logic::pc_t& unit_t::pc() {
    if (!pc_) pc_ = std::make_shared<logic::pc_t>();
    return *pc_;
}

// The stored rest lasts only while passive 28 is held; without it the value is cleared here,
// before it is read.
int32_t unit_t::keep_latch() {
    logic::log_t& controller = log();
    if (controller.rest != 0 && !has_passive(info::passive{28})) controller.rest = 0;
    return controller.rest;
}

// A true answer leaves quick_phase set; here only the lack of passive 27 clears it.
bool unit_t::take_repeat() {
    logic::pc_t& controller = pc();
    if (controller.quick_phase && !has_passive(info::passive{27})) controller.quick_phase = false;
    return controller.quick_phase;
}

// ---- Helpers ----------------------------------------------------------------------------

int32_t take_whole_units(int32_t& amount) {
    const int64_t b = btConfig::get_int(109, 10000);
    // A unit size below 1 has no whole units (and must not divide).
    if (b < 1) return 0;
    // Widened to 64 bits so that negating the lowest int32_t cannot overflow.
    const int64_t a = amount;
    const int64_t magnitude = a < 0 ? -a : a;
    if (magnitude < b) return 0;
    const int64_t sign = a < 0 ? -1 : 1;
    // The remainder keeps the sign of the amount: with a unit of 10000, -25000 leaves -5000 and
    // answers -2, while 9999 has already returned 0 untouched.
    amount = static_cast<int32_t>(sign * (magnitude % b));
    return static_cast<int32_t>(sign * (magnitude / b));
}

btText::message_t& tagged_unit_name(btText::message_t& message, const unit_t& unit) {
    const char16_t* colour = u"[]";
    // The side byte is tested first, so a unit with both bytes set gets the leader colour.
    if (unit.side_byte() != 0)
        colour = btText::kColourLeader;
    else if (unit.enemy_byte() != 0)
        colour = btText::kColourUnit;
    return btText::fill_tag_colored(message, btText::kTagUnit, unit.name(), colour);
}

}  // namespace dunvel::battle::unit
