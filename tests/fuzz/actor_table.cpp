// Any bytes as the actor table "btActor": the loader must read only whole
// 96-byte records inside the file, sort them by race, and find every
// record's race again; every field of every record is read.
#include "fuzz_folder.h"
#include "interface/actors/actor_table.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btActor", data, size);
    Interface::reload_actor_table();
    const auto records = Interface::actor_table().records();
    int64_t previous = INT64_MIN;
    volatile float sink = 0.0f;
    for (const Interface::actorinf_t record : records) {
        if (record.race() < previous) __builtin_trap();
        previous = record.race();
        const Interface::actorinf_t found = Interface::find_actorinf(static_cast<gameid::RACE_ID>(record.race()));
        if (!found || found.race() != record.race()) __builtin_trap();
        if (record.figure_name().size() > 24 || record.passive_name().size() > 12) __builtin_trap();
        sink = sink + record.figure_param_a() + record.figure_param_b() + record.figure_scale() + record.height() +
               record.depth() + record.base_value() + record.width() + record.tall() +
               static_cast<float>(record.flags()) +
               static_cast<float>(record.figure_kind()) + static_cast<float>(record.figure_number());
    }
    (void)Interface::find_actorinf(static_cast<gameid::RACE_ID>(INT32_MIN));
    (void)Interface::find_actorinf(static_cast<gameid::RACE_ID>(INT32_MAX));
    return 0;
}
