// The story's process: one "Script" process stands on the process stack for
// each call frame of the script host (ScriptHostNotify pushes and releases
// them). Its update runs one step of the top script (RunScript).
//
// Main thread only. The step may destroy this process (a return pops its
// frame), so the update touches nothing of its own after RunScript.
#pragma once

#include "engine/process.h"

class CScriptProcess final : public CProcess {
public:
    CScriptProcess();

    int Update(double dt) override;
    int Draw() override;
};
