/*
 * Keeps the one log function and the line counter that the whole Core shares, and sends formatted
 * messages to that function.
 */
#include "morph2d/core/core_log.h"

#include "morph2d/core/mph_core.h"
#include "platform/win32/crt.h"

#include <cstdarg>

namespace morph2d::core {

namespace {
mphLogFunction g_log = nullptr;
unsigned long long g_lines = 0;
}

unsigned long long log_lines_asked() { return g_lines; }

void log_line(const char* format, ...) {
    ++g_lines;
    if (!g_log) return;
    char buffer[256];
    va_list args;
    va_start(args, format);
    _vsnprintf_s(buffer, sizeof buffer, _TRUNCATE, format, args);
    va_end(args);
    // The buffer lives in this stack frame, so the text is valid only until the log function
    // returns.
    g_log(buffer);
}

void log_argument(const char* operation, const char* complaint) {
    log_line("[MPH] [E]%s: %s\n", operation, complaint);
}

}  // namespace morph2d::core

uint32_t GetCoreVersion() { return 0x04020004; }

mphLogFunction GetCoreLogFunction() { return morph2d::core::g_log; }

void SetCoreLogFunction(mphLogFunction function) { morph2d::core::g_log = function; }
