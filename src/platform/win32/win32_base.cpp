/*
 * Keeps one last-error value per thread, starting at ERROR_SUCCESS.
 */
#include "platform/win32/win32_base.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
