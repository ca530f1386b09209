#include "script/script_process.h"

#include "device/d3d_app.h"
#include "script/LuaScript.h"

CScriptProcess::CScriptProcess() : CProcess("Script") {}

int CScriptProcess::Update(double) {
    (void)RunScript();
    return 1;
}

// The process draws no scene of its own: the picture is black.
int CScriptProcess::Draw() {
    if (D3DApp* app = D3DApp::instance(); app && app->device)
        app->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    return 1;
}
