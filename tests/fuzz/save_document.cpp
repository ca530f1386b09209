// Loads arbitrary bytes as a save document, decodes every section and run
// record (the valet records and the dungeon run body with its knowledge map
// included), and checks the two promises of the save:
//   - what was loaded is written back as it was: load, save, load, save
//     gives the same bytes twice;
//   - encoding is stable: with every section flagged stale, a save that is
//     loaded, decoded and saved again (everything stale once more) gives the
//     same bytes.
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/valets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel::data;

// Decodes everything; with `stale`, also flags every decoded form changed.
void touch_everything(bool stale) {
    auto mark = [stale](auto& holder) {
        if (stale) holder.blob_valid = 0;
    };
    mark(ivalues());
    mark(fvalues());
    mark(svalues());
    mark(player_record());
    mark(kdl_party_get());
    for (auto s : {int_set_section::avalet, int_set_section::kill, int_set_section::notimport})
        mark(int_set_cache_get(s));
    for (auto s : {int_map_section::cvalet, int_map_section::vyriki, int_map_section::ryriki, int_map_section::bexp})
        mark(int_map_cache_get(s));
    mark(item_drop_streams());
    mark(kdl_build_get());
    mark(kdl_shortcuts_get());
    mark(latest_result());
    mark(valets());
    if (status_data_t* status = existing_status_data()) {
        for (auto& [id, entry] : status->parsed().units) {
            unit_hp_pair(entry);
            mark(entry);
        }
        mark(*status);
    }
    if (dungeon_data_t* dungeon = existing_dungeon_data()) {
        if (dungeon_body_t* body = dungeon->parsed()) {
            body->knowledge_map();
            mark(body->knowledge);
        }
        mark(*dungeon);
    }
}

std::vector<uint8_t> save() {
    std::vector<uint8_t> out;
    static_cast<void>(save_game_data(out));
    return out;
}

void load(const std::vector<uint8_t>& bytes) {
    if (!load_game_data(bytes.data(), bytes.size())) __builtin_trap();
}

// A still clock: a load advances the chance generators by the time, which
// would make two decodes of one document differ.
double still_clock() { return 0.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        register_valet_section();
        set_dungeon_clock(&still_clock);
        return true;
    }();
    (void)registered;
    static_cast<void>(load_game_data(data, size));
    touch_everything(false);
    const std::vector<uint8_t> first = save();
    load(first);
    if (save() != first) __builtin_trap();

    touch_everything(true);
    const std::vector<uint8_t> encoded = save();
    load(encoded);
    touch_everything(true);
    if (save() != encoded) __builtin_trap();

    reset_game_data();
    return 0;
}
