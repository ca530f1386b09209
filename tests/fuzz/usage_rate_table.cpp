// Any bytes as the battle parameters "btParam": for every record whose
// "usage-rate" is a table, the verdict of the usage rate is 0 or 1 for any
// hit-point share (NaN included), distance and counts, whatever types and
// lengths its keys hold.
#include "battle/rules/usage_rules.h"
#include "data/bt_param.h"
#include "fuzz_folder.h"
#include "klib/kdl_node.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btParam", data, size);
    btParam::replace_table(btParam::load());

    const std::unique_ptr<btParam::holder_t> holder = btParam::load();
    const double nan = std::nan("");
    for (const auto& [id, record] : holder->records) {
        const kdl::node_t* table = ::kdl::map_find(*record, string_t("usage-rate"));
        if (!table || !table->is_map()) continue;
        battle::logic::rng64_t generator{static_cast<uint64_t>(id) | 1u};
        for (const double ratio : {0.0, 0.5, 1.0, nan, std::numeric_limits<double>::infinity()})
            for (const uint32_t count : {0u, 1u, 3u, 1000u, 0xFFFFFFFFu}) {
                battle::logic::usage_inputs_t in;
                in.hp_ratio = ratio;
                in.distance = in.allies = in.traps = in.ignited = count;
                const int32_t verdict = battle::logic::usage_rate_verdict(*table, in, generator);
                if (verdict != 0 && verdict != 1) __builtin_trap();
            }
    }
    btParam::replace_table(nullptr);
    return 0;
}
