// Any bytes as the os-release file and as the mount table, the two texts of
// the machine that the system-information stand-ins read at start-up: both
// readers take the same input, and what they give back must hold together
// (no field longer than the input, every mount entry with its three fields).
#include "platform/win32/system_facts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const platform::facts::os_release release = platform::facts::parse_os_release(text);
    if (release.name.size() > size || release.pretty_name.size() > size || release.version_id.size() > size)
        std::abort();

    const auto table = platform::facts::parse_mount_table(text);
    for (const auto& entry : table) {
        if (entry.device.empty() || entry.mount_point.empty() || entry.type.empty()) std::abort();
        if (entry.device.size() + entry.mount_point.size() + entry.type.size() > size) std::abort();
    }
    const auto* root = platform::facts::find_mount(table, "/");
    if (root && root->mount_point != "/") std::abort();
    return 0;
}
