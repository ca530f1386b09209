#pragma once

#include "engine/lua_glue.h"
#include "platform/window.h"
#include <zlib.h>
#include <stb/stb_image.h>
