// The program's settings in the current user's registry. This is the only
// code that builds the settings key paths:
//   Software\<maker>\<product>[\<section>]    the program's own settings
//   Software\<maker>\Common[\<section>]       shared by the maker's products
// A root of kCommonRoot selects the second form under the current user.
// Sections are UTF-16, value names narrow (code page 932). The store never
// logs; a failed read returns 0 and callers keep their default.
// Also held here: the window colour, the custom key table and the vertical
// offsets of message font faces.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace dunvel {

// First key below "Software"; also the name of the maker's folder among the
// user's documents.
inline constexpr char kMakerKeyName[] = "dunvel";
inline constexpr char16_t kMakerKeyNameW[] = u"dunvel";
inline constexpr char16_t kProductKeyName[] = u"trelvash";
inline constexpr char16_t kCommonKeyName[] = u"Common";

// The root that means "the current user, the maker's shared key".
inline const HKEY kCommonRoot = reinterpret_cast<HKEY>(static_cast<intptr_t>(-2));

}  // namespace dunvel

// Hue, saturation, value and alpha of the window colour; 0, 0, 255, 153 by default.
extern int32_t WindowColorHSV[4];

// Reads a value into `buffer`. maxSize 0 means no limit; a value larger than
// maxSize fails rather than being cut. outSize (optional) is set to 0 first
// and to the bytes read on success. A null buffer reads only the size.
// Returns 1 when the value was read, else 0; a failed read leaves the buffer
// as it was.
BOOL GetRegistryValue(HKEY root, const char16_t* section, const char* name, void* buffer, DWORD maxSize,
                      DWORD* outSize = nullptr);
// Creates the key when needed and writes the value. size 0 takes the natural
// size of the type (GetRegistryValueSize). Returns 1 on success, else 0.
[[nodiscard]] BOOL SetRegistryValue(HKEY root, const char16_t* section, const char* name, DWORD type, const void* data,
                      DWORD size);
// The data size implied by a type: text types the narrow text's length + 1,
// REG_MULTI_SZ up to and including its closing double zero, 4 for the 32-bit
// types, 8 for REG_QWORD, 0 for any other type (or null data).
DWORD GetRegistryValueSize(DWORD type, const void* data);
// Whether the value exists under the product key of the current user.
[[nodiscard]] BOOL HasRegistryValue(const char16_t* section, const char* name);
// 1 when the value is gone afterwards (a missing key or value counts), 0 on failure.
BOOL DeleteRegistryValue(HKEY root, const char16_t* section, const char* name);
// A REG_DWORD under the product key of the current user.
BOOL SetRegistryDword(DWORD value, const char16_t* section, const char* name);
// A value equal to its default is not written while none is stored yet (-1);
// otherwise it is written: 1 on success, 0 on failure.
int SetRegistryDwordIfChanged(DWORD value, DWORD defaultValue, const char16_t* section, const char* name);
// Writes WindowColorHSV as "main"\"WndColorHSV" (REG_BINARY, 16 bytes), under
// the same rule as SetRegistryDwordIfChanged.
int SaveWindowColorHSV();

// Entry 0 to 11 of the custom key table ("custom"\"KeyCustom", 48 bytes), read
// on the first call that finds it and kept for the rest of the run; 0 while
// it cannot be read and for an index outside the table.
DWORD GetCustomKey(int index);
// Forgets the custom key table, so the next GetCustomKey reads it again.
void ResetCustomKeyTable();

// Vertical offset of a message font face, as a fraction of the font height:
// the 4-byte float stored under "Common"\"v1_font" by the face's name (when
// useRegistry is set and the value is exactly 4 bytes and not a NaN), else the
// built-in table's entry for the face (compared exactly), else 0.
float GetFontBaselineOffset(const char* face, bool useRegistry);
