// The staff roll over a fake music clock: timing from the records, line
// placement, the end of a roll, and skipping and fading in the process.
#include "app/start/startup.h"
#include "device/font.h"
#include "engine/input_services.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "system/staffroll.h"
#include "title_fixture.h"

#include <cstring>

namespace staffroll_test {

// The music position in milliseconds that the fake clock reports; tests move a roll along by
// changing it.
uint32_t g_now = 0;
bool g_music = true;  // false: no music plays, the clock answers nothing
std::optional<uint32_t> fake_clock() { return g_music ? std::optional<uint32_t>(g_now) : std::nullopt; }

// One record of a roll file as the tests use it: code 0 gives the start time, 1 the duration, 10
// and up a text line in font code - 10, 100 a gap, and 101 a gap that also ends the roll.
struct rec {
    int32_t code, value;
    char align = 'C';
    const char* text = "";
};

// Lays the records out as the parser reads them: code and value as little-endian 32-bit numbers at
// bytes 0 and 4, the alignment letter at 8, the text from 9. The rest stays zero and so ends the
// text, which must therefore be shorter than the record size less 9.
std::vector<uint8_t> file(std::initializer_list<rec> list) {
    std::vector<uint8_t> out;
    for (const rec& r : list) {
        std::vector<uint8_t> b(kStaffrollRecordSize, 0);
        for (int i = 0; i < 4; ++i) {
            b[size_t(i)] = uint8_t(uint32_t(r.code) >> (8 * i));
            b[size_t(4 + i)] = uint8_t(uint32_t(r.value) >> (8 * i));
        }
        b[8] = uint8_t(r.align);
        std::memcpy(b.data() + 9, r.text, std::strlen(r.text));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

class StaffrollTest : public title_fixture::TitleDeviceTest {
protected:
    void SetUp() override {
        TitleDeviceTest::SetUp();
        // The left edge of 100 shows up in the lines' x positions, and the height of 720 is the H
        // of the timing sums below.
        dunvel::startup::AppState().content_rect = RECT{100, 0, 1380, 720};
        // The clock has to be set before a CStaffRoll is made, because the constructor takes its
        // start_position from it.
        g_now = 5000;
        g_music = true;
        SetStaffrollClock(&fake_clock);
        previous_devices_ = dunvel::input_services::set_devices(&input);
        // The user's own StaffSkip value is kept aside and then removed, so each test begins as if
        // no roll had been shown yet.
        had_skip_ = GetRegistryValue(HKEY_CURRENT_USER, u"main", "StaffSkip", &skip_, sizeof skip_);
        (void)DeleteRegistryValue(HKEY_CURRENT_USER, u"main", "StaffSkip");
    }
    void TearDown() override {
        ResetStaffrollState();
        if (had_skip_) (void)SetRegistryDword(skip_, u"main", "StaffSkip");
        dunvel::input_services::set_devices(previous_devices_);
        TitleDeviceTest::TearDown();
    }
    static bool top_is_roll() { return CProcess::IsTopProcess("Staffroll"); }

    DIApplication input;
    DIApplication* previous_devices_ = nullptr;
    BOOL had_skip_ = 0;
    DWORD skip_ = 0;
};

TEST_F(StaffrollTest, AStartBeforeTheMusicTimeShortensTheDuration) {
    CStaffRoll roll;
    // The file starts the roll at 3000 but the music is already at 5000, so o = 3000 - 5000 =
    // -2000. The 2000 ms already missed come off the 10000.
    ASSERT_EQ(roll.start_position, 5000);
    // Length L = 60 (font 0) + 660 = 720 = H.
    ASSERT_TRUE(ParseStaffrollData(roll, file({{0, 3000}, {1, 10000}, {10, 0, 'C', "A"}, {101, 660}})));
    // o = -2000 becomes 0 and the duration 8000.
    EXPECT_EQ(roll.end_time, 8000.0);
    ASSERT_EQ(roll.pending_lines.size(), 1u);
    EXPECT_EQ(roll.pending_lines[0].start, 0.0);
    // A line lasts for 2H = 1440 pixels of travel. Here 720 pixels take 8000 ms, so that is 16000
    // ms, well past the end of the roll.
    EXPECT_EQ(roll.pending_lines[0].end, 16000.0);
    g_now = 5000 + 3000;
    EXPECT_EQ(roll.roll_time(), 3000.0);
    // 3000 + 10000 would be 13000; the time is held at end_time, and reaching it is what makes
    // step_and_draw answer true.
    roll.time_offset = 10000.0;
    EXPECT_EQ(roll.roll_time(), 8000.0);  // held at the end
    EXPECT_TRUE(roll.step_and_draw());
}

// Without music the roll runs on the millisecond clock; music that begins
// later carries it on from there, and music that stops leaves it to the
// millisecond clock again, never a jump to the end or back to the start.
TEST_F(StaffrollTest, WithoutMusicTheRollKeepsTheMillisecondClock) {
    platform::testing::use_virtual_clock(true);
    g_music = false;
    CStaffRoll roll;
    EXPECT_EQ(roll.start_position, 0);
    ASSERT_TRUE(ParseStaffrollData(roll, file({{0, 0}, {1, 10000}, {10, 0, 'C', "A"}, {101, 660}})));
    // The virtual clock steps in nanoseconds, so this is 1500 ms.
    platform::testing::step_clock(1'500'000'000);
    EXPECT_EQ(roll.roll_time(), 1500.0);
    g_music = true;  // a piece begins at 200 ms of its own time
    g_now = 200;
    // The change of clock is noticed inside roll_time, so the step and the music are set before
    // the call. Music time 200 is tied to roll time 1600, an offset of 1400. Music time 1200 then
    // gives 2600, although the millisecond clock alone would have reached 2500.
    platform::testing::step_clock(100'000'000);
    EXPECT_EQ(roll.roll_time(), 1600.0);
    g_now = 1200;  // the music's time leads while it plays
    platform::testing::step_clock(900'000'000);
    EXPECT_EQ(roll.roll_time(), 2600.0);
    g_music = false;  // and it stops
    platform::testing::step_clock(400'000'000);
    EXPECT_EQ(roll.roll_time(), 3000.0);
    // 3000 + 9000 passes the duration, so the time is held at 10000.
    platform::testing::step_clock(9'000'000'000);
    EXPECT_EQ(roll.roll_time(), 10000.0);
    EXPECT_TRUE(roll.step_and_draw());
    platform::testing::use_virtual_clock(false);
}

TEST_F(StaffrollTest, LinesAreAlignedWithTheMarginAndWithoutAFontStartAtZero) {
    CStaffRoll roll;
    ASSERT_NE(roll.fonts[0], nullptr) << log();
    EXPECT_EQ(roll.font_heights[2], 28.0);
    smart_ptr::releaser_t{}(roll.fonts[1]);
    // The pointer is cleared after the release so that the roll sees no font here. The font's
    // height of 48 still counts in L, which keeps the later lines in place.
    roll.fonts[1] = nullptr;
    // L = 60 + 48 + 60 + 2000 = m: a line's times are its positions.
    ASSERT_TRUE(ParseStaffrollData(roll, file({{0, 5000}, {1, 2168}, {10, 0, 'L', "Left"}, {11, 0, 'L', "No font"},
                                               {10, 0, 'Q', "Odd"}, {101, 2000}})));
    ASSERT_EQ(roll.pending_lines.size(), 3u);
    EXPECT_EQ(roll.pending_lines[0].x, 110);  // the game area's left edge + M
    EXPECT_EQ(roll.pending_lines[1].x, 0);
    EXPECT_EQ(roll.pending_lines[2].x, 0);
    EXPECT_NE(log().find("font pos err(Q)"), std::string::npos);
    // The fontless line still comes on screen and goes.
    EXPECT_EQ(roll.pending_lines[1].start, 60.0);
    // 60 + 1440, as one pixel takes one millisecond here.
    EXPECT_EQ(roll.pending_lines[1].end, 1500.0);
    g_now = 5000 + 61;
    (void)roll.step_and_draw();
    // The lines start at 0, 60 and 108, so at 61 the third is not on yet.
    ASSERT_EQ(roll.active_lines.size(), 2u);
    EXPECT_EQ(roll.active_lines[1].text, "No font");
    g_now = 5000 + 1501;
    (void)roll.step_and_draw();
    // The first line ended at 1440 and the second at 1500; the third stays until 108 + 1440 =
    // 1548.
    EXPECT_EQ(roll.active_lines.size(), 1u);
}

TEST_F(StaffrollTest, EndRecordsAndLengths) {
    {
        CStaffRoll roll;  // a second end record logs
        // The first end record closes the roll at 10 + 10 = 20 and the second brings the total to
        // 25, which is logged but does not make the parse fail. With no code 0 record the duration
        // is not shortened.
        ASSERT_TRUE(ParseStaffrollData(roll, file({{1, 1000}, {100, 10}, {101, 10}, {101, 5}})));
        EXPECT_EQ(roll.end_time, 1000.0);
        EXPECT_NE(log().find("font time error(25.000000 - 20.000000)"), std::string::npos);
    }
    {
        CStaffRoll roll;  // L = 0
        // A roll of no length is refused, and the log gives the file size, three records of 265
        // bytes, beside the record size.
        EXPECT_FALSE(ParseStaffrollData(roll, file({{0, 0}, {1, 1000}, {101, 0}})));
        EXPECT_NE(log().find("SSRData load error(size:795 265)"), std::string::npos);
    }
    {
        CStaffRoll roll;  // no end record: complete at o + m
        // o = 5500 - 5000 = 500, so the end is 500 + 2000 = 2500. The two draws check both sides
        // of that limit.
        ASSERT_TRUE(ParseStaffrollData(roll, file({{0, 5500}, {1, 2000}, {12, 0, 'C', "x"}, {100, 40}, {7, 0}})));
        EXPECT_EQ(roll.end_time, 2500.0);
        EXPECT_NE(log().find("EndingData Error!"), std::string::npos);
        g_now = 5000 + 2499;
        EXPECT_FALSE(roll.step_and_draw());
        g_now = 5000 + 2500;
        EXPECT_TRUE(roll.step_and_draw());
    }
    CStaffRoll roll;
    // One byte less than a record is refused; a missing file is reported the same way with size 0.
    EXPECT_FALSE(ParseStaffrollData(roll, std::vector<uint8_t>(264)));
    EXPECT_NE(log().find("SSRData load error(size:264 265)"), std::string::npos);
    EXPECT_FALSE(LoadStaffrollData(roll, "missing"));
    EXPECT_NE(log().find("SSRData load error(size:0 265)"), std::string::npos);
}

TEST_F(StaffrollTest, EscapeSkipsOnlyOnceStaffSkipIsSetAndFadesOutInFourSeconds) {
    data("roll", file({{0, 5000}, {1, 60000}, {10, 0, 'C', "Credits"}, {101, 660}}));
    // No StaffSkip value exists yet, and beginning the roll stores 1. Escape is then held for 50 *
    // 0.1 = 5 seconds, longer than a whole fade, and must start none. The largest double in
    // fade_timer means that no fade has begun.
    ASSERT_TRUE(BeginStaffroll("roll", false));
    DWORD stored = 0;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "StaffSkip", &stored, sizeof stored));
    EXPECT_EQ(stored, 1u);
    input.keys[VK_ESCAPE] = 0x80;
    for (int i = 0; i < 50; ++i) {
        (void)StaffrollState().process->Draw();
        (void)StaffrollState().process->Update(0.1);
    }
    EXPECT_TRUE(top_is_roll());
    EXPECT_EQ(StaffrollState().fade_timer, std::numeric_limits<double>::max());

    struct Case {
        bool fast;
        int frames;  // of 0.125 s until the process is gone
    };
    for (const Case c : {Case{false, 32}, Case{true, 4}}) {
        // StaffSkip is now stored and the second argument is true. Escape is still held down from
        // above, so the fade starts without a new press: 32 frames of 0.125 s are 4 seconds, and
        // with Control 4 frames are half a second. 0.125 is exact in binary, so no rounding shifts
        // the frame count.
        ASSERT_TRUE(BeginStaffroll("roll", true));
        EXPECT_TRUE(StaffrollState().skip_permitted);
        input.keys[VK_CONTROL] = c.fast ? 0x80 : 0;
        int frames = 0;
        // The process pointer is null once the roll is gone, so the top process is checked before
        // each use. The limit of 100 ends the loop if the fade never does.
        while (top_is_roll() && frames < 100) {
            (void)StaffrollState().process->Draw();
            (void)StaffrollState().process->Update(0.125);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.fast;
        EXPECT_EQ(StaffrollState().process, nullptr);
        EXPECT_TRUE(StaffrollState().rolls.empty());
    }
}

TEST_F(StaffrollTest, ACompleteRollFadesWithoutInputAndABadFileFadesAtOnce) {
    data("short", file({{0, 5000}, {1, 1000}, {14, 0, 'R', "end"}, {101, 704}}));
    ASSERT_TRUE(BeginStaffroll("short", true));
    (void)StaffrollState().process->Draw();
    (void)StaffrollState().process->Update(0.1);
    EXPECT_EQ(StaffrollState().fade_timer, std::numeric_limits<double>::max());
    // Draw notices that the time is up and sets finished; the Update after it starts the fade from
    // zero and adds its own 0.5. The order of the two calls therefore matters.
    g_now += 1000;
    (void)StaffrollState().process->Draw();
    EXPECT_TRUE(StaffrollState().finished);
    (void)StaffrollState().process->Update(0.5);
    EXPECT_EQ(StaffrollState().fade_timer, 0.5);

    // A failed begin still leaves a process behind, and its first Update starts the fade anew.
    EXPECT_FALSE(BeginStaffroll("missing", false));
    EXPECT_NE(log().find("staffroll begin error(new CStaffRoll)"), std::string::npos);
    (void)StaffrollState().process->Draw();
    (void)StaffrollState().process->Update(0.1);
    EXPECT_DOUBLE_EQ(StaffrollState().fade_timer, 0.1);
}

}  // namespace staffroll_test
