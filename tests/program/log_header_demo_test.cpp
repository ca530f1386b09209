// The log of a play as a reader opens it: its header names this machine's
// paths and drives as Linux does (no drive letters, no backslashes) and says what the
// frames are drawn with instead of a Windows runtime's failure code; and the
// screen orders that come for every unit at every turn (the markers, the
// condition icons) stay in the debugger's output, out of the log.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "battle/system/system_run.h"
#include "engine/core.h"
#include "engine/log.h"
#include "interface/boxes/click_wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace log_header_demo_test {

using namespace playtest;
using namespace demo_steps;

struct outcome_t {
    std::u16string log;
    std::u16string debug_output;
    int steps = 0;
};
outcome_t g_outcome;

// The log file as it stands, its byte-order mark dropped.
std::u16string read_log() {
    std::ifstream in(platform::native_path(GetLogFilePath()), std::ios::binary);
    std::u16string text;
    for (int lo = in.get(), hi = in.get(); in; lo = in.get(), hi = in.get())
        text.push_back(static_cast<char16_t>((lo & 0xFF) | ((hi & 0xFF) << 8)));
    if (!text.empty() && text.front() == 0xFEFF) text.erase(text.begin());
    return text;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text)
        if (c != u'\r') out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The text after `name` up to the line's end; empty when no line starts so.
std::string header_value(const std::u16string& log, const std::u16string& name) {
    const size_t at = log.find(u"\n" + name);
    if (at == std::u16string::npos) return {};
    const size_t from = at + 1 + name.size();
    const size_t end = log.find(u'\r', from);
    std::string value = narrow(log.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from));
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return value;
}

// The first turn's guide panel has gone.
bool guide_closed() {
    battle::system_t* system = battle::running_system();
    if (!system) return false;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (std::dynamic_pointer_cast<dunvel::Interface::manual_t>(entry)) return false;
    return true;
}

play_t play_a_few_turns(driver_t& d, play_log_t& debug) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    // The first turn's guide and the hall's announcement go with Escape.
    for (int i = 0; i < 10; ++i) {
        for (int f = 0; f < 10; ++f) co_await d.frame();
        if (player_may_act() && guide_closed()) break;
        d.tap(kEscape);
    }
    for (int turn = 0; turn < 4; ++turn) {
        const arrow_t* arrow = nullptr;
        for (const arrow_t& a : kArrows)
            if (!arrow && a.second == 0 && free_cell(after(a))) arrow = &a;
        if (!arrow) break;
        STEP(d, *arrow);
        ++g_outcome.steps;
    }
    g_outcome.log = read_log();
    g_outcome.debug_output = debug.text();
}

class DemoLog : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_outcome = {};
    }
};

TEST_F(DemoLog, TheHeaderSpeaksLinuxAndTheTurnsStayReadable) {
    play_log_t debug;
    driver_t driver([&debug](driver_t& d) { return play_a_few_turns(d, debug); });
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    const std::u16string& log = g_outcome.log;
    ASSERT_FALSE(log.empty());
    EXPECT_GE(g_outcome.steps, 2) << "the floor's turns went by";

    for (const char16_t* name : {u"ExecutePath:", u"ContentPath:", u"WritePath:", u"LogPath:"}) {
        const std::string value = header_value(log, name);
        EXPECT_EQ(value.rfind('/', 0), 0u) << narrow(name) << " " << value;
        EXPECT_EQ(value.find('\\'), std::string::npos) << narrow(name) << " " << value;
        EXPECT_EQ(value.find(':'), std::string::npos) << narrow(name) << " " << value;
    }
    EXPECT_NE(header_value(log, u"ContentPath:").find("/demo"), std::string::npos) << "the demo's content folder";
    // The drives by where they are mounted, the root file system first.
    const std::string drives = header_value(log, u"Drive List:");
    EXPECT_EQ(drives.rfind("/ ", 0), 0u) << drives;
    EXPECT_NE(header_value(log, u"LogPath:").find("trelvash_27.log"), std::string::npos);
    EXPECT_FALSE(header_value(log, u"Display Adapter").empty()) << "what draws the frames";
    EXPECT_EQ(log.find(u"D3D_DispInfo"), std::u16string::npos);
    EXPECT_EQ(log.find(u"0x8007007e"), std::u16string::npos);

    // The turns' markers and condition icons: in the debugger's output, not
    // in the log.
    EXPECT_NE(g_outcome.debug_output.find(u"Screen: order marker_update"), std::u16string::npos);
    EXPECT_EQ(log.find(u"marker_update"), std::u16string::npos);
    EXPECT_EQ(log.find(u"condition_icons"), std::u16string::npos);
    EXPECT_NE(log.find(u"Screen: order"), std::u16string::npos) << "the other orders stay in the log";
}

}  // namespace log_header_demo_test
