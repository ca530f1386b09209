// The one place log lines go: the debugger output of the process and the log
// file (UTF-16LE with a byte-order mark). Engine modules write error and
// warning lines to the log stream:
//
//   DV_LOG_ERROR << "bad value " << v << dunvel::LOG::end_line;
//
// which gives "<source path>(-1): error: bad value 3\r\n".
#pragma once

#include "platform/win32/win32_base.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

// Process-wide switch, 1 at start: while 0 nothing is logged at all.
extern std::atomic<int32_t> LogEnabled;

namespace dunvel::LOG {

std::ostream& get_logstream();
// Writes CR LF and flushes: the line goes out as one piece.
std::ostream& end_line(std::ostream& stream);

// Starts an engine error or warning line: the source path, "(-1): error: ".
std::ostream& error_line(const char* sourcePath);
std::ostream& warning_line(const char* sourcePath);

}  // namespace dunvel::LOG

#define DV_LOG_ERROR ::dunvel::LOG::error_line(__FILE__)
#define DV_LOG_WARNING ::dunvel::LOG::warning_line(__FILE__)

// printf-style lines in the runtime's dialect (see platform/win32/crt.h); CR LF is appended.
void DebugPrintA(const char* format, ...);
void DebugPrintW(const char16_t* format, ...);
// Complete narrow text (with its own line ends), when LogEnabled is set.
void LogTextIfEnabled(const char* text);
// Narrow text in the thread code page, converted and written; no switch test.
void WideLogText(const char* text);
// The writer every path ends in.
void WriteLogText(const char16_t* text);

// Text for an operating-system or Direct3D result code; valid until 16 more calls.
[[nodiscard]] const char* GetErrorText(DWORD code);

// The log file's path. Empty until the path layer's SetLogFile sets it; while
// empty, text reaches the debugger output only.
void SetLogFilePath(const std::u16string& path);
std::u16string GetLogFilePath();

// Lines written before the log file is opened would reach the debugger output
// only. While holding, such lines are also kept (up to 256 KiB) and
// ReleaseHeldLogLines writes them, in order, to the log file once it is set
// and emptied. Holding ends with the release; HoldLogLines(false) drops them.
void HoldLogLines(bool on);
void ReleaseHeldLogLines();
