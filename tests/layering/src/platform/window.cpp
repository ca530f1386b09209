#include "platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <iconv.h>
#include "platform/testing.h"
