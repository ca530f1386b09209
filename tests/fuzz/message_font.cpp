// The stored message font and the face's vertical offset as any bytes of any
// size may hold them: the first byte splits the rest into the "MessageFont"
// value and the offset stored under the shared font key for the face that
// value names (a 4-byte NaN among them), then the message font is loaded
// and the offset read as the offset dialog reads it.
#include "app/config/message_font.h"
#include "engine/registry.h"
#include "fuzz_folder.h"
#include "platform/testing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    static const bool pointed = [] {
        platform::testing::set_registry_folder(folder.root().string());
        return true;
    }();
    (void)pointed;
    if (size < 1) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    const uint8_t* font = data + 1;
    const uint8_t* offset = font + split;
    const size_t offset_size = size - 1 - split;
    (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont");
    if (split > 0) (void)SetRegistryValue(HKEY_CURRENT_USER, u"main", "MessageFont", REG_BINARY, font, static_cast<DWORD>(split));
    // The face of a 60-byte value (terminated here as the loader does).
    char face[32] = "face";
    if (split == 60) {
        std::memcpy(face, font + 28, 31);
        face[31] = '\0';
    }
    if (face[0] && offset_size > 0)
        (void)SetRegistryValue(dunvel::kCommonRoot, u"v1_font", face, REG_DWORD, offset, static_cast<DWORD>(offset_size));
    dunvel::message_font::LoadMessageFont();
    const D3DFont::SDesc& desc = dunvel::message_font::MessageFontDesc();
    // The offset is computed for the sanitizers' sake; its value is not checked.
    const float offset_seen = GetFontBaselineOffset(desc.logfont.lfFaceName, true) + desc.vertical_offset;
    static_cast<void>(offset_seen);
    if (face[0]) (void)DeleteRegistryValue(dunvel::kCommonRoot, u"v1_font", face);
    return 0;
}
