#include "replay/replay.h"

#include "program/registration.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "battle/main/battle_main.h"
#include "battle/floor/unit_controllers.h"
#include "battle/orders/act_orders.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "engine/registry.h"
#include "engine/system.h"
#include "engine/xorshift.h"
#include "klib/kdl_reader.h"
#include "morph2d/framework/morph_framework.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/host/system_flags.h"
#include "system/save_data.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include <stdlib.h>

extern char** environ;

namespace dunvel::program {

namespace {

using device_t = recording_event_t::device_t;

std::u16string windows_path(const std::filesystem::path& p) {
    std::u16string out = p.u16string();
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

// Whole-number fields: decimal, or hexadecimal after "0x".
bool read_number(const std::string& word, uint64_t& out) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (errno || end != word.c_str() + word.size()) return false;
    out = v;
    return true;
}
bool read_int(const std::string& word, int32_t& out, int64_t lo, int64_t hi) {
    const bool negative = !word.empty() && word[0] == '-';
    uint64_t v = 0;
    if (!read_number(negative ? word.substr(1) : word, v)) return false;
    const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (v > 0x7FFFFFFFull || s < lo || s > hi) return false;
    out = static_cast<int32_t>(s);
    return true;
}

// NAME=VALUE, the name of capitals, digits and underscores (not first a
// digit), the value without blanks.
bool environment_word(const std::string& word) {
    const size_t equals = word.find('=');
    if (equals == 0 || equals == std::string::npos || (word[0] >= '0' && word[0] <= '9')) return false;
    for (size_t i = 0; i < equals; ++i) {
        const char c = word[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// A content folder names a folder below the caller's root: a relative path
// of plain names, never the root itself, its parent or an absolute path.
bool content_below_root(const std::string& content) {
    const std::filesystem::path path(content);
    if (content.empty() || content.find('\0') != std::string::npos || path.has_root_path()) return false;
    for (const std::filesystem::path& part : path) {
        if (part == "..") return false;
    }
    const std::filesystem::path normal = path.lexically_normal();
    return !normal.empty() && normal != ".";
}

const char* device_name(device_t d) {
    switch (d) {
    case device_t::key: return "key";
    case device_t::mouse: return "mouse";
    case device_t::menu: return "menu";
    }
    return "?";
}

// The frame of this play after which an event recorded after `frame` goes
// in: the first whose clock has reached the recorded time.
uint64_t play_frame(uint64_t frame, uint32_t recorded_rate, uint32_t rate) {
    return (frame * rate + recorded_rate - 1) / recorded_rate;
}

// The frame of this play after which each event goes in. An event goes in
// at its time (play_frame), except that a key or mouse button let go stays
// held at least as long as it was held in the recording, counted from the
// frame its press went in: at half the rate a press of an odd frame goes in
// half a recorded frame late, and a release at its own time would cut the
// hold short of what the game saw (a held walk's step, say). Every change of
// one key or button goes in a frame after its last one, so that each is seen.
std::vector<uint64_t> play_frames(const recording_t& r, uint32_t rate) {
    using input_t = std::pair<device_t, int32_t>;
    struct press_t {
        uint64_t recorded = 0, played = 0;
    };
    std::map<input_t, press_t> pressed;
    std::map<input_t, uint64_t> last_change;
    std::vector<uint64_t> out;
    out.reserve(r.events.size());
    for (const recording_event_t& e : r.events) {
        uint64_t frame = play_frame(e.frame, r.rate, rate);
        if (e.device != device_t::menu) {
            const input_t input{e.device, e.code};
            if (const auto press = pressed.find(input); !e.down && press != pressed.end())
                frame = std::max(frame, press->second.played + play_frame(e.frame - press->second.recorded, r.rate, rate));
            if (const auto last = last_change.find(input); last != last_change.end())
                frame = std::max(frame, last->second + 1);
            last_change[input] = frame;
            if (e.down) pressed[input] = {e.frame, frame};
            else pressed.erase(input);
        }
        out.push_back(frame);
    }
    return out;
}

// The virtual clock after `frame` frames at `rate`: whole nanoseconds, so
// that frames of two rates that meet in time read the same clock.
int64_t clock_at(uint64_t frame, uint32_t rate) {
    return static_cast<int64_t>(frame * 1'000'000'000ull / rate);
}

// The virtual clock's reading as a run starts: a day, in nanoseconds.
constexpr int64_t kClockStart = 86'400'000'000'000;

// What a restored battle advances its generators by (the seconds the
// program has run, in tenths) reads, in a play: the recorded time of the last
// press gone in. The frame clock at the same input differs by up to a frame
// between frame rates (at half the rate a press of an odd recorded frame goes
// in half a recorded frame late), and a load just past a tenth would then
// draw otherwise.
struct recorded_time_t {
    uint32_t rate = 60;
    double last_press = 0.0;
};
recorded_time_t& recorded_time() {
    static recorded_time_t time;
    return time;
}
double recorded_press_seconds() { return recorded_time().last_press; }

// Commands the popup menus pick, in turn; none left: the menu is dismissed.
std::deque<uint32_t>& menu_picks() {
    static std::deque<uint32_t> picks;
    return picks;
}

// The process-wide switches of a headless run on a virtual clock, in fresh
// folders; all set back when the run ends.
class surroundings_t {
public:
    surroundings_t(const recording_t& start, const std::string& content_root, bool render) {
        enter_environment(start.environment);
        std::string pattern = (std::filesystem::temp_directory_path() / "dvreplay-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
        platform::testing::set_registry_folder((root_ / "config").string());
        platform::testing::set_documents_folder(windows_path(root_ / "data"));
        platform::testing::set_temp_folder(windows_path(root_ / "tmp"));
        platform::set_program_folder(windows_path(std::filesystem::path(content_root) / start.content));
        platform::testing::use_null_d3d9(!render);
        // A whole play draws for thousands of frames: a record of every draw
        // would hold gigabytes by its end.
        recorded_draws_ = platform::testing::null_draws_recorded();
        platform::testing::record_null_draws(false);
        platform::testing::use_null_audio(true);
        platform::testing::use_fake_pads_only(true);
        platform::testing::use_virtual_clock(true);
        // The same readings in every run: the clock starts from a fixed
        // reading (the tick count, which the units' reseeding reads, and the
        // sub-millisecond phase of every frame with it), and the elapsed
        // seconds from 0.
        platform::testing::set_clock(kClockStart);
        ResetElapsedClock();
        reset();
        for (const recording_setting_t& s : start.settings) {
            const std::u16string section(s.section.begin(), s.section.end());
            SetRegistryDword(s.value, section.c_str(), s.name.c_str());
        }
        set_seed_source(start.seed);
        recorded_time() = {start.rate ? start.rate : 60u, 0.0};
        dungeon_clock_.emplace(&data::set_dungeon_clock, &recorded_press_seconds);
        controller_clock_.emplace(&battle::logic::set_controller_clock, &recorded_press_seconds);
        // The game data's store is made once per process: every run starts
        // from it as a reset leaves it, whatever a run before this one left.
        data::reset_game_data();
        menu_picks().clear();
        platform::testing::set_popup_menu_pick([](HMENU) -> UINT {
            if (menu_picks().empty()) return 0;
            const uint32_t command = menu_picks().front();
            menu_picks().pop_front();
            return command;
        });
    }
    ~surroundings_t() {
        reset();
        platform::testing::set_popup_menu_pick(nullptr);
        menu_picks().clear();
        set_seed_source(std::nullopt);
        platform::testing::use_virtual_clock(false);
        platform::testing::reset_input();
        platform::testing::use_null_audio(false);
        platform::testing::record_null_draws(recorded_draws_);
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        platform::set_program_folder(u"");
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
        leave_environment();
    }
    surroundings_t(const surroundings_t&) = delete;
    surroundings_t& operator=(const surroundings_t&) = delete;
    [[nodiscard]] bool ready() const { return !root_.empty(); }

private:
    static void reset() {
        settings::ResetSettings();
        ResetShellState();
        ResetPathTables();
        MorphFramework::ForgetStart();
        // The held walk is shared by every battle of the process.
        battle::hold_walk() = {};
        battle::mouse_walk_time() = 0.0;
        // So is the alternation of the party's walking moves.
        battle::act::move_parity() = 0;
        // The story's system flags are the process's: a run must not find
        // the new game an earlier run started (saving allowed) already begun.
        ResetSystemFlags();
        // So is the table of save slots: a run must not find the slots an
        // earlier run saved into in use, though its data folder is fresh.
        ResetSaveState();
    }
    // The demo's switches come from the recording alone: every TRELVASH_*
    // variable of the caller's environment is put aside, and the recording's
    // set in their place.
    // Every name the run changes is noted once with what the caller had (or
    // that it had nothing), so that leaving gives the caller back exactly
    // its environment, whatever the recording named.
    void enter_environment(const std::vector<recording_variable_t>& environment) {
        std::vector<std::string> ours;
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string_view text(*entry);
            const size_t equals = text.find('=');
            if (equals != std::string_view::npos && text.starts_with("TRELVASH_"))
                ours.emplace_back(text.substr(0, equals));
        }
        for (const std::string& name : ours) {
            note(name);
            ::unsetenv(name.c_str());
        }
        for (const recording_variable_t& v : environment) {
            note(v.name);
            ::setenv(v.name.c_str(), v.value.c_str(), 1);
        }
    }
    void note(const std::string& name) {
        if (std::any_of(callers_.begin(), callers_.end(), [&](const auto& c) { return c.first == name; })) return;
        const char* value = std::getenv(name.c_str());
        callers_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    void leave_environment() {
        for (const auto& [name, value] : callers_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> callers_;
    bool recorded_draws_ = false;
    std::optional<scoped_hook> dungeon_clock_, controller_clock_;
};

// The paths where two values differ, looking into every value that is itself
// a document.
void differences(const ::kdl::node_t& a, const ::kdl::node_t& b, const std::string& path, std::vector<std::string>& out) {
    if (a.kind() != b.kind()) {
        out.push_back(path);
        return;
    }
    if (a.is_map()) {
        for (const auto& [key, value] : a.map()->entries()) {
            const ::kdl::node_t* other = ::kdl::map_find(b, key.str());
            if (other) differences(value, *other, path + "/" + key.str().c_str(), out);
            else out.push_back(path + "/" + key.str().c_str());
        }
        for (const auto& [key, value] : b.map()->entries())
            if (!::kdl::map_find(a, key.str())) out.push_back(path + "/" + key.str().c_str());
        return;
    }
    if (a.is_list()) {
        if (a.list()->size() != b.list()->size()) out.push_back(path);
        for (size_t i = 0; i < std::min(a.list()->size(), b.list()->size()); ++i)
            differences((*a.list())[i], (*b.list())[i], path + "[" + std::to_string(i) + "]", out);
        return;
    }
    const auto [bytes_a, binary_a] = a.as_binary();
    const auto [bytes_b, binary_b] = b.as_binary();
    if (binary_a && binary_b) {
        if (std::equal(bytes_a.begin(), bytes_a.end(), bytes_b.begin(), bytes_b.end())) return;
        const ::kdl::node_t inner_a = ::kdl::deserialize(bytes_a.data(), bytes_a.data() + bytes_a.size());
        const ::kdl::node_t inner_b = ::kdl::deserialize(bytes_b.data(), bytes_b.data() + bytes_b.size());
        if (!inner_a.empty() && !inner_b.empty()) differences(inner_a, inner_b, path + "{}", out);
        else out.push_back(path);
        return;
    }
    // Scalars: the same kind of value, equal.
    if (const auto [x, ok] = a.as_int64(); ok) {
        const auto [y, same_kind] = b.as_int64();
        if (!same_kind || x != y) out.push_back(path);
        return;
    }
    if (const auto [x, ok] = a.as_uint64(); ok) {
        const auto [y, same_kind] = b.as_uint64();
        if (!same_kind || x != y) out.push_back(path);
        return;
    }
    if (const auto [x, ok] = a.as_double(); ok) {
        const auto [y, same_kind] = b.as_double();
        if (!same_kind || std::memcmp(&x, &y, sizeof x) != 0) out.push_back(path);
        return;
    }
    if (const auto [x, ok] = a.text(); ok) {
        const auto [y, same_kind] = b.text();
        if (!same_kind || x.str() != y.str()) out.push_back(path);
        return;
    }
    if (a.as_bool() != b.as_bool()) out.push_back(path);
}
}  // namespace

std::optional<recording_t> parse_recording(std::string_view text, std::string* error) {
    recording_t r;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    bool versioned = false, ended = false;
    const auto fail = [&](const std::string& why) -> std::optional<recording_t> {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 2 && w[0] == "#" && w[1] == "environment") {
            // A value with a NUL byte could only be set cut short.
            if (w.size() != 3 || !environment_word(w[2]) || w[2].find('\0') != std::string::npos)
                return fail("not an environment variable (NAME=VALUE): " + line);
            const size_t equals = w[2].find('=');
            r.environment.push_back({w[2].substr(0, equals), w[2].substr(equals + 1)});
            continue;
        }
        if (w.empty() || w[0][0] == '#') continue;
        if (ended) return fail("nothing may follow the end");
        if (!versioned) {
            if (w.size() != 2 || w[0] != "recording" || w[1] != "1") return fail("expected \"recording 1\"");
            versioned = true;
            continue;
        }
        uint64_t n = 0;
        if (w[0] == "content" && w.size() == 2) {
            if (!content_below_root(w[1])) return fail("the content folder must lie below the root: " + line);
            r.content = w[1];
        } else if (w[0] == "seed" && w.size() == 2 && read_number(w[1], n) && n <= 0xFFFFFFFFu) {
            r.seed = static_cast<uint32_t>(n);
        } else if (w[0] == "rate" && w.size() == 2 && read_number(w[1], n) && n >= 15 && n <= 990) {
            r.rate = static_cast<uint32_t>(n);
        } else if (w[0] == "setting" && w.size() == 4 && read_number(w[3], n) && n <= 0xFFFFFFFFu) {
            r.settings.push_back({w[1], w[2], static_cast<uint32_t>(n)});
        } else if (read_number(w[0], n)) {
            if (n == 0 || (!r.events.empty() && n < r.events.back().frame))
                return fail("events go in frame order, from frame 1");
            if (w.size() == 2 && w[1] == "end") {
                r.end_frame = n;
                ended = true;
                continue;
            }
            recording_event_t e;
            e.frame = n;
            if (w.size() == 4 && w[1] == "key" && read_int(w[2], e.code, 1, 0xFFFF) && (w[3] == "down" || w[3] == "up")) {
                e.device = device_t::key;
                e.down = w[3] == "down";
            } else if (w.size() == 6 && w[1] == "mouse" && read_int(w[2], e.code, 1, 5) &&
                       (w[3] == "down" || w[3] == "up") && read_int(w[4], e.x, -65536, 65536) &&
                       read_int(w[5], e.y, -65536, 65536)) {
                e.device = device_t::mouse;
                e.down = w[3] == "down";
            } else if (w.size() == 3 && w[1] == "menu" && read_int(w[2], e.code, 0, 0xFFFF)) {
                e.device = device_t::menu;
            } else {
                return fail("not an event: " + line);
            }
            r.events.push_back(e);
        } else {
            return fail("not understood: " + line);
        }
    }
    if (!versioned) return fail("expected \"recording 1\"");
    if (!ended) return fail("the recording has no end");
    if (!r.events.empty() && r.end_frame < r.events.back().frame) return fail("the end comes before the last event");
    return r;
}

std::string format_recording(const recording_t& r) {
    std::ostringstream out;
    for (const recording_variable_t& v : r.environment) out << "# environment " << v.name << "=" << v.value << "\n";
    out << "recording 1\n";
    out << "content " << r.content << "\n";
    out << "seed " << r.seed << "\n";
    out << "rate " << r.rate << "\n";
    for (const recording_setting_t& s : r.settings) out << "setting " << s.section << " " << s.name << " " << s.value << "\n";
    for (const recording_event_t& e : r.events) {
        out << e.frame << " " << device_name(e.device) << " ";
        switch (e.device) {
        case device_t::key: {
            char code[16];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(e.code));
            out << code << (e.down ? " down" : " up");
            break;
        }
        case device_t::mouse: out << e.code << (e.down ? " down " : " up ") << e.x << " " << e.y; break;
        case device_t::menu: out << e.code; break;
        }
        out << "\n";
    }
    out << r.end_frame << " end\n";
    return out.str();
}

void deliver_event(const recording_event_t& e) {
    const HWND window = startup::AppState().main_window;
    if (e.down && e.device != device_t::menu)
        recorded_time().last_press = static_cast<double>(e.frame) / recorded_time().rate;
    switch (e.device) {
    case device_t::key: platform::testing::inject_key(window, e.code, e.down); break;
    case device_t::mouse: platform::testing::inject_mouse_button(window, e.code, e.down, e.x, e.y); break;
    case device_t::menu: menu_picks().push_back(static_cast<uint32_t>(e.code)); break;
    }
}

replay_result_t run_program(const recording_t& start, const std::string& content_root, uint32_t rate,
                            uint64_t frame_limit, const std::function<bool(uint64_t frame)>& after_frame,
                            bool render, bool fast) {
    replay_result_t result;
    if (rate < 15 || rate > 990) {
        result.error = "the frame rate must be 15 to 990 frames a second";
        return result;
    }
    // A folder without the game's archive would run its frames with nothing
    // and still hand back a document.
    if (!content_below_root(start.content)) {
        result.error = "the content folder must lie below the root: " + start.content;
        return result;
    }
    const std::filesystem::path content = std::filesystem::path(content_root) / start.content;
    std::error_code ec;
    if (!std::filesystem::is_directory(content, ec)) {
        result.error = "no content folder " + content.string();
        return result;
    }
    bool archive = false;
    for (const auto& entry : std::filesystem::directory_iterator(content, ec))
        archive = archive || (entry.path().extension() == ".pak" && entry.is_regular_file(ec));
    if (!archive) {
        result.error = "the content folder " + content.string() + " holds no archive (*.pak)";
        return result;
    }
    surroundings_t surroundings(start, content_root, render);
    if (!surroundings.ready()) {
        result.error = "no temporary folder for the run";
        return result;
    }
    bool stopped = false;
    startup::options_t o;
    o.headless = true;
    o.fast_presentation = fast;
    o.max_frames = frame_limit;
    o.register_module_hooks = &register_hooks;
    o.after_frame = [&] {
        if (stopped) return;
        ++result.frames;
        platform::testing::step_clock(clock_at(result.frames, rate) - clock_at(result.frames - 1, rate));
        if (after_frame(result.frames)) return;
        stopped = true;
        if (!data::save_game_data(result.document)) result.error = "the game data did not save";
        startup::RequestClose();
    };
    startup::WinMain(nullptr, o);
    if (!stopped) result.error = "the program ended after frame " + std::to_string(result.frames) + ", before the run did";
    result.ok = stopped && result.error.empty();
    return result;
}

replay_result_t play_recording(const recording_t& recording, const replay_options_t& options) {
    const uint32_t rate = options.rate ? options.rate : recording.rate;
    if (rate * 2 < recording.rate) {
        replay_result_t refused;
        refused.error = "a recording at " + std::to_string(recording.rate) + " frames a second plays at " +
                        std::to_string((recording.rate + 1) / 2) +
                        " or more: below half its rate a tap's two changes fall into one frame";
        return refused;
    }
    const uint64_t last = play_frame(recording.end_frame, recording.rate, rate);
    // The events in the order they go in: by frame, and in the recording's
    // order within a frame.
    const std::vector<uint64_t> frames = play_frames(recording, rate);
    if (!frames.empty() && *std::max_element(frames.begin(), frames.end()) > last) {
        replay_result_t refused;
        refused.error = "at " + std::to_string(rate) + " frames a second an event goes in after frame " +
                        std::to_string(*std::max_element(frames.begin(), frames.end())) + ", past the end (" +
                        std::to_string(last) + ")";
        return refused;
    }
    std::vector<size_t> order(frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frames[a] < frames[b]; });
    size_t next = 0;
    return run_program(recording, options.content_root, rate, last + 1, [&](uint64_t frame) {
        for (; next < order.size() && frames[order[next]] <= frame; ++next) deliver_event(recording.events[order[next]]);
        if (options.after_frame) options.after_frame(frame);
        return frame < last;
    }, options.render);
}

std::vector<std::string> document_differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::string> out;
    differences(::kdl::deserialize(a.data(), a.data() + a.size()), ::kdl::deserialize(b.data(), b.data() + b.size()), "",
                out);
    return out;
}

std::string document_hash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace dunvel::program
