/*
 * Eases a timeline by running a named script function with t; the argument and result lists live
 * only for the call, and failure leaves value untouched.
 */
#include "script/host/timeline_curve.h"

#include "script/host/LuaScript.h"

#include <vector>

bool TimelineScriptCurve(const char* name, double t, double* value) {
    ScriptHost* host = GetScriptHost();
    if (!host || !name || !value) return false;
    std::vector<ScriptCallArg> arguments, results;
    AppendNumber(arguments, t);
    if (!host->CallFunction({name, &results, 1, &arguments})) return false;
    *value = !results.empty() && results[0].type == dunvel::lua::type_number ? results[0].number : 0.0;
    return true;
}
