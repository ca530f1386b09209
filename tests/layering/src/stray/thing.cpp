#include "engine/lua_glue.h"
