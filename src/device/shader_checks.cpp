/*
 * Answers whether vertex and pixel shaders of version 2.0 may be used; both queries test one
 * shared gate first, whose null check makes reading the app's caps afterwards possible.
 */
#include "device/shader_checks.h"

#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "engine/shader_switch.h"

namespace {

bool shaders_allowed() {
    D3DApp* app = D3DApp::instance();
    return dunvel::graphic_services::settings().shader_enable != 0 && ShaderSwitch != 0 && app && app->device;
}

}  // namespace

bool IsVertexShader2Enabled() {
    return shaders_allowed() && D3DApp::instance()->caps.VertexShaderVersion >= D3DVS_VERSION(2, 0);
}

bool IsPixelShader2Enabled() {
    return shaders_allowed() && D3DApp::instance()->caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
}
