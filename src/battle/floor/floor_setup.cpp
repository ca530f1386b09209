/*
 * Chooses the dungeon floor, keeps the game variables that describe it, and starts, restores and
 * releases the battle that runs on it. init_floor and next_floor find a record and hand it to
 * apply_floor_record, which writes the serial, level and flags word. load_stratum takes the floor
 * kind from that flags word, so the variables must be set before the map is loaded. Both map
 * loaders build a map only while none stands and end in load_floor_scene. initialize_battle fills
 * the process slot; release_battle empties it and resets the dungeon state.
 */
#include "battle/floor/floor_setup.h"

#include "battle/system/battle_blob.h"
#include "battle/system/battle_system.h"
#include "battle/floor/floor_style.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "battle/floor/stratum_env.h"
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_map.h"
#include "data/text_format.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/game_data.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/log.h"
#include "engine/lua_glue.h"
#include "engine/pre_shared.h"
#include "engine/script_services.h"
#include "field/field_map.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace dunvel::battle {

namespace {

constexpr uint32_t kKindMask = 0x00FF0000u;
constexpr uint32_t kBit25 = 1u << 25, kBit26 = 1u << 26, kBit24 = 1u << 24, kBit29 = 1u << 29, kBit30 = 1u << 30;
constexpr int32_t kDetail = 2;

// The top byte tells a stage id from a floor serial: 0x25100008 is a stage id, while 2005 is
// looked up as a serial.
bool is_stage_id(int32_t id) { return (static_cast<uint32_t>(id) >> 24) == 0x25u; }

// Replaces bits 16 to 23 and keeps the rest, so with_kind(0x02030005, 2) gives 0x02020005. The
// kind is cut to one byte, so it cannot spill into the flag bits from 24 up.
uint32_t with_kind(uint32_t flags, int32_t kind) {
    return (flags & ~kKindMask) | (static_cast<uint32_t>(kind & 0xFF) << 16);
}

// Maze level of a stage: 1, 2, 3 for the three maze stages.
int32_t maze_level_of(int32_t stage) {
    switch (static_cast<uint32_t>(stage)) {
    case 0x25100008u: return 1;
    case 0x25100009u: return 2;
    case 0x2510000Au: return 3;
    default: return 0;
    }
}

// Joins two bytes, low one first, and reads them as signed: FF FF gives -1. The caller keeps
// offset + 1 inside the record.
int16_t record_i16(const info::floorinf_t& r, size_t offset) {
    const auto b = r.bytes();
    return static_cast<int16_t>(static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8)));
}
uint32_t record_u32(const info::floorinf_t& r, size_t offset) {
    const auto b = r.bytes();
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
           (static_cast<uint32_t>(b[offset + 2]) << 16) | (static_cast<uint32_t>(b[offset + 3]) << 24);
}
std::string record_name(const info::floorinf_t& r) { return std::string(r.field_name()); }

// The first floor whose serial is greater than key.
info::floorinf_t find_floor_record(int32_t key) {
    const auto& records = info::floor_table().records();
    // A binary search, so the records must stand in ascending order of serial. Past the last one
    // an empty record comes back, which next_floor takes as the end of the dungeon.
    const auto it = std::upper_bound(records.begin(), records.end(), key,
                                     [](int32_t k, const info::floorinf_t& r) { return k < r.serial(); });
    return it == records.end() ? info::floorinf_t() : *it;
}

void touch_dungeon_record() { data::dungeon_data().mark_changed(); }

}  // namespace

battle_process_t& battle_process() {
    // Built on the first call and kept until the program ends; every caller shares this one slot.
    static battle_process_t process("Battle");
    return process;
}

system_t* running_system() { return battle_process().core(); }

uint32_t floor_flags(const info::floorinf_t& record) { return record ? record_u32(record, 12) : 0; }

// Settles the floor kind before storing it. A record of kind 3 without bit 26 starts as kind 2
// with bit 25 set: 0x00030005 becomes 0x02020005. With a maze rank above 0 the second step turns
// kind 2 back into 3 and clears bit 25, giving 0x00030005 again, and it does the same to a record
// that was kind 2 from the start. The dungeon state must therefore be current before this call, as
// init_floor arranges.
bool apply_floor_record(const info::floorinf_t& record) {
    uint32_t flags = floor_flags(record);
    if (floor_kind_of(flags) == 3 && !(flags & kBit26)) flags = with_kind(flags, 2) | kBit25;
    if (floor_kind_of(flags) == 2 && data::dungeon_state().maze_rank > 0) flags = with_kind(flags, 3) & ~kBit25;
    data::set_ivalue(18, record.floor_level());
    data::set_ivalue(7, record.serial());
    data::set_ivalue(6, static_cast<int32_t>(flags));
    // Only kind 1 keeps the interlude state; entering a floor of another kind starts it from 0.
    if (floor_kind_of(flags) != 1) data::set_ivalue(22, 0);
    return true;
}

int32_t init_floor(int32_t id, bool mode_flag, int32_t parameter, bool quiet) {
    int32_t mode = 0;
    // The mode depends on the stage, so a serial is first resolved to its stage id. With mode_flag
    // clear, or no such floor, the stage plays no part or stays 0.
    if (mode_flag) {
        int32_t stage = 0;
        if (is_stage_id(id)) stage = id;
        else if (const info::floorinf_t r = floorinf_find(id)) stage = r.stage_id();
        mode = dungeon_mode_of(stage);
    }
    // The state is written before the floor is known to exist, so a failed lookup still leaves it
    // changed. The second argument is provisional here: 1 for any mode but 0, until the maze level
    // of the found record replaces it below.
    data::set_dungeon_state(mode, mode != 0 ? 1 : 0, parameter, quiet ? 1 : 0);
    const info::floorinf_t record = is_stage_id(id) ? floorinf_find_any(id) : floorinf_find(id);
    if (!record) {
        ::dunvel::LOG::error_line("battle\\btSystem") << "floor not found. " << std::hex << id << std::dec
                                                      << LOG::end_line;
        return 0;
    }
    if (mode != 0) data::set_dungeon_state(mode, maze_level_of(record.stage_id()), parameter, quiet ? 1 : 0);
    apply_floor_record(record);
    return record.stage_id();
}

// A stage id is answered in the first pass. A serial takes two: the first swaps it for the stage
// id of its record, the second finds a floor by that stage id and returns its serial. The guard
// only bounds the loop.
int32_t find_entry_floor_serial(int32_t id) {
    for (int guard = 0; guard < 64; ++guard) {
        const info::floorinf_t record = is_stage_id(id) ? floorinf_find_any(id) : floorinf_find(id);
        if (!record) return 0;
        if (is_stage_id(id)) return record.serial();
        id = record.stage_id();
        if (!is_stage_id(id)) return 0;
    }
    return 0;
}

bool next_floor(bool stay_kind2, bool allow_interlude, bool hold) {
    const int32_t serial = data::ivalue(7);
    uint32_t flags = static_cast<uint32_t>(data::ivalue(6));
    const int32_t jump = data::ivalue(33);
    // The jump target holds for one call: it is cleared here even when a later branch returns
    // without using it.
    data::set_ivalue(33, 0);
    touch_dungeon_record();
    if (flags == 0) return false;

    // Holding keeps the serial and only sets kind 4. The following call without hold finds kind 4
    // and turns it back to kind 0 on the same floor, so the floor advances one call later still.
    if (hold) {
        data::set_ivalue(6, static_cast<int32_t>(with_kind(flags, 4)));
        return true;
    }
    const int32_t kind = floor_kind_of(flags);
    if (allow_interlude) {
        if (kind == 0) {
            // An interlude is due at once when variable 22 is above 0. Otherwise the configured
            // chance decides: 1.0 or more always passes, 0 or less never does, and only values
            // between them spend a draw of the dungeon record's generator.
            bool due = data::ivalue(22) > 0;
            if (!due) {
                const double chance = btConfig::get_double(79, 0.0);
                data::dungeon_body_t* body = data::dungeon_data().parsed();
                if (chance >= 1.0) due = true;
                else if (chance > 0.0 && body) due = data::roll_chance32(body->uniform, chance);
            }
            if (due) {
                // The interlude is kind 1 on the same serial. As no branch here catches kind 1,
                // the next call without hold goes on to the search for the next floor.
                data::set_ivalue(6, static_cast<int32_t>(with_kind(flags, 1)));
                return true;
            }
        } else if (kind == 3) {
            // Kind 3 stays as it is while interludes are allowed; the caller must clear
            // allow_interlude to get past such a floor.
            data::set_ivalue(22, 0);
            return true;
        }
    }
    // The second half of what apply_floor_record began: a floor shown as kind 2 becomes kind 3
    // under the same serial, so 0x02020005 turns into 0x00030005. With stay_kind2 set this step is
    // skipped and the next floor is taken.
    if (kind == 2 && !stay_kind2) {
        data::set_ivalue(6, static_cast<int32_t>(with_kind(flags, 3) & ~kBit25));
        data::set_ivalue(22, 0);
        return true;
    }
    if (kind == 4) {
        data::set_ivalue(6, static_cast<int32_t>(with_kind(flags, 0)));
        data::set_ivalue(22, 0);
        return true;
    }
    // The search is strictly greater than its key, hence the minus 1: a jump to 2005 searches
    // above 2004 and finds 2005 itself, or the next existing floor when 2005 is absent. Without a
    // jump the current serial is the key, which skips the current floor.
    const info::floorinf_t next = find_floor_record(jump != 0 ? jump - 1 : serial);
    if (!next) return false;
    data::set_ivalue(22, 0);
    return apply_floor_record(next);
}

std::shared_ptr<system_t> make_system(bool flag, bool mp_restored) {
    return pre_shared::make_self<system_t>(static_cast<uint8_t>(flag ? 1 : 0), static_cast<uint8_t>(mp_restored ? 1 : 0));
}

bool initialize_battle(bool flag, bool from_script) {
    battle_process_t& process = battle_process();
    process.release_body();
    if (services_i* s = services()) s->hide_operation_guide();
    // Drops any saved battle still pending. restore_data has to move the bytes out before it calls
    // this function, or they would be lost.
    data::battle_blob().clear();

    bool mp_restored = false;
    if (from_script) {
        // The limit is at least 1 while the clamp may go down to 0, so a limit variable of 0 still
        // lets MP rise from 0 to 1. With a limit of 25, MP 24 becomes 25 and is reported as
        // restored; MP of 25 or more is left untouched.
        const int32_t limit = std::max(1, data::ivalue(14));
        data::status_data_t& status = data::status_data();
        const int32_t mp = std::clamp(status.parsed().mp, 0, std::max(0, data::ivalue(14)));
        if (mp < limit) {
            status.blob_valid = 0;
            status.parsed().mp = mp + 1;
            mp_restored = true;
        }
        touch_dungeon_record();
    }
    const int launched = process.launch([flag, mp_restored] {
        touch_dungeon_record();
        return make_system(flag, mp_restored);
    });
    // A surviving old instance is only logged; the battle is offered for saving and the call
    // succeeds all the same.
    if (launched == -1)
        ::dunvel::LOG::warning_line("battle\\btSystem") << "battle process survived." << LOG::end_line;
    offer_battle_to_save();
    return true;
}

bool restore_data() {
    std::vector<uint8_t>& pending = data::battle_blob();
    if (pending.empty()) return false;
    const std::vector<uint8_t> bytes = std::move(pending);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    pending.clear();
    // Started with from_script clear, so that resuming a saved battle grants no extra point of MP.
    initialize_battle(false, false);
    system_t* system = running_system();
    const kdl::node_t saved = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    if (system && saved.is_map()) {
        // The battle stands once the saved map is read, whatever the restore reports.
        (void)system->restore(saved);
        return true;
    }
    // The instance was already launched above, so unreadable data must take it down again along
    // with its save registration.
    release_battle();
    return false;
}

void release_battle() {
    battle_process().release_body();
    withdraw_battle_from_save();
    if (services_i* s = services()) s->hide_operation_guide();
    if (lua_State* state = script::host_state()) {
        // The global is cleared before the collection; while it still refers to the resource, the
        // collector cannot free it.
        lua::clear_global(state, "btl_backuped_resource");
        lua::collect_garbage(state);
    }
    data::set_dungeon_state(0, 0, 0, 0);
}

void set_visible(bool visible) {
    if (auto* body = battle_process().kind_body()) body->set_visible(visible);
}

// Forced activation sets mode 1, no hold, updates on. Otherwise mode true gives body mode -1 with
// hold and updates both on, since (1 ^ 1) - 1 is -1, and mode false gives body mode 0 with both
// off.
void set_active(bool forced, bool mode) {
    auto* body = battle_process().kind_body();
    if (!body) return;
    if (forced) {
        body->mode = 1;
        body->hold = 0;
        body->update_enabled = 1;
        return;
    }
    const int32_t m = mode ? 1 : 0;
    body->mode = (m ^ 1) - 1;
    body->hold = m == 1 ? 1 : 0;
    body->update_enabled = (m == 1 || m == 3) ? 1 : 0;
}

bool load_stratum(bool flag) {
    system_t* system = running_system();
    return system && system->floor.load_stratum(flag);
}

bool load_raw_stratum(uint32_t room_table_id, const char* map_name, bool flag) {
    system_t* system = running_system();
    return system && system->floor.load_raw_stratum(0, room_table_id, map_name ? map_name : "", kDetail, flag);
}

void floor_t::clear_floor_caches() { system_.floor_caches.invalidate_tables(); }

bool floor_t::load_stratum(bool flag) {
    // Must come first: the style draw and the record check below both read the floor record this
    // fills.
    read_floor_record();
    // Once per floor: a second load into the same battle builds no floor and
    // must not spend the run's draws or seen styles.
    if (!system_.floor_map->map) floor_style = std::make_unique<uint32_t>(draw_floor_style(*system_.floor_record));
    clear_floor_caches();
    // The next draw fills the race list from the new floor.
    if (system_.spawner.race_distributer) system_.spawner.race_distributer->entries.clear();
    const info::floorinf_t record = system_.floor_record->floor_info;
    if (!record) return false;
    // The kind comes from the game variable and not from the record, so changes made by
    // apply_floor_record and next_floor take effect here.
    const uint32_t flags = static_cast<uint32_t>(data::ivalue(6));
    const std::string name = record_name(record);
    // Bytes 16 to 19 have two readings: a width and a height of 16 bits each, or one 32-bit room
    // table id. The bytes 09 00 07 00 are either 9 x 7 or id 0x00070009; the branches below choose
    // which one counts.
    const int32_t width = record_i16(record, 16), height = record_i16(record, 18);
    const uint32_t room_id = record_u32(record, 16);
    switch (const int32_t kind = floor_kind_of(flags)) {
    case 1:
    case 4: return load_raw_stratum(2, room_id, name.c_str(), kDetail, flag);
    case 2:
        return load_sized_stratum(btConfig::get_int(85, 5), btConfig::get_int(86, 5), name.c_str(), kDetail, flag);
    case 3:
        // For kind 3 a height other than 0 selects the size reading; a height of 0 means the bytes
        // hold a room id.
        if (height != 0) return load_sized_stratum(width, height, name.c_str(), kDetail, flag);
        return load_raw_stratum(1, room_id, name.c_str(), kDetail, flag);
    case 5:
        return load_sized_stratum(btConfig::get_int(87, 9), btConfig::get_int(88, 9), name.c_str(), kDetail, flag);
    default:
        (void)kind;
        // Here the size reading also needs bit 29. Without it the bytes are a room id, even when
        // the upper half is not 0.
        if ((flags & kBit29) && height != 0) return load_sized_stratum(width, height, name.c_str(), kDetail, flag);
        return load_raw_stratum(0, room_id, name.c_str(), kDetail, flag);
    }
}

bool floor_t::load_raw_stratum(int32_t mode, uint32_t room_table_id, const char* map_name, int32_t detail, bool flag) {
    system_.floor_record->width = system_.floor_record->height = 0;
    // The descriptor records how the floor was asked for: form 1 carries the room table id, form 2
    // in load_sized_stratum carries the packed size.
    stratum_desc = std::make_unique<stratum_desc_t>(stratum_desc_t{1, detail, static_cast<int32_t>(room_table_id),
                                                                   make_string("%s", map_name ? map_name : "")});
    if (system_.floor_map->map) return false;
    // The floor is generated into a local holder and moved over only on success, so a failure
    // leaves the battle without a half-built map.
    stratum::floor_holder_t holder;
    horizontal_t<int> size{};
    try {
        if (!stratum::generate_floor(holder, system_.master_seed, nullptr, nullptr, mode, room_table_id, &size))
            return false;
    } catch (const std::domain_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        DebugPrintA("load_raw_stratum: no memory for the floor of room record %u.", room_table_id);
        return false;
    }
    system_.floor_map->map = std::move(holder.map);
    system_.floor_record->width = size.x;
    system_.floor_record->height = size.y;
    return load_floor_scene(map_name, detail, flag);
}

bool floor_t::load_sized_stratum(int32_t width, int32_t height, const char* map_name, int32_t detail, bool flag) {
    system_.floor_record->width = width;
    system_.floor_record->height = height;
    // Width goes in the low half and height in the high half, so 5 x 9 packs to 0x00090005. The
    // masks keep a negative width from overwriting the height.
    const int32_t packed = static_cast<int32_t>((static_cast<uint32_t>(width) & 0xFFFFu) |
                                                ((static_cast<uint32_t>(height) & 0xFFFFu) << 16));
    stratum_desc = std::make_unique<stratum_desc_t>(
        stratum_desc_t{2, detail, packed, make_string("%s", map_name ? map_name : "")});
    if (system_.floor_map->map) return false;
    try {
        system_.floor_map->map = std::make_unique<stratum::implement_t>(
            nullptr, nullptr,
            [width, height](ROGUE::CRogueMap& map) { stratum::build_open_floor(map, width, height); });
    } catch (const std::domain_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        DebugPrintA("load_sized_stratum: no memory for a %d x %d floor.", width, height);
        return false;
    }
    return load_floor_scene(map_name, detail, flag);
}

bool floor_t::load_floor_scene(const char* map_name, int32_t detail, bool) {
    const std::string name = map_name ? map_name : "";
    stratum::implement_t* map = system_.floor_map->map.get();
    // A floor whose environment file or scenery did not load still stands
    // with what did.
    (void)system_.implement_raw->load_field(
        [&](core::has_3d_t::view_t& view, CFieldMap* field_map, std::vector<CModel*>& models) {
            if (!map) return false;
            // The cast yields null when the scene's map is of another type, so load_env has to be
            // given the field as possibly absent. The map itself stays owned by floor_map.
            const stratum::field_holder_t field{&view.loaded, dynamic_cast<field::CFieldMap*>(field_map), &models};
            return stratum::load_env(*map, field, system_.master_seed, detail, name.c_str());
        });
    // Bit 0 of the field record's flags_b selects shadow pass 5; without the bit, or without a
    // map, it is 1.
    const bool lit = map && (map->field_record().flags_b & 0x01) != 0;
    system_.implement_raw->shadow_pass = lit ? 5 : 1;
    if (services_i* s = services()) s->refresh_light_directions();
    return true;
}

string_t floor_name(int32_t serial) {
    const info::floorinf_t record = floorinf_find(serial);
    if (!record) return string_t();
    const string_t& name = btText::text(1, record.stage_id());
    if (name.empty()) return string_t();
    const uint32_t flags = floor_flags(record);
    const string_t& format = btText::text(0, 123);
    // The name is wrapped in text 123 only with bit 24 set and bit 30 clear; if that text is empty
    // the plain name is returned.
    if ((flags & kBit24) && !(flags & kBit30) && !format.empty())
        return btText::fill_text(format, {std::string(name.c_str())});
    return name;
}

string_t floor_name_ex(int32_t serial) {
    const info::floorinf_t record = floorinf_find(serial);
    if (!record) return string_t();
    const string_t& name = btText::text(1, record.stage_id());
    if (name.empty()) return string_t();
    // The name belongs to the given serial, but the format and the number come from the current
    // floor's flags. Current flags of 0x00030005 pick text 122 and fill in the number 5.
    const uint32_t current = static_cast<uint32_t>(data::ivalue(6));
    const string_t& format = btText::text(0, 119 + floor_kind_of(current));
    if (!format.empty())
        return btText::fill_text(format, {std::string(name.c_str()), static_cast<int64_t>(current & 0xFFFFu)});
    return name;
}

terrain_info_t terrain_info(int32_t serial) {
    terrain_info_t info;
    const info::floorinf_t record = floorinf_find(serial);
    if (!record) return info;
    if ((static_cast<uint32_t>(record.stage_id()) & 0x00F00000u) == 0) return info;
    // The field record is found by the key the floor's models are loaded
    // under, so a name without a folder finds the record of folder\name.
    const std::string name = record_name(record);
    info.record = stratum::fieldinf_by_name(stratum::stratum_key(name.c_str()).c_str());
    // Set whatever the lookup by name yields: it says that the floor has a field map name to look
    // up, not that a record matched.
    info.valid = true;
    return info;
}

int32_t terrain_number(int32_t serial) {
    const info::floorinf_t record = floorinf_find(serial);
    if (!record) return 0;
    // Tested here as well because terrain_info answers such a stage with an invalid result:
    // 0x25000003 is returned as it is, while 0x25100008 goes on to its field record.
    if ((static_cast<uint32_t>(record.stage_id()) & 0x00F00000u) == 0) return record.stage_id();
    return static_cast<int32_t>(terrain_info(serial).record.id);
}

}  // namespace dunvel::battle
