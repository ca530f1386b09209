// Any bytes as the capture table "btCapture": the rows come sorted by key and
// each is found again by bisection, and the chance of every row stays a number
// for any attempt and hit points, whatever floats the row holds.
#include "battle/rules/capture_rules.h"
#include "data/unit_table.h"
#include "fuzz_folder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btCapture", data, size);
    info::capture_table().request_reload();

    const double inf = std::numeric_limits<double>::infinity();
    int32_t previous = INT32_MIN;
    for (const info::captureinf_t row : info::capture_table().records()) {
        if (row.id() < previous) __builtin_trap();
        previous = row.id();
        if (data::captureinf_find(row.id()).id() != row.id()) __builtin_trap();
        for (const int32_t attempt : {INT32_MIN, 0, 1, 2, 7, INT32_MAX})
            for (const double hp : {-1.0, 0.0, 1.0, 5.0, 10.0, inf, std::nan("")}) {
                const double p = battle::logic::capture_chance(row, attempt, hp, 10.0);
                if (std::isnan(p)) __builtin_trap();
            }
    }
    return 0;
}
