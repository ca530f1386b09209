// Calls of global script functions from the data layer.
#pragma once

#include "engine/lua_glue.h"

namespace dunvel::data {

// Calls the global script function `name` without arguments, through a
// protected call. Its results stay on the stack above the result's base for
// the caller to read and drop; without a live script host the result is not ok.
lua::call_result_t call_script_global(const char* name);

}  // namespace dunvel::data
