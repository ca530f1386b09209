/*
 * Implements the enemy kind of unit: its record of level, hit points, conditions, carried items
 * and amount, and that record's encoded form in saves. A new enemy fills a default record and may
 * be given an item; a restored one decodes its record from the bytes that make_enemy_unit takes
 * out of the saved map. The holder keeps record and bytes side by side, and bytes_valid tells
 * whether the bytes still match. Every change to the record must therefore clear bytes_valid, or
 * save would write the old bytes again. Level and form changes also drop the cached passives and
 * range.
 */
#include "battle/floor/enemy_unit.h"
#include "battle/floor/unit_controllers.h"

#include "battle/system/system_floor.h"
#include "battle/floor/battle_seed.h"
#include "battle/floor/floor_items.h"
#include "data/bt_config.h"
#include "data/random_helpers.h"
#include "data/unit_params.h"
#include "engine/hook_slot.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <climits>

namespace dunvel::battle {

namespace {
// Goes through a slot so that the pick can be replaced; pick_enemy_item is the default.
dunvel::hook_slot<enemy_item_pick_fn> g_item_pick{"battle/floor/enemy_unit.enemy_item_pick", &pick_enemy_item};
}

enemy_item_pick_fn set_enemy_item_pick(enemy_item_pick_fn pick) { return g_item_pick.set(pick); }

}  // namespace dunvel::battle

namespace dunvel::battle::unit {

namespace {

constexpr uint32_t kStillCondition = 0x24000019;
constexpr int32_t kLevelCap = 32767;
// Action kind whose parameters give an enemy its amount while the record holds none of its own.
constexpr int32_t kAmountSkillKind = 62;

level_result_t to_result(const info::level_result_t& r) {
    return {static_cast<int32_t>(r.kind), r.before, r.after};
}

// Equipment is carried unowned.
data::item_t carried_form(data::item_t item) {
    if (item.is_equipment()) item.count_or_owner = 0;
    return item;
}

}  // namespace

// ---- The record and its bytes ----------------------------------------------------------

enemy_record_t enemy_record_t::make_default() {
    enemy_record_t record;
    record.levels.set_level(1, kLevelCap, 0);
    return record;
}

// Writes a bare list in which position is meaning: decode_enemy_record reads the same entries by
// index, so a new entry belongs at the end and none may be dropped.
std::vector<uint8_t> encode_enemy_record(const enemy_record_t& record) {
    ::kdl::writer_t doc = ::kdl::writer_t::new_list_document();
    data::write_condition_table(doc, record.conditions);
    doc.put_int(record.levels.level);
    doc.put_int(record.levels.best_level);
    doc.put_f64(record.hp);
    // Holds place 4, which the decoder still reads as an item id for shorter lists; without it,
    // every later entry would shift by one.
    doc.put_int(0);
    doc.put_int(record.transformed_id);
    // Three shapes: nil for no items, the item itself for one, a list of items for more. The
    // decoder tells the last two apart by whether the first element is itself a list.
    if (record.carried.empty()) {
        doc.put_nil();
    } else if (record.carried.size() == 1) {
        record.carried.front().write(doc);
    } else {
        ::kdl::writer_t list = ::kdl::writer_t::open_list(doc);
        for (const data::item_t& item : record.carried) item.write(list);
    }
    doc.put_int(record.base_level);
    // Nil keeps "no amount of its own" apart from an amount of 0, which carried_amount treats
    // differently.
    if (record.has_amount)
        doc.put_int(record.amount);
    else
        doc.put_nil();
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}

// Reads over a record that already holds defaults. Entries may be missing at the end, so each has
// a fallback: level and best level 1, ids 0, base level the level just read.
void decode_enemy_record(const uint8_t* begin, const uint8_t* end, enemy_record_t& record) {
    const ::kdl::node_t root = ::kdl::deserialize(begin, end);
    const ::kdl::node_t::list_t* list = root.list();
    // A root that is not a list leaves the record as the caller prepared it.
    if (!list) return;
    const auto at = [list](size_t i) -> const ::kdl::node_t* { return i < list->size() ? &(*list)[i] : nullptr; };
    const auto int_at = [&](size_t i, int32_t fallback) {
        const ::kdl::node_t* node = at(i);
        if (!node) return fallback;
        const auto [value, ok] = node->as_int();
        return ok ? value : fallback;
    };

    if (const ::kdl::node_t* node = at(0)) data::read_condition_table(*node, record.conditions);
    record.levels.level = int_at(1, 1);
    record.levels.best_level = int_at(2, 1);
    if (const ::kdl::node_t* node = at(3)) {
        if (const auto [value, ok] = node->as_double(); ok) record.hp = value;
    }
    const int32_t legacy_id = int_at(4, 0);
    record.transformed_id = int_at(5, 0);

    record.carried.clear();
    auto add_item = [&](const ::kdl::node_t& node) {
        data::item_t item = data::item_t::read(node);
        // Kinds the tables do not know are left behind.
        if (item.id != 0 && item.info) record.carried.push_back(carried_form(item));
    };
    // Place 6 wins whenever it is present, even as nil; the single id of place 4 counts just for
    // lists that end before it.
    if (const ::kdl::node_t* items = at(6)) {
        if (const ::kdl::node_t::list_t* v = items->list(); v && !v->empty()) {
            if ((*v)[0].is_list()) {
                for (const ::kdl::node_t& item : *v) add_item(item);
            } else {
                add_item(*items);
            }
        }
    } else if (legacy_id != 0) {
        if (const info::unitinf_t row = info::find_unitinf(legacy_id)) record.carried.push_back(carried_form(data::item_t(row, 0)));
    }
    record.base_level = int_at(7, record.levels.level);
    record.has_amount = 0;
    if (const ::kdl::node_t* node = at(8)) {
        if (const auto [value, ok] = node->as_int(); ok) {
            record.amount = value;
            record.has_amount = 1;
        }
    }
    // The levels were written field by field above, past set_level, so the level data is refreshed
    // once at the end.
    record.levels.refresh(0);
}

// Starts from the defaults and lays the saved bytes over them, but just while bytes_valid is set.
// Code that has new bytes must set the flag before the record is built.
void enemy_record_holder_t::build() {
    record = enemy_record_t::make_default();
    if (bytes_valid) decode_enemy_record(saved_bytes.data(), saved_bytes.data() + saved_bytes.size(), record);
    built = 1;
}

// ---- Construction ---------------------------------------------------------------------

enemy_unit_t::enemy_unit_t(const unit_init_t& init) : npc_unit_t(init) {
    if (init.is_new) {
        reseed();
        holder_.record = enemy_record_t::make_default();
        holder_.built = 1;
        holder_.bytes_valid = 0;
        enemy_record_t& r = holder_.record;
        // Sets the base level straight from the init and the level through the record, since the
        // unit's own set_level would shift the base by the difference.
        r.base_level = init.level;
        r.levels.set_level(init.level, kLevelCap, 0);
        // max_hp counts the record's hit points, which start as the largest
        // real; a new enemy starts full at its parameters' maximum instead.
        r.hp = 0.0;
        // With the hit points at 0, max_hp's larger-of-two rule falls to the parameter value for
        // an enemy that is not an object.
        r.hp = max_hp();

        // Allies (0x02) and mutants (0x04) both fall under the mask 0x06. A skipped unit draws
        // nothing from the item generator, so changing this test changes the later item draws of
        // the floor.
        const bool skip = (enemy_byte() & 0x06) != 0 || has_no_drop_flag(origin_info()) || has_object_flag(info()) ||
                          (side_byte() & 0x0C) != 0;
        if (!skip && system()) {
            Xorshift::xorshift_t<64>& generator = generators_of(*system()).item;
            // Configuration 121 is the chance of an item, 0 when it is not set. The pick draws
            // from the same generator, after the roll; an id without a row gives no item.
            if (data::roll_chance64(generator, btConfig::get_double(121, 0.0))) {
                const int32_t id = g_item_pick.call_or(int32_t{0}, system(), generator);
                if (const info::unitinf_t row = info::find_unitinf(id)) carry_item(data::item_t(row, 0));
            }
        }
    } else {
        holder_.saved_bytes = init.saved_bytes;
        // Set so that building decodes the bytes, then cleared so that the next save encodes the
        // record afresh.
        holder_.bytes_valid = 1;
        holder_.ensure_built();
        holder_.bytes_valid = 0;
        enemy_record_t& r = holder_.record;
        r.levels.refresh(0);
        // A stored id of 0 means the unit has its original form, so there is nothing to restore.
        if (r.transformed_id != 0) {
            if (const info::unitinf_t row = info::find_unitinf(r.transformed_id)) set_info(row, false, false);
        }
    }
    give_memory();
    settle_activity();
}

enemy_unit_t::~enemy_unit_t() = default;

void enemy_unit_t::reseed() {
    // Only a unit with the ally bit moves its seeds on; for others the call does nothing.
    if (!(enemy_byte() & 0x02)) return;
    has_seeds_t::reseed();
    // The controller's streams move on with the unit's own, each by its own count.
    if (ai_) {
        // Each stream takes its own next_reseed_steps, so the order here decides which count goes
        // to which stream. The optional own_rng comes last, and its absence does not shift the
        // other four.
        for (Xorshift::xorshift_t<64>* stream : {&ai_->rng, &ai_->target_rng, &ai_->action_rng, &ai_->skill_rng})
            stream->discard(next_reseed_steps());
        if (ai_->own_rng) ai_->own_rng->discard(next_reseed_steps());
    }
}

// The way to a writable record. It builds first and clears the flag second: the other order would
// make an unbuilt record come out as defaults, its saved bytes unread.
enemy_record_t& enemy_unit_t::record_mut() {
    enemy_record_t& r = holder_.ensure_built();
    holder_.bytes_valid = 0;
    return r;
}

void enemy_unit_t::save(::kdl::writer_t& map) const {
    unit_t::save(map);
    // Encodes again only when the record changed since the last save; otherwise the kept bytes are
    // written as they are.
    if (!holder_.bytes_valid) {
        holder_.saved_bytes = encode_enemy_record(holder_.ensure_built());
        holder_.bytes_valid = 1;
    }
    map.put_string("npc");
    map.put_binary(holder_.saved_bytes.data(), holder_.saved_bytes.data() + holder_.saved_bytes.size());
}

// ---- Kind operations -------------------------------------------------------------------

bool enemy_unit_t::is_present() const {
    if (is_hidden()) return false;
    // A unit with a negative x0 counts as present only if it has the 0x01 bit.
    if (area_.x0 < 0 && !(enemy_byte() & 0x01)) return false;
    return true;
}

int32_t enemy_unit_t::level() const { return record().levels.level; }
int32_t enemy_unit_t::best_level() const { return record().levels.best_level; }

// Moves the base level by the change that really took place, after the cap. From level 10 with
// base 8, a call with 15 gives base 13. The sum is made in 64 bits and held to the int32 range.
level_result_t enemy_unit_t::set_level(int32_t level) {
    enemy_record_t& r = holder_.ensure_built();
    if (level == r.levels.level) return {};
    const int32_t before = r.levels.level;
    holder_.bytes_valid = 0;
    const info::level_result_t result = r.levels.set_level(level, kLevelCap, 0);
    r.base_level = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.base_level} + r.levels.level - before, INT32_MIN, INT32_MAX));
    if (r.levels.level != before) invalidate_caches();
    return to_result(result);
}

double enemy_unit_t::hp() const { return record().hp; }

bool enemy_unit_t::fixed_hp_object() const { return has_object_flag(info()) && has_fixed_hp_flag(info()); }

double enemy_unit_t::kind_max_hp() const {
    if (has_object_flag(info())) return has_fixed_hp_flag(info()) ? 1.0 : unit_t::max_hp();
    // Hit points above the parameter maximum raise the maximum: with a parameter of 100 and 120
    // held, the answer is 120.
    return std::max(stats()[0], record().hp);
}

double enemy_unit_t::max_hp() const { return kind_max_hp(); }

double enemy_unit_t::stat_max_hp() const { return has_fixed_hp_flag(info()) ? 1.0 : unit_t::max_hp(); }

// A value of 99999 or more stands for "up to the cap". With clamp, only a rise is held back; a
// loss is stored as given. From 50 with cap 80, a value of 100 stores 80 and answers false with
// clamp, but stores 100 and answers true without it. True means that the stored value exceeds the
// cap.
bool enemy_unit_t::set_hp_capped(double value, bool clamp, double cap) {
    enemy_record_t& r = record_mut();
    if (value >= 99999.0) value = cap;
    if (clamp && value > r.hp && !has_fixed_hp_flag(info())) {
        r.hp = std::min(cap, value);
        return false;
    }
    r.hp = value;
    return value > cap;
}

bool enemy_unit_t::set_hp(double value, bool clamp) {
    // The cap is taken before the write, because max_hp counts the hit points currently held.
    const double cap = has_object_flag(info()) ? (has_fixed_hp_flag(info()) ? 1.0 : unit_t::max_hp()) : max_hp();
    return set_hp_capped(value, clamp, cap);
}

// Allies follow the general unit rule. For others the threshold depends on level: the position is
// 0 at level 1 and 1 at level 100, with configuration 28 and 29 as the range's ends. A dead enemy
// counts as in a pinch.
bool enemy_unit_t::in_pinch() const {
    if (enemy_byte() & 0x02) return unit_t::in_pinch();
    if (!alive()) return true;
    // At least 1, so that the division below cannot be by zero.
    const double m = std::max(1.0, max_hp());
    const double r = std::min(hp(), m) / m;
    const double a = btConfig::get_double(28, 0.1);
    const double b = btConfig::get_double(29, 0.4);
    const double t = data::xorshift_uniform_float((level() - 1) / 99.0, 0.0, 1.0, a, b);
    return t >= r;
}

range_limit_t enemy_unit_t::range_limit() const {
    if (has_passive(info::passive{29})) return {0, true};
    // 0 marks the cache as unread; invalidate_caches puts it back to 0.
    if (range_cache_ == 0) range_cache_ = btConfig::get_int(90, 2);
    return {range_cache_, false};
}


bool enemy_unit_t::set_info(info::unitinf_t info, bool side_flag, bool form_flag) {
    bool changed = unit_t::set_info(info, side_flag, form_flag);
    // The 0x0400 bit of the type shows up as 0x04 in the enemy byte. It can change while the row
    // stays the same, so it counts as a change by itself and drops the caches.
    if (side_flag != ((enemy_byte() & 0x04) != 0)) {
        set_type(side_flag ? type() | 0x0400u : type() & ~0x0400u);
        invalidate_caches();
        changed = true;
    }
    if (!changed) return false;
    const int32_t current = info_id();
    // Back in the original form the id is stored as 0, so that a restored unit skips the form
    // change.
    record_mut().transformed_id = origin_info() && current == origin_info().id() ? 0 : current;
    return true;
}

bool enemy_unit_t::is_object_like() const { return has_object_flag(info()) || kind_has_id(kStillCondition); }
bool enemy_unit_t::has_still_condition() const { return kind_has_id(kStillCondition); }
bool enemy_unit_t::is_inert_object() const { return unit_t::is_inert_object() || kind_has_id(kStillCondition); }

data::passive_table_ptr enemy_unit_t::own_passives() const {
    if (own_) return own_;
    std::vector<info::skillinf_t> rows;
    for (const skill_entry_t& e : skill_list().entries)
        if (const info::skillinf_t row = info::find_skillinf(e.row->skill_id)) rows.push_back(row);
    // Holds pointers into rows, so rows must be complete before this loop; a later push_back could
    // move its elements.
    std::vector<std::pair<const info::skillinf_t*, int>> held;
    for (const info::skillinf_t& row : rows) held.emplace_back(&row, 1);
    const bool special = (side_byte() & 0x0C) != 0 || (enemy_byte() & 0x04) != 0;
    return data::share_passives(own_, info(), held, special);
}

// Lends a bare pointer into the cached table. It must not be kept across invalidate_caches, which
// lets go of own_.
const data::passive_table_t* enemy_unit_t::lend_own_passives(data::passive_table_ptr&) const {
    if (!own_) (void)own_passives();
    return own_.get();
}

// Marks the saved bytes stale at the moment of the call. Ask again for each change: one made
// through a pointer kept past a save would not reach the next save.
data::condition_table_t* enemy_unit_t::condition_passives_mut() { return &record_mut().conditions; }
const data::condition_table_t* enemy_unit_t::condition_passives() const { return &record().conditions; }

void enemy_unit_t::invalidate_caches() {
    own_.reset();
    range_cache_ = 0;
    unit_t::invalidate_caches();
}

// ---- Carried items and amount --------------------------------------------------------------

void enemy_unit_t::carry_item(data::item_t item) {
    if (item.id == 0) return;
    // The newest item goes to the front, so the searches below meet it first.
    record_mut().carried.push_front(carried_form(std::move(item)));
}

bool enemy_unit_t::any_carried_item(const std::function<bool(const data::item_t&)>& test) const {
    const auto& items = record().carried;
    return std::any_of(items.begin(), items.end(), test);
}

bool enemy_unit_t::any_carried_item_mut(const std::function<bool(data::item_t&)>& test) {
    // Marks the bytes stale even when no item matches, since the test may alter the items it sees.
    // The walk stops at the first true.
    auto& items = record_mut().carried;
    return std::any_of(items.begin(), items.end(), test);
}

data::item_t enemy_unit_t::take_carried_item_if(const std::function<bool(const data::item_t&)>& test) {
    auto& items = holder_.ensure_built().carried;
    const auto it = std::find_if(items.begin(), items.end(), test);
    if (it == items.end()) return {};
    // Cleared only once an item is found, so a search without a match costs no new encoding.
    holder_.bytes_valid = 0;
    data::item_t item = *it;
    items.erase(it);
    return item;
}

std::deque<data::item_t> enemy_unit_t::take_carried_items() {
    std::deque<data::item_t> items;
    items.swap(record_mut().carried);
    return items;
}

int32_t enemy_unit_t::carried_amount(const info::skillinf_t* skill) const {
    const enemy_record_t& r = record();
    // An amount in the record, even 0, takes precedence over the skill's rate; a negative one
    // reads as 0.
    if (r.has_amount) return std::max(r.amount, 0);
    if (skill && *skill && skill->action_kind() == kAmountSkillKind) {
        const std::array<int32_t, 3> p = skill->params();
        return data::rate_by_level(p[0], p[1], skill->rate_value(), level());
    }
    return 0;
}

// Answers what was really added. The sum is made in 64 bits and stops at INT32_MAX: 2147483640
// plus 10 adds 7. A zero or negative amount changes nothing.
int32_t enemy_unit_t::add_carried_amount(int32_t amount) {
    enemy_record_t& r = holder_.ensure_built();
    const int64_t b = r.has_amount ? r.amount : 0;
    int64_t c = amount >= 0 ? b + amount : b;
    if (c > INT32_MAX) c = INT32_MAX;
    if (c <= b) return 0;
    holder_.bytes_valid = 0;
    r.amount = static_cast<int32_t>(c);
    r.has_amount = 1;
    return static_cast<int32_t>(c - b);
}

// The skill's rate d is both the starting amount, when the record has none, and the most one call
// can take. With d = 50, a first call for 30 takes 30 and stores 20; a second for 50 takes the
// remaining 20.
int32_t enemy_unit_t::take_carried_amount(const info::skillinf_t* skill, int32_t amount) {
    if (!skill || !*skill || skill->action_kind() != kAmountSkillKind) return 0;
    const std::array<int32_t, 3> p = skill->params();
    const int64_t d = data::rate_by_level(p[0], p[1], skill->rate_value(), level());
    enemy_record_t& r = holder_.ensure_built();
    const int64_t c = r.has_amount ? r.amount : d;
    const int64_t left = std::max<int64_t>(0, c - std::min<int64_t>(std::max(amount, 0), d));
    if (c - left <= 0) return 0;
    holder_.bytes_valid = 0;
    r.amount = static_cast<int32_t>(left);
    // From here on the record's own amount counts, so an emptied enemy stays at 0 and does not
    // fall back to the skill's rate.
    r.has_amount = 1;
    return static_cast<int32_t>(c - left);
}

// Changes the caller's init: is_new is cleared so that the constructor takes its decoding branch,
// and old bytes are dropped so that a map without a binary "npc" entry leaves them empty.
std::shared_ptr<unit_t> make_enemy_unit(unit_init_t& init, const ::kdl::node_t& saved) {
    init.is_new = 0;
    init.saved_bytes.clear();
    if (const ::kdl::node_t* node = ::kdl::map_find(saved, string_t("npc"))) {
        if (const auto [bytes, ok] = node->as_binary(); ok) init.saved_bytes.assign(bytes.begin(), bytes.end());
    }
    return std::make_shared<enemy_unit_t>(init);
}

}  // namespace dunvel::battle::unit
