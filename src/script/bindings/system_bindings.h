// The system, text and menu bindings of the script API (the table is
// SystemBindings in script/bindings/script_api.h) and the two rules they share with
// their tests: the program version as scripts see it and the reset value of
// a system flag.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"
#include "platform/win32/win32_module.h"

#include <cstdint>

// The game window's menu command that opens the configuration dialog.
inline constexpr UINT kOpenConfigCommand = 41012;

// The product version as one number: the first part (at most 255) times 256
// plus the second part times 10 and the third (together at most 255); 256
// without a version record.
[[nodiscard]] int32_t ScriptProgramVersion(const VS_FIXEDFILEINFO* version);

// Puts a system flag back to its reset value: 0, 2 and 26 set, the two
// settings' flags (9, 10) untouched, 22 through the strict wait mode, every
// other flag cleared by its rule; nothing outside 0..26.
void ResetScriptSystemFlag(int32_t type);
