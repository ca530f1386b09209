/*
 * Applies script requests as direct edits of decoded section values, pairing each edit with a
 * cleared blob_valid or with an accessor for change. A partial reset and the test levels work on a
 * temporary level_state_t, which is then copied back into the player record. State that outlives a
 * call sits in function-local statics: the run memo, the session generator and the storage
 * settings with their fetch flag. The two restore readers use only the node they are given and
 * write dest as their last step, on success.
 */
#include "data/script_ops.h"

#include "data/game_data.h"
#include "data/item.h"
#include "data/kdl_record.h"
#include "data/level_table.h"
#include "data/run_records.h"
#include "data/script_call.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/log.h"
#include "engine/script_services.h"
#include "engine/lua_glue.h"
#include "engine/xorshift.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace dunvel::data {

namespace {

int32_t map_value_or_zero(const int_map_t& map, int32_t key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// A missing key starts at 0, and a larger stored value stays: raising 500 with 300 leaves 500.
void raise_to(int_map_t& map, int32_t key, int32_t value) {
    int32_t& slot = map[key];
    slot = std::max(slot, value);
}

// A script number as an integer: truncated, kept within 32 bits, 0 for not a number.
int32_t to_int(double x) {
    // NaN would pass through clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(x)) return 0;
    // The clamp must precede the cast, since converting a double outside the target range is
    // undefined: 3e9 gives 2147483647, -2.7 gives -2.
    return static_cast<int32_t>(std::clamp(std::trunc(x), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

struct storage_cache_t {
    storage_settings_t settings;
    // Starts true so that the first read with a live script host asks for the settings.
    bool need_fetch = true;
};

storage_cache_t& storage_cache() {
    static storage_cache_t cache;
    return cache;
}

// A whole decimal integer, optionally signed, with nothing else around it.
bool parse_decimal(std::string_view text, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Refuses the empty text as well as a lone sign.
    if (i == text.size()) return false;
    uint64_t value = 0;
    // The largest magnitude allowed: 2^63 for a negative number, one less for a positive one, as
    // the signed range is lopsided.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. For a positive number with value
        // 922337203685477580, digit 7 still fits, while digit 8 lowers the right side to
        // 922337203685477579 and is refused.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // The negation is done unsigned, so a magnitude of 2^63 becomes the smallest int64_t without
    // signed overflow.
    out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

}  // namespace

// ---- Status and run ------------------------------------------------------------

bool reset_status(bool full) {
    auto& bexp = int_map_cache_get(int_map_section::bexp);
    bexp.blob_valid = 0;
    const player_record_t pc = player_record().value;
    // Key 0 of "bexp" stands for the player; valets use their own ids. This must run before the
    // levels are reset below, which overwrites the experience.
    if (pc.exp > 0) raise_to(bexp.value, 0, pc.exp);

    valet_map_t& valets = valets_mut();
    for (auto it = valets.begin(); it != valets.end();) {
        if (it->second.can_store_level) {
            // erase returns the following iterator, so only the other path advances the loop.
            it = valets.erase(it);
            continue;
        }
        if (it->first != 0 && it->second.exp > 0) raise_to(bexp.value, it->first, it->second.exp);
        ++it;
    }

    replace_status_data(nullptr);
    invalidate_passives();

    player_record_t& player = player_record_mut().value;
    if (full) {
        player.level = 1;
        player.exp = 0;
        // A full reset lowers the level but keeps the best level reached.
        player.best_level = std::max(player.best_level, 1);
        for (auto& [id, record] : valets) {
            record.level = 1;
            record.exp = 0;
            record.best_level = std::max(record.best_level, 1);
        }
    } else {
        auto& best = int_map_cache_get(int_map_section::bexp);
        best.blob_valid = 0;
        const int32_t cap = info::level_cap(0);
        level_state_t state{player.level, player.best_level, player.exp};
        // The higher of current and recorded experience wins: 300 now with 900 recorded restores
        // 900. A missing record reads as 0 and so leaves the current experience in place.
        state.set_exp(std::max(player.exp, map_value_or_zero(best.value, 0)), cap);
        player = {state.level, state.best_level, state.exp};
        for (auto& [id, record] : valets)
            if (id != 0) record.set_exp(std::max(record.exp, map_value_or_zero(best.value, id)), cap);
    }

    reset_active_valets();
    return true;
}

bool reset_game_session() {
    // Seeded once per seed source (see set_seed_source), so a seeded run
    // starts its sessions from the same words in any process.
    static xor128_engine generator;
    // Empty before the first call, so it differs from any epoch and the generator is seeded then.
    static std::optional<uint32_t> seeded_under;
    if (seeded_under != seed_source_epoch()) {
        seeded_under = seed_source_epoch();
        uint32_t words[4] = {};
        Xorshift::draw_seed128(words);
        generator = xor128_engine{words[0], words[1], words[2], words[3]};
    }
    // The generator keeps running between calls, so a later session under the same seed source
    // gets the next four words, not the same ones.
    for (int32_t n = 8; n <= 11; ++n) set_ivalue(n, static_cast<int32_t>(generator.next()));
    run_memo().clear();
    dungeon_data_install(nullptr);
    dungeon2_install(nullptr);
    return true;
}

void test_status(std::span<const double> args) {
    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0.0; };
    const int32_t level = to_int(arg(0));

    player_record_t& player = player_record_mut().value;
    level_state_t state{player.level, player.best_level, player.exp};
    state.set_level(level, info::level_cap(0), 1);
    player = {state.level, state.best_level, state.exp};

    status_data_t& status = status_data();
    status.blob_valid = 0;
    status_body_t& body = status.parsed();
    if (const info::unitinf_t row = info::find_unitinf(10)) {
        const double p = unit_base_parameters(level, false, false, false, row)[0];
        // With p 200 and a share of 0.25 the HP is 50; a share of 0 still leaves 1. Without the
        // unit row the HP stays as it was.
        body.hp = std::max(1.0, p * arg(1));
    }
    body.mp = to_int(arg(2));
    body.satiety = to_int(arg(6));
    body.deviltry = static_cast<float>(arg(3));

    // The seven-number form leaves the valets alone: setting their HP from a
    // missing share would leave every valet at 1 HP.
    if (args.size() < 9) return;
    const int32_t valet_level = to_int(arg(7));
    const double share = arg(8);
    valet_map_t& valets = valets_mut();
    for (auto& [id, record] : valets) {
        if (id == 0) continue;
        // The level is set before unit_max_hp is asked, so a maximum that depends on it uses the
        // new level.
        set_valet_level(record, valet_level, true);
        auto& entry = body.units[id];
        unit_status_t& unit = unit_hp_pair(entry);
        entry.blob_valid = 0;
        const double h = unit_max_hp(id);
        // A full share stores DBL_MAX instead of the maximum itself. Otherwise a maximum of 80
        // with share 0.5 gives 40, and never less than 1.
        unit.hp = share >= 1.0 ? DBL_MAX : std::max(1.0, h * share);
    }
}

bool is_party_member(int32_t id) { return kdl_party_get().value.count(id) != 0; }

std::pair<int32_t, bool> add_valet(int32_t id) {
    if (id == 0) return {0, false};
    if (valet_exists(id)) return {id, false};
    const auto [record, created] = get_or_create_valet(id, INT32_MAX);
    return record ? std::pair<int32_t, bool>{id, created} : std::pair<int32_t, bool>{0, false};
}

void reset_active_valets() {
    auto& active = int_set_cache_get(int_set_section::avalet);
    active.value.clear();
    // Marks the emptied set as the current value, to be encoded from here and not decoded from the
    // older blob.
    active.decoded = 1;
    active.blob_valid = 0;
}

bool set_shortcut(int32_t slot, int64_t value) {
    auto& shortcuts = kdl_shortcuts_get();
    if (slot < 0 || static_cast<size_t>(slot) >= shortcuts.value.size()) {
        DV_LOG_ERROR << "shortcut slot out of range. " << slot << LOG::end_line;
        return false;
    }
    shortcuts.value[static_cast<size_t>(slot)] = value;
    shortcuts.blob_valid = 0;
    return true;
}

run_memo_t& run_memo() {
    static run_memo_t memo;
    return memo;
}

// ---- Storage settings ---------------------------------------------------------------

storage_settings_t script_storage_settings() {
    storage_cache_t& cache = storage_cache();
    if (cache.need_fetch && script::host_state()) {
        // Cleared before the call, so a failed answer is not retried on each read, and a script
        // function that reads the settings itself gets the cached copy and does not recurse.
        cache.need_fetch = false;
        lua_State* state = script::host_state();
        // Made before the call because the results stay on the stack until dropped.
        lua::stack_guard guard(state);
        const lua::call_result_t r = call_script_global("DAT_GetStorageSettings");
        if (r.ok && r.count >= 3 && lua::is_number(r.state, r.base + 1) && lua::is_number(r.state, r.base + 2) &&
            lua::is_number(r.state, r.base + 3)) {
            const auto value = [&](int n) {
                return static_cast<int32_t>(std::clamp<int64_t>(lua::to_integer(r.state, r.base + n), INT32_MIN, INT32_MAX));
            };
            // The results are stored in reverse: answers 10, 20, 30 give first 30, second 20,
            // third 10.
            cache.settings = {value(3), value(2), value(1), 1};
        }
    }
    return cache.settings;
}

void request_storage_settings() { storage_cache().need_fetch = true; }

void forget_storage_settings() { storage_cache() = {}; }

void register_script_storage_settings() {
    static bool registered = false;
    // Without this check a second call would add the same hook twice.
    if (registered) return;
    registered = true;
    add_reset_hook(reset_point::caches, [] {
        request_storage_settings();
        run_memo().clear();
    });
}

// ---- Battle restore readers --------------------------------------------------------

bool restore_unit_list(std::array<uint8_t, 16>& dest, const kdl::node_t& map) {
    static const string_t key("seeds");
    const kdl::node_t* value = kdl::map_find(map, key);
    if (!value) return false;
    const auto [bytes, ok] = value->as_binary();
    // The size must match before the copy, which would otherwise overrun the 16 bytes or fill only
    // part of them.
    if (!ok || bytes.size() != dest.size()) return false;
    std::copy(bytes.begin(), bytes.end(), dest.begin());
    return true;
}

bool restore_unit_entry(int64_t& dest, const kdl::node_t& map, const char* key) {
    if (!key) return false;
    const kdl::node_t* value = kdl::map_find(map, string_t(key));
    if (!value || !value->is_scalar()) return false;
    if (value->is_text()) {
        const auto [text, ok] = value->text();
        int64_t parsed = 0;
        // The text is parsed into a local, so a failure such as "12a" or " 12" leaves dest
        // untouched.
        if (!ok || !parse_decimal(text.view(), parsed)) return false;
        dest = parsed;
        return true;
    }
    return kdl::read_int64_into(dest, *value);
}

}  // namespace dunvel::data
