/*
 * Turns the raw bytes of a file into UTF-16 text, choosing the decoder by the bytes the file opens
 * with. load_disguise_memo reads the file into a block and passes it as a span to
 * decode_disguise_memo, which cuts off the mark it recognised and hands the rest to one of the
 * helpers. Nothing is kept between calls, and the returned string is a copy that does not refer to
 * the input.
 */
#include "system/disguise_memo.h"

#include "engine/archive.h"
#include "engine/system.h"
#include "platform/win32.h"
#include "platform/win32/win32_locale_text.h"

#include <vector>

namespace dunvel::system_menu {

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    size_t i = 0;
    for (uint8_t b : prefix)
        if (bytes[i++] != b) return false;
    return true;
}

std::u16string from_utf32(std::span<const uint8_t> units, bool big_endian) {
    std::u16string out;
    out.reserve(units.size() / 4);
    for (size_t i = 0; i + 4 <= units.size(); i += 4) {
        const uint32_t c = big_endian ? (uint32_t(units[i]) << 24) | (uint32_t(units[i + 1]) << 16) |
                                            (uint32_t(units[i + 2]) << 8) | units[i + 3]
                                      : (uint32_t(units[i + 3]) << 24) | (uint32_t(units[i + 2]) << 16) |
                                            (uint32_t(units[i + 1]) << 8) | units[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\xFFFD');
        } else if (c >= 0x10000) {
            // Above U+FFFF a code point takes two units, each carrying ten bits of its offset from
            // 0x10000. For U+1F600 the offset is 0xF600: the upper bits give 0x3D and so 0xD83D,
            // the lower ten give 0x200 and so 0xDE00.
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::u16string from_utf16(std::span<const uint8_t> units) {
    std::u16string out(units.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(units[2 * i] | (units[2 * i + 1] << 8));
    return out;
}

std::u16string convert(std::span<const uint8_t> bytes, UINT code_page) {
    if (bytes.empty()) return {};
    return MultiByteToWString(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), &MultiByteToWideChar,
                              code_page);
}

}  // namespace

std::u16string decode_disguise_memo(std::span<const uint8_t> bytes) {
    // This test has to come before the one for FF FE, which is also the start of this mark; the
    // other way round, UTF-32 text would be split into 16-bit units with a zero after each ASCII
    // letter.
    if (starts_with(bytes, {0xFF, 0xFE, 0x00, 0x00})) return from_utf32(bytes.subspan(4), false);
    if (starts_with(bytes, {0x00, 0x00, 0xFE, 0xFF})) return from_utf32(bytes.subspan(4), true);
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return convert(bytes.subspan(3), CP_UTF8);
    if (starts_with(bytes, {0xFF, 0xFE})) return from_utf16(bytes.subspan(2));
    if (starts_with(bytes, {0xFE, 0xFF})) {
        // Read as little-endian, then every unit's bytes swapped by the locale mapping.
        const std::u16string swapped = from_utf16(bytes.subspan(2));
        // LCMapStringW does not accept a source length of zero, so a file holding only the mark
        // ends here.
        if (swapped.empty()) return {};
        const int needed = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_BYTEREV, swapped.data(), int(swapped.size()),
                                        nullptr, 0);
        if (needed <= 0) return {};
        std::u16string out(size_t(needed) + 10, u'\0');
        const int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_BYTEREV, swapped.data(), int(swapped.size()),
                                   out.data(), needed + 10);
        out.resize(size_t(n > 0 ? n : 0));
        return out;
    }
    return convert(bytes, CP_ACP);
}

std::u16string load_disguise_memo(const char16_t* path) {
    DWORD size = 0;
    void* block = path ? LoadFile(path, &size, 0) : nullptr;
    if (!block) return {};
    const std::u16string text = decode_disguise_memo({static_cast<const uint8_t*>(block), size});
    LocalFree(block);
    return text;
}

}  // namespace dunvel::system_menu
