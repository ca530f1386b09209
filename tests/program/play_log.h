// The log of a play, read for the lines that tell of a fault in the program
// or the demo content: an error or warning line, a missing file, a picture
// or sound that would not load, the battle configuration's unknown types and
// mismatched ids, a script's error, and a unit the screen could not show
// (no actor, or an actor without a figure).
//
// `play_log_t` collects what the program writes to its debugger output from
// its construction to its destruction (the log file gets the same lines);
// a play ends with
//
//   EXPECT_NO_LOG_FAULTS(log);
//
// Main thread only.
#pragma once

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace playtest {

inline const char16_t* const kLogFaults[] = {
    u"error",    u"Error",       u"ERROR",         u"warning",           u"Warning",
    u"WARNING",  u"not found",   u"E_FAIL",        u"unknown config type", u"mismatch config id",
    u"attempt to", u"no actor",  u"without a figure",
};

// The lines of `log` that hold one of the faults above, narrowed to ASCII
// ('?' for anything else), without their line ends.
inline std::vector<std::string> log_fault_lines(std::u16string_view log) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find(u'\n', start);
        if (end == std::u16string_view::npos) end = log.size();
        const std::u16string_view line = log.substr(start, end - start);
        for (const char16_t* fault : kLogFaults) {
            if (line.find(fault) == std::u16string_view::npos) continue;
            std::string narrow;
            for (const char16_t c : line)
                if (c != u'\r') narrow += c < 0x80 ? static_cast<char>(c) : '?';
            out.push_back(std::move(narrow));
            break;
        }
        start = end + 1;
    }
    return out;
}

class play_log_t {
public:
    play_log_t() {
        platform::testing::capture_debug_output(true);
        (void)platform::testing::take_debug_output();
    }
    ~play_log_t() { platform::testing::capture_debug_output(false); }
    play_log_t(const play_log_t&) = delete;
    play_log_t& operator=(const play_log_t&) = delete;

    // Everything written so far.
    const std::u16string& text() {
        text_ += platform::testing::take_debug_output();
        return text_;
    }
    std::vector<std::string> faults() { return log_fault_lines(text()); }

private:
    std::u16string text_;
};

}  // namespace playtest

// Fails with the list of the faulty lines.
#define EXPECT_NO_LOG_FAULTS(log)                                                                   \
    do {                                                                                            \
        const std::vector<std::string> dv_faults_ = (log).faults();                                 \
        EXPECT_TRUE(dv_faults_.empty()) << "the play's log tells of faults:\n"                      \
                                        << ::testing::PrintToString(dv_faults_);                    \
    } while (false)
