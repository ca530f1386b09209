#include "engine/lua_glue.h"
#include "platform/window.h"

#include <lua.hpp>
