#include "data/item.h"
#include "klib/table.h"
#include "engine/lua_glue.h"
#include "app/screen.h"
#include <lua.hpp>
#include <GL/gl.h>
