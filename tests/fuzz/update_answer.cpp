// The update endpoint's answer as any bytes may hold it: the status token,
// the key lines and the version text made from them.
#include "app/net/update.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dunvel::update::answer_t answer = dunvel::update::ParseUpdateAnswer(text);
    for (const auto& [key, value] : answer.entries)
        if (key < 0 || key >= dunvel::update::key_count || value.size() > size) __builtin_trap();
    (void)dunvel::update::VersionText(answer);
    return 0;
}
