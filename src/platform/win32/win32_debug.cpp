/*
 * Sends debugger text to the listeners that want it and answers the console and message-text calls
 * with fixed results. Both output functions first ask heard(), so text nobody wants costs no
 * conversion; the narrow one converts and hands over to the wide one, which passes the text to the
 * hooks and, if asked for, to standard error.
 */
#include "platform/win32/win32_debug.h"

#include "platform/hooks_internal.h"
#include "platform/win32/win32_text.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool environment_asks_for_stderr() {
    // The static is filled at the first call, so later changes to the environment variable have no
    // effect.
    static const bool asked = [] {
        const char* v = std::getenv("DV_DEBUG_OUTPUT");
        return v && std::strcmp(v, "1") == 0;
    }();
    return asked;
}

// One write per text, so that lines from several threads do not interleave.
void write_stderr(std::u16string_view text) {
    // The first call only measures the UTF-8 size, the second fills a string of exactly that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0) return;
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    const char* p = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from where it stopped; an
        // error ends it silently.
        const ssize_t w = ::write(STDERR_FILENO, p, left);
        if (w <= 0) return;
        p += w;
        left -= static_cast<size_t>(w);
    }
}

bool heard() { return environment_asks_for_stderr() || platform::hooks::debug_output_heard(); }

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (!text || !*text || !heard()) return;
    const std::u16string_view view(text);
    platform::hooks::keep_debug_output(view);
    if (environment_asks_for_stderr() || platform::hooks::debug_output_to_stderr()) write_stderr(view);
}

void OutputDebugStringA(LPCSTR text) {
    if (!text || !*text || !heard()) return;
    // With length -1 the count includes the terminating zero, so wide.c_str() ends at the
    // converted text.
    const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), n);
    OutputDebugStringW(wide.c_str());
}

BOOL AttachConsole(DWORD processId) {
    (void)processId;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL FreeConsole() { return TRUE; }

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments) {
    (void)flags, (void)source, (void)messageId, (void)languageId, (void)arguments;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really the address of the caller's pointer.
    if (buffer && (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER))
        *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
    else if (buffer && size > 0)
        buffer[0] = u'\0';
    // The buffer is already null or empty by now, so a caller that ignores the 0 result finds no
    // stale text.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
