#include "script/script_process.h"

#include "script/LuaScript.h"

CScriptProcess::CScriptProcess() : CProcess("Script") {}

int CScriptProcess::Update(double) {
    (void)RunScript();
    return 1;
}

int CScriptProcess::Draw() { return 1; }
