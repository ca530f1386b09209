#pragma once

#include <SDL2/SDL_video.h>
