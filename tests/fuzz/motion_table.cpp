// Any bytes as the motion table "btMotion": parsed twice into one table (the
// second pass merges into every record the first made), then every filed
// part is resolved on a timeline. Nothing may read outside the document, no
// schedule may hold a null part, and the script bytes must agree with the
// parts that were filed.
#include "battle/orders/motion_table.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace dunvel::battle::act;

void check(const motion_script_t& script, const timing_t& timing) {
    bool emit = false, damage = false, flash = false;
    for (const part_schedule_t* schedule : {&script.common, &script.hooked, &script.overridden, &script.plain,
                                            &script.user_moved, &script.user_unmoved})
        for (const auto& [base, times] : *schedule) {
            if (base & ~0x1F00u) __builtin_trap();
            for (const auto& [time, parts] : times) {
                (void)resolve_time(timing, base, time);
                for (const auto& part : parts) {
                    if (!part) __builtin_trap();
                    emit |= part->needs_emit();
                    damage |= part->is_damage();
                    flash |= part->is_valets_flash();
                }
            }
        }
    if (emit != (script.has_emit != 0) || damage != (script.has_damage != 0) || flash != (script.has_valets_flash != 0))
        __builtin_trap();
    (void)resolve_time(timing, script.end_base, script.end_time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    motion_table_t table;
    const std::span<const uint8_t> bytes(data, size);
    parse_motion_document(table, bytes);
    parse_motion_document(table, bytes);
    timing_t timing;
    timing.start = 0.1;
    timing.contact = 0.3;
    timing.follow = 0.5;
    timing.release = 0.7;
    timing.end = 0.9;
    for (const auto& [key, script] : table) check(script, timing);
    return 0;
}
