/*
 * Takes a player's command or item use, gives it a new serial and runs it through execute_actions.
 * The serial is stepped before the executor starts, so what is built during the command carries
 * its number. Two small guard objects undo temporary state on each way out: one closes the
 * after-command sequence, the other restores the unit's direction. The per-command record is
 * cleared separately, either by execute_command_fresh or by a call to reset_command_data.
 */
#include "battle/exec/command_entry.h"

#include "battle/floor/player_unit.h"
#include "battle/system/system_units.h"
#include "battle/rules/reach_tests.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/unit.h"
#include "data/item_list.h"
#include "data/run_records.h"

namespace dunvel::battle::logic {

namespace {

// Steps the serial with carry into its high word.
void step_serial() { ++command_serial(); }

// Adds in unsigned arithmetic because signed overflow is undefined; 2147483647 steps to
// -2147483648.
int32_t wrapping_step(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u); }

// The scope of the after-command sequence: closed on every way out.
class after_command_scope_t {
public:
    // A null system is allowed, and then neither hook is called.
    explicit after_command_scope_t(system_t* system) : system_(system) {
        if (system_) command_hooks().after_command_open(*system_);
    }
    ~after_command_scope_t() {
        if (system_) command_hooks().after_command_close(*system_);
    }
    // A copy would close the same sequence a second time.
    after_command_scope_t(const after_command_scope_t&) = delete;
    after_command_scope_t& operator=(const after_command_scope_t&) = delete;

private:
    system_t* system_;
};

// Turns the unit back on every way out.
class direction_guard_t {
public:
    // Remembers the direction at construction, so the guard must exist before the unit is turned.
    explicit direction_guard_t(unit::unit_t& unit) : unit_(unit), dir_(unit.dir()) {}
    ~direction_guard_t() { unit_.set_dir(dir_); }
    direction_guard_t(const direction_guard_t&) = delete;
    direction_guard_t& operator=(const direction_guard_t&) = delete;
    int32_t dir() const { return dir_; }

private:
    unit::unit_t& unit_;
    int32_t dir_;
};

}  // namespace

int32_t command_counter_a(const data::dungeon2_data_t& record) { return record.value2; }
int32_t command_counter_b(const data::dungeon2_data_t& record) { return record.value5; }

void clear_command_data(data::dungeon2_data_t& record, unit::unit_t* unit) {
    record.value2 = wrapping_step(record.value2);
    record.value5 = wrapping_step(record.value5);
    record.flag = 0;
    record.command_ids.clear();
    // A null unit or one that is not a player unit makes the cast null, and then the record alone
    // is cleared.
    if (auto* player = dynamic_cast<unit::player_unit_t*>(unit)) player->rule_set.clear();
}

void reset_command_data(party_t& party) {
    const std::shared_ptr<unit::player_unit_t> player = party.current_player_unit();
    clear_command_data(data::dungeon2_data(), player.get());
}

int32_t execute_command(orders_t& orders, unit::unit_t& unit, use_t& use, const command_passives_t* passives,
                        std::unique_ptr<pending_result_t>* pending_out, bool turned) {
    step_serial();
    use.executed = true;
    // Declared outside the inner block, so the pair lives until after the after-command sequence
    // has closed.
    std::shared_ptr<meddling_pair_t> meddling;
    if ((unit.side_byte() & 0x01) && (rec_u8(use.skill, 84) & 0x10)) meddling = make_meddling_pair();
    const unit::rect_t before = unit.cell_area();
    int32_t result = 0;
    {
        after_command_scope_t scope(unit.system());
        act_ptr act;
        const uint8_t mode = 3;
        result = execute_actions(orders, act, unit, turned, use, passives, 1, 0, nullptr, &mode, pending_out, nullptr,
                                 nullptr, 0, 0);
    }
    // Read after the scope has closed, so a move made by the closing hook counts as well.
    const unit::rect_t after = unit.cell_area();
    // A changed cell takes precedence over the executor's result, so -1 does not tell whether the
    // use went ahead.
    if (after.x0 != before.x0 || after.z0 != before.z0) return -1;
    return result != 0 ? 1 : 0;
}

int32_t execute_command_fresh(orders_t& orders, unit::unit_t& unit, use_t& use,
                              std::unique_ptr<pending_result_t>* pending_out, bool turned) {
    clear_command_data(data::dungeon2_data(), &unit);
    return execute_command(orders, unit, use, nullptr, pending_out, turned);
}

bool use_item_command(orders_t& orders, unit::unit_t& unit) {
    const data::item_list_t& items = data::items_mut();
    const data::item_t* weapon = items.equipped_weapon(rec_i32(unit.info(), 0));
    // The row is the weapon's index in the item records, found by pointer distance; -1 stands for
    // no equipped weapon.
    const int32_t row = weapon ? static_cast<int32_t>(weapon - items.records.data()) : -1;
    direction_guard_t guard(unit);
    // Half a turn on eight directions: 6 becomes (6 + 4) % 8 = 2.
    unit.set_dir((guard.dir() + 4) % 8);
    step_serial();
    system_t* system = unit.system();
    command_hooks_i::item_use_t data;
    if (!system || row < 0 || !command_hooks().use_item(*system, row, -1, data)) return false;
    // The hook may name another unit to act. The guard still turns back the unit that was passed
    // in.
    unit::unit_t& actor = data.unit ? *data.unit : unit;
    use_t use(data.item, data.record, info::skillinf_t{}, std::move(data.holder));
    act_ptr act;
    const uint8_t mode = 3;
    const int32_t result =
        execute_actions(orders, act, actor, false, use, nullptr, 1, 0, nullptr, &mode, nullptr, nullptr, nullptr, 0, 0);
    return result != 0;
}

}  // namespace dunvel::battle::logic
