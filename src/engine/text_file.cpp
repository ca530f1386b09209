/*
 * Turns a whole file into UTF-16 text. ReadTextFileW loads the bytes and hands them to decode,
 * which tests the leading marks in a fixed order and passes the bytes to one of two converters:
 * from_code_page for 8-bit text, utf16 for text already in 16-bit units.
 */
#include "engine/text_file.h"

#include "engine/archive.h"
#include "engine/system.h"
#include "platform/win32.h"

namespace dunvel::text_file {
namespace {

std::u16string from_code_page(std::span<const uint8_t> bytes, UINT code_page) {
    if (bytes.empty()) return {};
    return MultiByteToWString(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                              &MultiByteToWideChar, code_page);
}

// Byte pairs are joined by shifts, so the result does not depend on the machine's byte order: FF
// FE 41 00 read little-endian gives FEFF 0041.
std::u16string utf16(std::span<const uint8_t> bytes, bool big_endian) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        out[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    }
    return out;
}

bool starts_with(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> mark) {
    // Checked first, so a file shorter than the mark is never read past its end.
    if (bytes.size() < mark.size()) return false;
    size_t i = 0;
    for (uint8_t m : mark)
        if (bytes[i++] != m) return false;
    return true;
}

}  // namespace

std::u16string decode(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return from_code_page(bytes.subspan(3), CP_UTF8);
    // The UTF-32 marks first: the little-endian one begins like UTF-16LE's.
    if (starts_with(bytes, {0xFF, 0xFE, 0x00, 0x00}) || starts_with(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return from_code_page(bytes.subspan(4), CP_ACP);
    if (starts_with(bytes, {0xFF, 0xFE})) return utf16(bytes, false);
    if (starts_with(bytes, {0xFE, 0xFF})) return utf16(bytes, true);
    return from_code_page(bytes, CP_ACP);
}

}  // namespace dunvel::text_file

std::u16string ReadTextFileW(const char16_t* path) {
    if (!path) return {};
    DWORD size = 0;
    void* block = LoadFile(path, &size, 0);
    if (!block) return {};
    // The decoded string owns its characters, so the loaded block can be freed before returning.
    std::u16string text = dunvel::text_file::decode({static_cast<const uint8_t*>(block), size});
    (void)LocalFree(block);
    return text;
}
