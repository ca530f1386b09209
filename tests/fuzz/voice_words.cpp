// The voice settings and the stored pad identity read back from a settings
// store of arbitrary values: each record of the input names a value (one of
// the voice words, the group switches or "PadIdentity") and gives its type
// and bytes, as a damaged store or another program's writes leave them.
//
// Input: records of [value index, type, length, bytes...] until the input ends.
#include "app/config/config_pages.h"
#include "app/start/display_settings.h"
#include "app/settings.h"
#include "engine/registry.h"
#include "fuzz_folder.h"
#include "platform/testing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

struct value_name {
    const char16_t* section;
    const char* name;
};
constexpr value_name kValues[] = {{u"voice", "MENS"},   {u"voice", "ORLETHE"}, {u"voice", "LADIES"},
                                  {u"voice", "male"},   {u"voice", "female"},  {u"main", "PadIdentity"},
                                  {u"main", "PadState"}, {u"main", "PadEnable"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    static const bool pointed = [] {
        platform::testing::set_registry_folder(folder.root().string());
        return true;
    }();
    (void)pointed;
    for (const value_name& v : kValues) (void)DeleteRegistryValue(HKEY_CURRENT_USER, v.section, v.name);
    size_t at = 0;
    while (at + 3 <= size) {
        const value_name& v = kValues[data[at] % std::size(kValues)];
        const DWORD type = data[at + 1] & 1 ? REG_DWORD : REG_BINARY;
        const size_t length = std::min<size_t>(data[at + 2] % 40, size - at - 3);
        // A length of 0 asks the store for the type's own size (4 for a
        // number), so the bytes go through a zero-padded copy of room enough.
        uint8_t bytes[64] = {};
        std::copy_n(data + at + 3, length, bytes);
        (void)SetRegistryValue(HKEY_CURRENT_USER, v.section, v.name, type, bytes, static_cast<DWORD>(length));
        at += 3 + length;
    }

    using namespace dunvel;
    settings::ResetSettings();
    settings::ReadVoiceSettings();
    const config::voice_group_switches_t sw = config::ReadVoiceGroupSwitches();
    const auto& table = settings::VoiceCharacters();
    for (size_t i = 0; i < table.size(); ++i) {
        const config::voice_row_state_t row = config::ReadVoiceRow(static_cast<int>(i), sw.male, sw.female);
        if (row.volume < 0 || row.volume > 0xFFFF || row.caption.empty()) __builtin_trap();
        // The group bit follows the switch whatever the stored word held.
        const bool group_off = (table[i].word >> 17) & 1;
        const DWORD stored_switch = table[i].female ? settings::VoiceSwitches().female : settings::VoiceSwitches().male;
        if (group_off != (stored_switch == 0)) __builtin_trap();
    }
    const display_settings::pad_identity_t id = display_settings::ReadPadIdentity();
    if (id.kind < 1 || id.kind > 3) __builtin_trap();
    if (id.kind != 2 && id.port != 0) __builtin_trap();
    (void)display_settings::ReadPadSettings();
    return 0;
}
