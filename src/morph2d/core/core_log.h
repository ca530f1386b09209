// The Core's log: every message is formatted (the runtime's printf dialect)
// into 256 bytes, cut to 255, and handed to the log function when one is set.
#pragma once

namespace morph2d::core {

void log_line(const char* format, ...);
// Lines log_line was asked for so far, with or without a log function.
unsigned long long log_lines_asked();
// An argument complaint: "[MPH] [E]<operation>: <complaint>\n".
void log_argument(const char* operation, const char* complaint);

}  // namespace morph2d::core
