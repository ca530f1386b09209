#include "engine/lua_glue.h"

#include <libdeflate.h>
#include <zlib.h>
#include "../engine/lua_glue.h"
#include "../klib/table.h"
#  include "klib/table.h"
#include <lauxlib.h>
