// Whether shader-model-2 effects may run: the shader-enable setting is on,
// the process-wide shader switch is on (engine/shader_switch.h), a device
// exists and it reports a vertex (pixel) shader version of at least 2.0.
#pragma once

bool IsVertexShader2Enabled();
bool IsPixelShader2Enabled();
