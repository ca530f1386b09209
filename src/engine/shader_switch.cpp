/*
 * Holds the single definition of the process-wide switch, initially on.
 */
#include "engine/shader_switch.h"

int ShaderSwitch = 1;
