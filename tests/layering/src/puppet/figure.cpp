// The figures link the shell, but tinyxml2 stays with the jointed sprites.
#include "app/screen.h"
#include <tinyxml2.h>
