// The script curve of field object timelines: a key that names a script
// function eases by it. The program installs this as the timelines' curve.
#pragma once

// Calls the global script function `name` with t for one result: false when
// there is no script host or the call fails (the function is missing or
// raises an error); otherwise `value` is the number result, or 0 for a result
// of any other type.
bool TimelineScriptCurve(const char* name, double t, double* value);
