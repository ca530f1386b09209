// A settings store file from arbitrary bytes, as a damaged or hostile one is
// met at start-up: the store is loaded through its own entry point and every
// group of settings read from it, the window colour converted both ways and
// the custom keys looked up.
//
// The first byte chooses the file: with bit 0 set, the rest is the store's
// body and its checksum is appended here, so that mutations reach the keys
// and values behind it; otherwise the rest is the file as it is. Its bits 1
// to 3 choose the groups of settings read beyond the main one, bit 4 writing
// the colour back (each value read is a lookup in the store, each write a
// new file: all of them every time would make this a slow target).
#include "app/settings.h"
#include "engine/registry.h"
#include "fuzz_folder.h"
#include "platform/testing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = ~0u;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    static const bool pointed = [] {
        platform::testing::set_registry_folder(folder.root().string());
        return true;
    }();
    (void)pointed;
    if (size == 0) return 0;

    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1) {
        const uint32_t crc = crc32_of(file.data(), file.size());
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    fuzzsupport::fuzz_folder::write(platform::testing::registry_store_path(), file.data(), file.size());
    platform::testing::reload_registry();

    using namespace dunvel::settings;
    ResetSettings();
    ResetCustomKeyTable();
    ReadMainSettings();
    if (data[0] & 2) {
        ReadDeviceSettings();
        ReadTextureFilterSettings();
    }
    if (data[0] & 4) ReadVoiceSettings();
    if (data[0] & 8) {
        ReadNetworkSettings([] { return false; });
        if (Settings().UserAccount.size() > 33792) __builtin_trap();
        for (int i = -1; i < 13; ++i) (void)CustomKey(i);
    }

    // What was read converts both ways, the stored record too.
    int32_t hsv[4];
    ArgbToHsv(Settings().WndColor, hsv);
    const DWORD back = HsvToArgb(hsv);
    (void)HsvToArgb(WindowColorHSV);
    ArgbToHsv(back, hsv);
    if (data[0] & 16) (void)SaveWindowColorHSV();
    return 0;
}
