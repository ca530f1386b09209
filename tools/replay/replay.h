// Recorded play: the platform-level input of a run with the start conditions
// it needs, kept as a small text file, and the player that runs it headless
// through the program's composition and hands back the game's save document.
//
// The text form, one item a line ('#' starts a comment line):
//   # environment TRELVASH_DEMO_TITLE=1   a variable of the environment the
//                                     play runs in (a comment to older readers)
//   recording 1                       the format's version, first
//   content demo                      the content folder, below the caller's root
//   seed 1234                         the seed source's seed (set_seed_source)
//   rate 60                           frames a second the frame numbers count
//   setting main TextSpeed 8          a registry value (section, name, number)
//   120 key 0x28 down                 after frame 120 the key (HID usage) goes down
//   121 key 0x28 up
//   300 mouse 1 down 640 360          a mouse button (1 left ... 5) at a point
//   400 menu 41001                    the next popup menu picks this command
//   900 end                           the run ends after this frame
// Events come in frame order; events of one frame keep their order.
//
// Promises:
//   - parse(format(r)) == r, and format(parse(text)) is the text's items in
//     their order (the environment's first), comments and blank lines left out.
//   - Playing runs the program on a virtual clock from a fresh data folder,
//     registry and temporary folder (made and removed by the player), on the
//     null sound and display devices, and with the seed source fixed; in
//     the recording's environment: the variables it names set, and every
//     other TRELVASH_* variable (the demo's switches) unset, whatever the
//     caller's environment holds; all put back when the play ends. A
//     content folder that is missing or holds no archive is an error. An
//     event recorded after frame f is delivered after the first frame whose
//     clock has reached f / rate, so a play at another frame rate (the
//     renderer's frames per second) sees each event at the same time or the
//     next frame after it; a key or mouse button let go stays held at least
//     as long as in the recording, from the frame its press went in, and
//     each change of one key or button goes in a frame after its last one.
//   - A play renders at no less than half the recording's rate: the
//     recorder writes a key's changes at least two frames apart, so at half
//     its rate each still goes in on a frame of its own, and below it two
//     changes (a tap) would fall into one frame, unseen. A lower rate is
//     refused with an error, as is a recording whose events would go in
//     after its end at the play's rate.
//   - The result is the save document the game would write when the run
//     ends (the data layer's document), or an error when the program could
//     not run the recording to its end.
//
// Main thread only; a play takes over the process-wide program state and
// leaves the platform's test switches as it found them off.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunvel::program {

struct recording_event_t {
    enum class device_t : uint8_t { key, mouse, menu };
    uint64_t frame = 0;
    device_t device = device_t::key;
    int32_t code = 0;  // key: HID usage; mouse: button 1-5; menu: command id
    bool down = false;
    int32_t x = 0, y = 0;  // mouse only
    friend bool operator==(const recording_event_t&, const recording_event_t&) = default;
};

struct recording_setting_t {
    std::string section, name;
    uint32_t value = 0;
    friend bool operator==(const recording_setting_t&, const recording_setting_t&) = default;
};

struct recording_variable_t {
    std::string name, value;
    friend bool operator==(const recording_variable_t&, const recording_variable_t&) = default;
};

struct recording_t {
    std::vector<recording_variable_t> environment;
    std::string content = "demo";
    uint32_t seed = 0;
    uint32_t rate = 60;
    std::vector<recording_setting_t> settings;
    std::vector<recording_event_t> events;
    uint64_t end_frame = 0;
    friend bool operator==(const recording_t&, const recording_t&) = default;
};

// Null with `error` set (the line number and what is wrong) on a malformed text.
std::optional<recording_t> parse_recording(std::string_view text, std::string* error = nullptr);
std::string format_recording(const recording_t& recording);

struct replay_options_t {
    // The folder the recording's content folder is found in.
    std::string content_root;
    // The renderer's frames a second for this play; 0: the recording's rate.
    uint32_t rate = 0;
    // Called after every frame, after that frame's events went in (a test's
    // look at the running game). Empty: nothing.
    std::function<void(uint64_t frame)> after_frame;
    // Frames are drawn by the headless OpenGL device instead of the null one.
    bool render = false;
};

struct replay_result_t {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> document;
    uint64_t frames = 0;
};

// Plays the recording to its end frame and takes the save document there.
replay_result_t play_recording(const recording_t& recording, const replay_options_t& options);

// Runs the program under the recording's start conditions (its events left
// aside) with `after_frame` called after each frame until it returns false
// or `frame_limit` frames have run; answers the save document at the end.
// The recording writer's run, and the player's. `render`: frames are drawn
// by the headless OpenGL device instead of the null one. `fast`: the
// presentation finishes at once (startup's fast_presentation); a driver
// that reacts to the game's state plays the same game, in fewer frames.
replay_result_t run_program(const recording_t& start, const std::string& content_root, uint32_t rate,
                            uint64_t frame_limit, const std::function<bool(uint64_t frame)>& after_frame,
                            bool render = false, bool fast = false);

// Delivers one event to the running program's main window, as the window
// system would.
void deliver_event(const recording_event_t& event);

// Where two save documents differ: the paths of the values that differ
// ("/battle{}/units[2]/hp"), looking into every value that is itself a
// document (the sections, the battle). Empty when they are the same.
std::vector<std::string> document_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// FNV-1a, 64 bits: the fingerprint the recordings and the seeded runs keep of
// a save document, as 16 lower-case hex digits.
std::string document_hash(const std::vector<uint8_t>& bytes);

}  // namespace dunvel::program
