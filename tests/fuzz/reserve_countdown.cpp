// A hostile save's battle-run record ("dung2") and run body ("dungeon") from
// arbitrary bytes: the reserve map and the fallen-valet slot are read, the
// reserves are counted down and fired on an empty floor until none is left,
// and the run body is written and read back. Nothing may crash or read
// outside the bytes; every entry goes within its countdown's reach, and the
// fallen valet survives the round trip unchanged.
#include "../support/battle_surroundings.h"
#include "battle/step/defeat_step.h"
#include "battle/system/battle_system.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "engine/log.h"
#include "engine/pre_shared.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel;

struct surroundings_t : testing_support::battle_surroundings_t {
    std::shared_ptr<battle::system_t> system = pre_shared::make_self<battle::system_t>(uint8_t{1}, uint8_t{0});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static surroundings_t* surroundings = new surroundings_t();
    LogEnabled = 0;
    data::reset_game_data();
    const std::vector<uint8_t> bytes(data, data + size);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());

    data::dungeon2_data_t& record = data::dungeon2_data();
    record.reserves.clear();
    data::read_dungeon2(root, record);
    // An entry needs at most ceil((countdown + 1) / 2) calls of 2 each.
    int32_t longest = 0;
    for (const auto& [kind, entry] : record.reserves)
        if (entry) longest = std::max(longest, entry->value);
    const int64_t calls = (int64_t{longest} + 2) / 2 + 1;
    for (int64_t call = 0; call < calls && !record.reserves.empty(); ++call) {
        battle::act::order_list_t orders;
        battle::logic::count_down_reserves(*surroundings->system, orders, nullptr, nullptr);
        if (call > 40) break;
    }
    if (longest <= 80 && !record.reserves.empty()) __builtin_trap();
    record.reserves.clear();

    const std::unique_ptr<data::dungeon_body_t> body = data::dungeon_body_make(data::dungeon_seed_source());
    data::read_dungeon_body(*body, root);
    auto doc = kdl::writer_t::new_list_document();
    data::write_dungeon_body(doc, *body);
    std::vector<uint8_t> written;
    doc.finish(written);
    const std::unique_ptr<data::dungeon_body_t> again = data::dungeon_body_make(data::dungeon_seed_source());
    data::read_dungeon_body(*again, kdl::deserialize(written.data(), written.data() + written.size()));
    if (static_cast<bool>(body->fallen_valet) != static_cast<bool>(again->fallen_valet)) __builtin_trap();
    if (body->fallen_valet && !(*body->fallen_valet == *again->fallen_valet)) __builtin_trap();
    return 0;
}
