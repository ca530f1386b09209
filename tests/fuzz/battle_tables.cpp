// Any bytes as the battle effect tables "btEffect" and "btSingly" (the same
// bytes for both; a header names one record size, so at most one loads):
// each loader reads only whole records inside the file and sorts them by id;
// every id is found again; the timing and the instance geometry of every
// effect record and every field of every singly record are computed, NaN,
// huge and duplicate values included.
#include "fuzz_folder.h"
#include "battle/floor/stratum_geometry.h"
#include "interface/effects/effect_player.h"
#include "interface/effects/effect_table.h"
#include "interface/effects/singly_table.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const fuzzsupport::fuzz_folder folder;
    static const bool floor_set = (stratum::set_floor_size(10, 8), true);
    (void)floor_set;
    folder.write_data("btEffect", data, size);
    folder.write_data("btSingly", data, size);
    Interface::reload_effect_table();
    Interface::reload_singly_table();

    volatile double sink = 0.0;
    int64_t previous = INT64_MIN;
    const Interface::effect_subject_t subject{{2, 3, 4, 5}, 0};
    const std::vector<horizontal_t<float>> points{{1.0f, 1.0f}, {7.5f, 2.0f}};
    const std::vector<horizontal_t<int>> cells{{3, 3}, stratum::no_cell_point};
    for (const Interface::effectinf_t record : Interface::effect_table().records()) {
        if (record.id() < previous) __builtin_trap();
        previous = record.id();
        const Interface::effectinf_t found = Interface::find_effectinf(record.id());
        if (!found || found.id() != record.id()) __builtin_trap();
        const Interface::effect_times_t t = Interface::effect_timing(record.id(), subject, points[1]);
        sink = sink + t[0] + t[1] + t[2] + t[3] + record.lift() + record.scale() + record.effect();
        for (int direction : {2, 9})
            for (const auto& i : Interface::effect_instances(record, subject, direction, points, points, cells))
                sink = sink + i.from.x + i.from.y + i.from.z + i.to.x + i.to.y + i.to.z;
        sink = sink + Interface::effect_int(record.travel()) + record.value_bits() + record.value2_bits();
    }
    previous = INT64_MIN;
    for (const Interface::singlyinf_t record : Interface::singly_table().records()) {
        if (record.id() < previous) __builtin_trap();
        previous = record.id();
        const Interface::singlyinf_t found = Interface::find_singlyinf(record.id());
        if (!found || found.id() != record.id()) __builtin_trap();
        sink = sink + record.effect() + record.height() + record.scale() + record.height_rate() + record.scale_rate() +
               record.aura_pull() + record.flags();
    }
    (void)Interface::find_effectinf(INT32_MIN);
    (void)Interface::find_singlyinf(INT32_MAX);
    return 0;
}
