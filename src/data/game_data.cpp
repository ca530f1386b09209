#include "data/game_data.h"

#include "data/bt_param.h"
#include "data/dungeon_state.h"
#include "data/game_services.h"
#include "data/kdl_record.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/string.h"
#include "klib/kdl_reader.h"

#include <string>
#include <utility>

namespace dunvel::data {

namespace {

using kdl::node_t;
using kdl::writer_t;

struct hook_t {
    hook_id_t id;
    uint8_t point;
    std::function<void()> run;
};

struct hooks_t {
    std::vector<hook_t> reset;
    std::vector<hook_t> passives;
    hook_id_t next_id = 1;
};

hooks_t& hooks() {
    static hooks_t h;
    return h;
}

hook_id_t add_hook(std::vector<hook_t>& list, uint8_t point, std::function<void()> run) {
    const hook_id_t id = hooks().next_id++;
    list.push_back({id, point, std::move(run)});
    return id;
}

void remove_hook(std::vector<hook_t>& list, hook_id_t id) {
    std::erase_if(list, [id](const hook_t& h) { return h.id == id; });
}

// Runs the hooks of one point; a hook may add or remove hooks meanwhile, so
// they are copied first.
void run_hooks(const std::vector<hook_t>& list, uint8_t point) {
    std::vector<std::function<void()>> due;
    for (const hook_t& h : list)
        if (h.point == point) due.push_back(h.run);
    for (auto& run : due) run();
}

void run_reset_hooks(reset_point point) { run_hooks(hooks().reset, static_cast<uint8_t>(point)); }

std::vector<uint8_t>& kept_battle_blob() {
    static std::vector<uint8_t> blob;
    return blob;
}

void write_key(writer_t& doc, const char* key) {
    doc.put_string(key, static_cast<int>(std::char_traits<char>::length(key)));
}

void write_blob(writer_t& doc, const char* key, const std::vector<uint8_t>& blob) {
    write_key(doc, key);
    doc.put_binary(blob.data(), blob.data() + blob.size());
}

void write_inf(writer_t& doc) {
    const dungeon_state_t& state = dungeon_state();
    write_key(doc, "inf");
    auto inf = writer_t::open_list(doc);
    inf.put_bool(state.maze_rank > 0);
    inf.put_int(state.maze_param);
    inf.put_int(state.maze_rank);
    inf.put_int(state.dungeon_mode);
    inf.put_bool(state.dungeon_flag != 0);
}

void read_inf(const node_t& inf) {
    const node_t::list_t* items = inf.list();
    const size_t n = items ? items->size() : 0;
    auto at = [&](size_t i) -> const node_t* { return i < n ? &(*items)[i] : nullptr; };
    const bool maze_like = at(0) ? at(0)->bool_or(false) : false;
    const int32_t param = at(1) ? at(1)->int_or(0) : 0;
    const int32_t rank = at(2) ? at(2)->int_or(maze_like ? 1 : 0) : (maze_like ? 1 : 0);
    const int32_t mode = at(3) ? at(3)->int_or(0) : 0;
    const bool flag = at(4) ? at(4)->bool_or(false) : false;
    set_dungeon_state(mode, rank, param, flag ? 1 : 0);
}

std::span<const uint8_t> blob_under(const node_t& root, const char* key) {
    return kdl::map_value_span(root, string_t(key));
}

}  // namespace

hook_id_t add_reset_hook(reset_point point, std::function<void()> hook) {
    return add_hook(hooks().reset, static_cast<uint8_t>(point), std::move(hook));
}

void remove_reset_hook(hook_id_t id) { remove_hook(hooks().reset, id); }

hook_id_t add_passive_invalidation_hook(std::function<void()> hook) {
    return add_hook(hooks().passives, 0, std::move(hook));
}

void remove_passive_invalidation_hook(hook_id_t id) { remove_hook(hooks().passives, id); }

void invalidate_passives() {
    run_hooks(hooks().passives, 0);
    if (status_data_t* status = existing_status_data()) {
        if (status->range_limit_cache != 0 || status->passive16_cache != -1 || status->override_action_cache != 0) {
            status->range_limit_cache = 0;
            status->passive16_cache = -1;
            status->override_action_cache = 0;
            status->blob_valid = 0;
        }
    }
}

std::vector<uint8_t>& battle_blob() { return kept_battle_blob(); }

void reset_game_data() {
    // Only references actually held go back, so a reset never drops an
    // object's last count twice.
    release_camp_facility();
    release_battle_system();
    hud().hide_operation_guide();
    kept_battle_blob().clear();
    hud().clear_operation_guide_drawers();
    reset_result();
    replace_status_data(nullptr);
    dungeon_data_install(nullptr);
    dungeon2_install(nullptr);

    // Integer variable 32 goes back to 0 with the rest of the variables here;
    // clearing it on its own first would only decode the old variables.
    // "notimport" has its own emptying, shared with whoever clears the set alone.
    for (size_t i = 0; i < section_count; ++i) {
        const auto s = static_cast<section>(i);
        if (s == section::notimport)
            clear_notimport();
        else
            section_of(s).reset();
    }
    run_reset_hooks(reset_point::sections);

    set_ivalue(13, 1);
    set_ivalue(5, 2);
    set_ivalue(14, config_int(2, 1));

    run_reset_hooks(reset_point::tables);
    btParam::replace_table(nullptr);
    reset_dungeon_state();
    run_reset_hooks(reset_point::caches);
}

bool save_game_data(std::vector<uint8_t>& out) {
    // The blobs are most of the document: their sizes, taken first in the
    // order they are written (encoding what is stale, as writing would),
    // give the document its room at once.
    size_t blob_bytes = 0;
    for (size_t i = 0; i < section_count; ++i)
        if (static_cast<section>(i) != section::result) blob_bytes += section_of(static_cast<section>(i)).encoded().size();
    if (status_data_t* status = existing_status_data()) blob_bytes += status->encoded().size();
    if (dungeon_data_t* dungeon = existing_dungeon_data()) blob_bytes += dungeon->encoded().size();
    blob_bytes += section_of(section::result).encoded().size();

    // The battle's document, written after the room is made, is taken to be
    // as large as the last one: saves follow each other at every status
    // refresh, and a document that outgrows its room copies what it holds.
    static size_t last_battle_bytes = 0;
    auto doc = writer_t::new_map_document();
    doc.reserve(blob_bytes + 4096 + last_battle_bytes);
    write_inf(doc);
    for (size_t i = 0; i < section_count; ++i) {
        const section s = static_cast<section>(i);
        if (s == section::result) continue;  // written after the run records
        write_blob(doc, section_key(s), section_of(s).encoded());
    }
    if (status_data_t* status = existing_status_data()) write_blob(doc, "status", status->encoded());
    if (dungeon_data_t* dungeon = existing_dungeon_data()) write_blob(doc, "dungeon", dungeon->encoded());
    if (dungeon2_data_t* dungeon2 = existing_dungeon2_data()) {
        write_key(doc, "dung2");
        write_dungeon2(doc, *dungeon2);
    }
    write_blob(doc, section_key(section::result), section_of(section::result).encoded());

    battle_system_i* battle = battle_system();
    if (battle && battle->has_running_battle()) {
        auto battle_doc = writer_t::new_map_document();
        // With room to spare: a look for room asks for more than it writes.
        if (last_battle_bytes) battle_doc.reserve(last_battle_bytes + 4096);
        if (battle->save(battle_doc)) {
            std::vector<uint8_t> bytes;
            battle_doc.finish(bytes);
            last_battle_bytes = bytes.size();
            write_blob(doc, "battle", bytes);
        }
    }
    doc.finish_append(out);
    return true;
}

bool load_game_data(const uint8_t* bytes, size_t size) {
    reset_game_data();
    const node_t root = kdl::deserialize(bytes, bytes ? bytes + size : bytes);
    if (!root.is_map()) return false;

    if (const node_t* inf = kdl::map_find(root, string_t("inf"))) read_inf(*inf);
    for (size_t i = 0; i < section_count; ++i) {
        const section s = static_cast<section>(i);
        map_cache_assign(s, blob_under(root, section_key(s)));
    }

    const auto status_bytes = blob_under(root, "status");
    if (!status_bytes.empty()) {
        auto record = status_data_make();
        record->blob.assign(status_bytes.begin(), status_bytes.end());
        record->blob_valid = 1;
        record->decoded = 0;
        replace_status_data(std::move(record));
    }
    const auto dungeon_bytes = blob_under(root, "dungeon");
    if (!dungeon_bytes.empty()) {
        auto record = dungeon_data_make();
        record->blob.assign(dungeon_bytes.begin(), dungeon_bytes.end());
        record->blob_valid = 1;
        record->decoded = 0;
        dungeon_data_install(std::move(record));
    }
    if (const node_t* dung2 = kdl::map_find_map(root, string_t("dung2"))) {
        dungeon2_install(dungeon2_make());
        read_dungeon2(*dung2, dungeon2_data());
    }
    const auto battle_bytes = blob_under(root, "battle");
    if (!battle_bytes.empty()) kept_battle_blob().assign(battle_bytes.begin(), battle_bytes.end());
    return true;
}

}  // namespace dunvel::data
