/*
 * Reads, writes and deletes registry values and serves the few settings built on them. The basic
 * calls turn a root and a section into a key path through one shared helper, open that key, work
 * on it and close it again, so no key handle outlives a call. The helpers for numbers, the window
 * colour, the custom keys and the font offsets go through these calls. The window colour and the
 * custom key table are process-wide and have no lock; the table is filled by the first successful
 * read and stays until it is reset.
 */
#include "engine/registry.h"

#include "engine/byte_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

int32_t WindowColorHSV[4] = {0, 0, 255, 153};

namespace {

// SaveWindowColorHSV compares against this copy because WindowColorHSV itself can change at run
// time. The two initial values have to stay equal.
constexpr int32_t kDefaultWindowColorHSV[4] = {0, 0, 255, 153};
constexpr int kCustomKeyCount = 12;

DWORD g_customKeys[kCustomKeyCount] = {};
// Set only after a successful read, so a failed one is tried again on the next call.
bool g_customKeysRead = false;

// Where a value of (root, section) lives: root -2 is the current user with the
// maker's shared key in place of the product key.
struct settings_key_t {
    HKEY root;
    std::u16string path;
};

// Builds the path below the root; for example kCommonRoot with section "v1_font" gives
// HKEY_CURRENT_USER and Software\dunvel\Common\v1_font. A null or empty section adds no trailing
// backslash and names the product or shared key itself.
settings_key_t settings_key(HKEY root, const char16_t* section) {
    const bool common = root == dunvel::kCommonRoot;
    // kCommonRoot is only a marker and not a key handle, so it has to be replaced before the
    // registry functions see it.
    settings_key_t key{common ? HKEY_CURRENT_USER : root, u"Software\\"};
    key.path += dunvel::kMakerKeyNameW;
    key.path += u'\\';
    key.path += common ? dunvel::kCommonKeyName : dunvel::kProductKeyName;
    if (section && section[0]) {
        key.path += u'\\';
        key.path += section;
    }
    return key;
}

struct font_offset_t {
    const char* face;
    float offset;
};

// Faces whose glyphs sit too high or too low in their cell. The last seven
// are the weights of a Japanese gothic face, written here in code page 932.
#define DV_GOTHIC "\x8c\xb9\x83\x6d\x8a\x70\x83\x53\x83\x56\x83\x62\x83\x4e"
// The lookup takes the first exact match. An entry of 0.0 gives the same result as a face that is
// not listed.
const font_offset_t kFontOffsets[] = {
    {"Cambria Math", 2.48f},
    {"Candara", 0.07f},
    {"Gabriola", 0.5f},
    {"Gadugi", -0.07f},
    {"Lucida Sans Unicode", 0.0f},
    {"Malgun Gothic", 0.16f},
    {"Microsoft Himalaya", -0.07f},
    {"Microsoft JhengHei", -0.07f},
    {"Microsoft New Tai Lue", 0.16f},
    {"Microsoft Sans Serif", 0.16f},
    {"Microsoft Tai Le", 0.16f},
    {"Microsoft YaHei", 0.16f},
    {"Microsoft YaHei UI", 0.21f},
    {"MS Reference Sans Serif", 0.16f},
    {"MV Boli", 0.0f},
    {"PMingLiU-ExtB", 0.0f},
    {"Sitka Banner", 0.38f},
    {"Sitka Display", 0.38f},
    {"Sitka Heading", 0.38f},
    {"Sitka Small", 0.43f},
    {"Sitka Subheading", 0.38f},
    {"Sitka Text", 0.38f},
    {DV_GOTHIC " ExtraLight", 0.25f},
    {DV_GOTHIC " Light", 0.2f},
    {DV_GOTHIC " Normal", 0.2f},
    {DV_GOTHIC " Regular", 0.2f},
    {DV_GOTHIC " Medium", 0.25f},
    {DV_GOTHIC " Bold", 0.3f},
    {DV_GOTHIC " Heavy", 0.34f},
};
#undef DV_GOTHIC

}  // namespace

BOOL GetRegistryValue(HKEY root, const char16_t* section, const char* name, void* buffer, DWORD maxSize,
                      DWORD* outSize) {
    if (outSize) *outSize = 0;
    const settings_key_t where = settings_key(root, section);
    HKEY key = nullptr;
    if (RegOpenKeyExW(where.root, where.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD size = 0;
    // Asks for the stored size only. With maxSize 0 this size is what the second query may write,
    // so the caller's buffer must have room for the whole value.
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return 0;
    }
    // With maxSize 4 and a stored value of 10 bytes, size becomes 4 and the second query fails
    // with ERROR_MORE_DATA, so the call returns 0.
    if (maxSize != 0 && maxSize < size) size = maxSize;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return 0;
    if (outSize) *outSize = size;
    return 1;
}

BOOL SetRegistryValue(HKEY root, const char16_t* section, const char* name, DWORD type, const void* data,
                      DWORD size) {
    // REG_BINARY has no natural size, so passing 0 for it writes an empty value; binary callers
    // must give the size.
    if (size == 0) size = GetRegistryValueSize(type, data);
    const settings_key_t where = settings_key(root, section);
    HKEY key = nullptr;
    if (RegCreateKeyExW(where.root, where.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    const LONG rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

DWORD GetRegistryValueSize(DWORD type, const void* data) {
    if (!data) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return static_cast<DWORD>(std::strlen(static_cast<const char*>(data)) + 1);
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: return 4;
    case REG_MULTI_SZ: {
        // Stops at the first of two zero bytes in a row. For the bytes 'a', 0, 0 that is i = 1,
        // and i + 2 gives 3, which counts both zeros.
        DWORD i = 0;
        while (bytes[i] != 0 || bytes[i + 1] != 0) ++i;
        return i + 2;
    }
    case REG_QWORD: return 8;
    default: return 0;
    }
}

BOOL HasRegistryValue(const char16_t* section, const char* name) {
    const settings_key_t where = settings_key(HKEY_CURRENT_USER, section);
    HKEY key = nullptr;
    if (RegOpenKeyExW(where.root, where.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

BOOL DeleteRegistryValue(HKEY root, const char16_t* section, const char* name) {
    const settings_key_t where = settings_key(root, section);
    HKEY key = nullptr;
    const LONG open = RegOpenKeyExW(where.root, where.path.c_str(), 0, KEY_ALL_ACCESS, &key);
    // A missing key means the value is gone already, which counts as success; other open errors do
    // not.
    if (open == ERROR_FILE_NOT_FOUND) return 1;
    if (open != ERROR_SUCCESS) return 0;
    const LONG rc = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

BOOL SetRegistryDword(DWORD value, const char16_t* section, const char* name) {
    uint8_t bytes[4];
    // REG_DWORD is stored low byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return SetRegistryValue(HKEY_CURRENT_USER, section, name, REG_DWORD, bytes, 4);
}

int SetRegistryDwordIfChanged(DWORD value, DWORD defaultValue, const char16_t* section, const char* name) {
    // With default 3 and nothing stored, saving 3 writes nothing. If 5 is stored, 3 must be
    // written, or the old 5 would be read back next time.
    if (value == defaultValue && !HasRegistryValue(section, name)) return -1;
    return SetRegistryDword(value, section, name) ? 1 : 0;
}

int SaveWindowColorHSV() {
    if (std::equal(std::begin(WindowColorHSV), std::end(WindowColorHSV), kDefaultWindowColorHSV) &&
        !HasRegistryValue(u"main", "WndColorHSV"))
        return -1;
    std::vector<uint8_t> bytes;
    dunvel::byte_writer out(bytes);
    for (int32_t v : WindowColorHSV) out.i32(v);
    return SetRegistryValue(HKEY_CURRENT_USER, u"main", "WndColorHSV", REG_BINARY, bytes.data(),
                            static_cast<DWORD>(bytes.size()))
               ? 1
               : 0;
}

DWORD GetCustomKey(int index) {
    if (index < 0 || index >= kCustomKeyCount) return 0;
    if (!g_customKeysRead) {
        // A shorter value replaces only the leading bytes of the table.
        std::vector<uint8_t> bytes;
        dunvel::byte_writer out(bytes);
        // Filling the buffer from the table also gives it its 48 bytes, which is the limit passed
        // to the read; a longer stored value therefore fails.
        for (DWORD v : g_customKeys) out.u32(v);
        DWORD size = 0;
        if (!GetRegistryValue(HKEY_CURRENT_USER, u"custom", "KeyCustom", bytes.data(),
                              static_cast<DWORD>(bytes.size()), &size))
            return 0;
        dunvel::byte_reader in(bytes.data(), bytes.size());
        for (DWORD& v : g_customKeys) v = in.u32();
        g_customKeysRead = true;
    }
    return g_customKeys[index];
}

void ResetCustomKeyTable() {
    // The entries must be cleared along with the flag, because the next read starts from the
    // present table and old entries would show behind a shorter stored value.
    std::fill(std::begin(g_customKeys), std::end(g_customKeys), 0);
    g_customKeysRead = false;
}

float GetFontBaselineOffset(const char* face, bool useRegistry) {
    if (!face) return 0.0f;
    if (useRegistry) {
        uint8_t bytes[4] = {};
        DWORD size = 0;
        // The limit of 4 makes longer values fail, and the size check turns away shorter ones.
        // Both cases fall through to the built-in table.
        if (GetRegistryValue(dunvel::kCommonRoot, u"v1_font", face, bytes, 4, &size) && size == 4) {
            const float offset = dunvel::byte_reader(bytes, 4).f32();
            if (!std::isnan(offset)) return offset;
        }
    }
    for (const auto& entry : kFontOffsets)
        if (std::strcmp(entry.face, face) == 0) return entry.offset;
    return 0.0f;
}
