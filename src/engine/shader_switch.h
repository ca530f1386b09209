// The process-wide shader switch: on by default; a render-state scope that
// draws without shaders turns it off for its time. The shader checks
// (device/shader_checks.h) read it together with the shader-enable setting.
#pragma once

extern int ShaderSwitch;
