// Every binding of the script API called with argument lists made from the
// input: each call succeeds or fails with the binding layer's own report.
#include "script_api_driver.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = testsupport::open_api_state();
    ScriptVariables().clear();
    VolatileVarMap().clear();
    for (const script_api_run_t& run : ScriptApiRuns()) {
        for (const script_api::row_t& row : run.rows) {
            testsupport::call_with_bytes(L, row, data, size, [](const std::string&) { __builtin_trap(); });
        }
    }
    return 0;
}
