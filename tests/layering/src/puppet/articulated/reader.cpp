// The jointed sprites see the engine, their own folder and tinyxml2.
#include "engine/archive.h"
#include "puppet/articulated/reader.h"
#include "app/screen.h"
#include <tinyxml2.h>
