// Any bytes as the speaker name table and as the menu frame metrics: the
// readers stay inside them, every record's texts are at most 32 bytes, the
// table is never empty, and the metrics come only from exactly 64 bytes.
#include "script/message/message_log.h"
#include "ui/framed_menu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::vector<SpeakerNameRecord> table = ParseSpeakerNames(bytes);
    if (table.empty() || table.size() != std::max<size_t>(1, size / 72)) std::abort();
    for (const SpeakerNameRecord& r : table)
        if (r.key.size() > 32 || r.format.size() > 32) std::abort();
    const char* name = size > 0 ? reinterpret_cast<const char*>(data) : nullptr;
    std::string key(name ? name : "", name ? strnlen(name, size) : 0);
    (void)FindSpeakerNameIn(table, key.c_str());
    const auto metrics = ParseFramedMenuMetrics(bytes);
    if (metrics.has_value() != (size == 64)) std::abort();
    if (metrics && metrics->size() != 16) std::abort();
    return 0;
}
