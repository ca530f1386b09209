// The staff roll: credits that scroll up the screen in time with the music,
// run as the "Staffroll" process over the script that started it.
//
// A data file is a sequence of 265-byte records (int32 code, int32 value,
// alignment byte, 256-byte NUL-terminated text):
//   | code    | meaning                                   | value          |
//   | 0       | start: music time the roll begins at      | ms             |
//   | 1       | duration of the scroll                    | ms             |
//   | 10..14  | text line in font 0..4 ('C', 'L', 'R')    | -              |
//   | 20..22  | scrolling picture: centre, left, right    | -              |
//   | 23..25  | pinned picture: centre, left edge, right  | fade-in ms     |
//   | 26      | end of the pinned picture named           | fade-out ms    |
//   | 100     | vertical space                            | pixels x scale |
//   | 101     | end of the roll after a last space        | pixels x scale |
//
// Promises:
//   - The roll time is the music's play time since the roll began plus the
//     fast-forward offset, held at the end time; while no music plays (no
//     sound device, the music stopped or over) it runs on the millisecond
//     clock from its last reading instead, so a silent roll still ends.
//   - A line or scrolling picture rises from the bottom (y = H) to above
//     the top (y = -H) over its span.
//   - A file whose total length is 0 or less is a load error; a roll whose
//     end record does not match its length still ends, at start + duration.
//   - A pinned picture without its end record stays until the roll ends; a
//     line with an unknown alignment, or without its font, starts at x = 0.
//   - The first roll of an installation cannot be skipped or hurried; later
//     ones skip on Escape or the right button and run ten times faster with
//     Ctrl. At the end the screen fades to the background colour in 4 s,
//     the last frame becomes the script's background and the process ends.
//
// Main thread only.
#pragma once

#include "engine/process.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

class D3DFont;
class D3DTexture;

constexpr size_t kStaffrollRecordSize = 265;

struct staff_line_t {
    double start = 0.0, end = 0.0;  // ms
    int32_t font = 0;
    int32_t x = 0;
    std::string text;
};

struct staff_visual_t {
    double start = 0.0, end = 0.0, fade_in = 0.0, fade_out = 0.0;  // ms
    int32_t kind = 0;  // record code 20..25
    int32_t x = 0;
    D3DTexture* texture = nullptr;
    std::string path;
};

class CStaffRoll {
public:
    // Starts at the music's present play time (0 without music), with the
    // five fonts.
    CStaffRoll();
    ~CStaffRoll();
    CStaffRoll(const CStaffRoll&) = delete;
    CStaffRoll& operator=(const CStaffRoll&) = delete;

    // Time since the start plus the offset, held at the end time (ms).
    double roll_time() const;
    // Moves entries due on and off screen, draws them; true once complete.
    bool step_and_draw();

    std::vector<staff_line_t> pending_lines, active_lines;
    std::vector<staff_visual_t> pending_visuals, active_visuals;
    int32_t start_position = 0;
    double end_time = std::numeric_limits<double>::max();
    double time_offset = 0.0;
    D3DFont* fonts[5] = {};
    double font_heights[5] = {};

private:
    // Milliseconds since the roll began, moved on at each reading.
    struct roll_clock_t {
        double elapsed = 0.0;
        std::optional<uint32_t> music;  // the last music reading; none: no music played
        uint32_t tick = 0;              // the last millisecond clock reading
        double read();
    };
    mutable roll_clock_t clock_;
};

// Parses record bytes into a roll; false (with one log line) for a size that
// is not a non-zero multiple of 265 or a total length of 0 or less.
bool ParseStaffrollData(CStaffRoll& roll, std::span<const uint8_t> bytes);
// Reads the data file (path kind 4) and parses it.
bool LoadStaffrollData(CStaffRoll& roll, const char* name);

class CStaffProcess final : public CProcess {
public:
    CStaffProcess();
    ~CStaffProcess() override;
    int Update(double dt) override;
    int Draw() override;
};

struct staffroll_state_t {
    std::vector<CStaffRoll*> rolls;
    CStaffProcess* process = nullptr;
    bool dark = false;
    bool skip_permitted = false;
    bool finished = false;
    double fade_timer = std::numeric_limits<double>::max();  // seconds; max: not started
};
staffroll_state_t& StaffrollState();

// The music's elapsed play time in ms, nothing while no music plays;
// replaceable (null: the music window).
using staffroll_clock_t = std::optional<uint32_t> (*)();
void SetStaffrollClock(staffroll_clock_t clock);

// The script's start of a roll: pushes the process, reads and sets
// "StaffSkip", loads the data; false when the data cannot be loaded (the
// process then fades out at once).
bool BeginStaffroll(const char* name, bool dark);
// Tests: the process gone, every roll released, the clock back to the music.
void ResetStaffrollState();
