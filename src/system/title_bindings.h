// The title's script functions: the data loads, the manager and process,
// the items, the gallery flags, the "Me" menu and calls, the pages and the
// staff roll's start.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

std::span<const script_api::row_t> TitleBindings();
// Registers the title's functions as globals of a script state.
void RegisterTitleBindings(lua_State* state);

// An item file or track name with the page index put in: the first integer
// conversion (%d, %02d, %i ...) takes `index`, every other "%" stays as it
// is. None when the result would pass 255 bytes.
std::optional<std::string> FormatTitleItemName(const char* pattern, int32_t index);
