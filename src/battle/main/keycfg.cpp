/*
 * Turns keyboard and pad states into presses and holds of actions, and loads, saves and checks the
 * bindings behind them. Edges come from comparing the previous frame's states with the current
 * ones. A code bound both in group A and in group B or the shortcuts gets one overlap object held
 * by both bindings; its action fires on release while the overlap is armed, and not once it is
 * suppressed. Changing a key or button calls for rebuild_overlaps, since the overlaps keep a copy
 * of the code.
 */
#include "battle/main/keycfg.h"

#include "battle/main/bt_guide.h"
#include "engine/core_services.h"
#include "engine/input.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "klib/kdl_reader.h"
#include "platform/win32/win32_file.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace dunvel::data {

namespace {

bool down(BYTE state) { return (state & 0x80) != 0; }

// The twin of a left/right pair when it is a key code at all.
int twin_of(int code) {
    // The range check also makes the result a valid index into the key states; 0 stands for no
    // twin.
    const int twin = input_info::paired_key(code);
    return twin > 0 && twin < 256 ? twin : 0;
}

bool key_down(const BYTE* keys, int code) { return code > 0 && code < 256 && down(keys[code]); }

bool key_or_twin_down(const BYTE* keys, int code) {
    if (key_down(keys, code)) return true;
    const int twin = twin_of(code);
    return twin && key_down(keys, twin);
}

bool pad_down(const BYTE* buttons, int index) {
    return index >= 0 && static_cast<size_t>(index) < DIApplication::pad_button_count && down(buttons[index]);
}

// Held in the previous frame, as input_state_t::held is for this one.
bool held_before(int device, int code) {
    const DIApplication& d = input_services::devices();
    if (device == 1) return key_or_twin_down(d.keys_previous, code);
    // Pad codes are the button index plus one, which leaves 0 for unbound: code 3 reads index 2.
    if (device == 2) return code > 0 && pad_down(d.pad_buttons_previous, code - 1);
    return false;
}

// The twin counts in both frames, so letting go of one key of a pair while the other stays down is
// no release.
bool released(int device, int code) { return held_before(device, code) && !input_state_t::held(device, code); }

bool went_down(int device, int code) { return input_state_t::held(device, code) && !held_before(device, code); }

bool enabled_for(KEYCFG::enables_t enables, int device) { return device == 1 ? enables.keyboard : enables.pad; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole file, or nothing when it cannot be opened or read.
bool read_all(const char16_t* path, std::vector<uint8_t>& out) {
    _CFile file;
    if (!file.open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN)) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!out.empty() && !ReadFile(file.handle(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) return false;
    // A short read cuts the buffer to what arrived; an empty file succeeds with no bytes.
    out.resize(got);
    return true;
}

// Buttons count from 0 here but from 1 in a binding: button 2 is stored as 3, and -1 as 0,
// unbound.
struct default_t {
    int id;
    uint8_t key;
    int button;  // button number; -1 none
};

// Actions 3 and 7 share key 0x20 and button 2, so rebuild_overlaps links them on both devices.
constexpr default_t kDefaults[] = {
    {1, 0xA2, 1},  {2, 0x0D, 0},  {3, 0x20, 2},   {4, 0x00, -1},  {5, 0xA0, 4},   {6, 0x09, 3},
    {7, 0x20, 2},  {8, 0x24, -1}, {9, 0x23, 5},   {10, 0x21, 6},  {11, 0x22, -1}, {12, 0x2D, -1},
    {13, 0x2E, -1}, {14, 0x00, -1},
};
constexpr uint8_t kDefaultFixedKeys[8] = {0x25, 0x26, 0x27, 0x28, 0, 0, 0, 0};

const default_t& default_of(int id) {
    for (const default_t& d : kDefaults)
        if (d.id == id) return d;
    static const default_t none{0, 0, -1};
    return none;
}

// Device 1 sets only the key, 2 only the button, and another value such as -1 sets both. Shortcut
// keys follow the id, so 103 gets 0x31 + 3 = 0x34, while 109 takes 0x30.
void apply_default(int id, KEYCFG::overlapable_t& b, int device) {
    uint8_t key = 0;
    int button = -1;
    if (id >= 100 && id <= 108) {
        key = static_cast<uint8_t>(0x31 + (id - 100));
    } else if (id == 109) {
        key = 0x30;
    } else {
        key = default_of(id).key;
        button = default_of(id).button;
    }
    if (device != 2) b.key = static_cast<uint8_t>(input_info::fold_key(key));
    if (device != 1) b.button = static_cast<int8_t>(button + 1);
}

bool is_reserved_key(int key) {
    switch (key) {
    case 0x1B: case 0x14: case 0x2C: case 0x91: case 0x13: case 0x90: case 0x5D: case 0x12: case 0xA4: case 0xA5:
    case 0x5B: case 0x5C: case 0x1A: case 0x1E: case 0x1F: case 0xE5: case 0x5F: case 0x01: case 0x02: case 0x04:
    case 0x05: case 0x06: case 0xF0: case 0xF2: case 0xF3: case 0xF4:
        return true;
    default:
        return (key >= 0x15 && key <= 0x19) || (key >= 0x70 && key <= 0x7E) || (key >= 0xA6 && key <= 0xB7);
    }
}

// std::unique removes only neighbouring duplicates, hence the sort. Dropping the action itself
// keeps a binding from conflicting with its own current code.
void sort_unique_without(std::vector<int>& ids, int action) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::erase(ids, action);
}

}  // namespace

// ---------------------------------------------------------------- input primitives

bool input_state_t::key_released(int code) {
    if (code < 0 || code > 255) return false;
    const DIApplication& d = input_services::devices();
    return down(d.keys_previous[code]) && !down(d.keys[code]);
}

bool input_state_t::button_released(int index) {
    if (index < 0 || static_cast<size_t>(index) >= DIApplication::mouse_button_count) return false;
    const DIApplication& d = input_services::devices();
    return down(d.mouse_buttons_previous[index]) && !down(d.mouse_buttons[index]);
}

bool input_state_t::pad_button_down(int index) { return pad_down(input_services::devices().pad_buttons, index); }

// On the keyboard (device 1) the twin counts too. Code 0 is never held, so an unbound binding sees
// no press.
bool input_state_t::held(int device, int code) {
    if (device == 1) return key_or_twin_down(input_services::devices().keys, code);
    if (device == 2) return code > 0 && pad_button_down(code - 1);
    return false;
}

// Compares the word with the end of the buffer, ignoring ASCII case: with "xxabc" typed and "abc"
// wanted, the tail starts at 5 - 3 = 2. A null word wipes the buffer and returns false.
bool input_state_t::typed_word_match(const char* word) {
    char* buffer = core_services::shell().typed_command_buffer();
    if (!buffer) return false;
    if (!word) {
        std::memset(buffer, 0, core_services::typed_command_buffer_size);
        return false;
    }
    const size_t length = strnlen(buffer, core_services::typed_command_buffer_size);
    const size_t wanted = std::strlen(word);
    if (wanted > length) return false;
    const char* tail = buffer + (length - wanted);
    for (size_t i = 0; i < wanted; ++i)
        if (lower(tail[i]) != lower(word[i])) return false;
    // Emptying the buffer keeps the same typing from matching again on the next call.
    buffer[0] = 0;
    return true;
}

// ---------------------------------------------------------------- one binding

using overlapable_t = KEYCFG::overlapable_t;

// Key 0x20 with button 3 and zero reserved bytes gives 0x0320. The cast through uint8_t keeps a
// negative button's sign out of the upper bytes. set_word is the inverse.
uint32_t overlapable_t::word() const {
    return uint32_t{key} | uint32_t{static_cast<uint8_t>(button)} << 8 | uint32_t{reserved[0]} << 16 |
           uint32_t{reserved[1]} << 24;
}

void overlapable_t::set_word(uint32_t w) {
    key = static_cast<uint8_t>(w);
    button = static_cast<int8_t>(static_cast<uint8_t>(w >> 8));
    reserved[0] = static_cast<uint8_t>(w >> 16);
    reserved[1] = static_cast<uint8_t>(w >> 24);
}

int overlapable_t::code(int device) const {
    if (device == 1) return key;
    if (device == 2) return button;
    return 0;
}

// Tests against the states left by earlier calls and updates them only afterwards; otherwise
// track_overlaps would turn an armed overlap idle on the release frame before it could fire.
// Arming happens here too, so the test has to run while the code is down, not just on release.
KEYCFG::test_result_t overlapable_t::test_action(enables_t enables, bool force) {
    test_result_t result;
    if (force) {
        result.hit = true;
    } else {
        if (enables.keyboard) {
            const test_result_t key_result = press_test(1, true);
            if (key_result.hit) {
                result.hit = true;
                result.via_overlap |= key_result.via_overlap;
            }
        }
        if (enables.pad) {
            if (pad_overlaps.empty()) {
                if (button_pressed()) result.hit = true;
            } else {
                // rebuild_overlaps gives the overlaps in one list the same code, so the release
                // can be read from the first.
                const overlap_t& first = *pad_overlaps.front();
                if (first.state == kArmed && !input_state_t::held(2, first.code) && released(2, first.code)) {
                    result.hit = true;
                    result.via_overlap = true;
                }
            }
        }
    }
    if (result.hit) {
        // The overlap is shared, so the other binding, tested later in the frame, finds it idle
        // and does not fire on the same release.
        set_overlap_states(-1, kIdle);
    } else {
        track_overlaps(1, enables.keyboard, false);
        track_overlaps(2, enables.pad, false);
    }
    return result;
}

// An unshared code fires when it goes down; a shared one waits for the release and must be armed.
// via_overlap is set for a shared code even without a hit. States are only read here.
KEYCFG::test_result_t overlapable_t::press_test(int device, bool enabled) {
    if (!enabled || (device != 1 && device != 2)) return {};
    auto& list = overlaps(device);
    if (list.empty()) return {pressed(device), false};
    const overlap_t& first = *list.front();
    if (first.state != kArmed || input_state_t::held(device, first.code)) return {false, true};
    return {released(device, first.code), true};
}

// Fires on the press itself, even for a shared code. Otherwise shared codes that are down are
// suppressed, whatever the enables say, so their release fires nothing for the other binding
// either.
bool overlapable_t::press_or_suppress(enables_t enables) {
    if (enables.keyboard && key_pressed()) return true;
    if (enables.pad && button_pressed()) return true;
    for (int device : {1, 2})
        for (auto& o : overlaps(device))
            if (input_state_t::held(device, o->code)) o->state = kSuppressed;
    return false;
}

// A passing hold returns before touching any state. A failing one suppresses the device's overlaps
// whose code is down, as happens when the device is disabled.
bool overlapable_t::hold_test(int device, enables_t enables, bool force) {
    if (device == -1) return hold_test_any(enables, force);
    if (force) return true;
    if (enabled_for(enables, device) && input_state_t::held(device, code(device))) return true;
    if (device == 1 || device == 2)
        for (auto& o : overlaps(device))
            if (input_state_t::held(device, o->code)) o->state = kSuppressed;
    return false;
}

bool overlapable_t::hold_test_any(enables_t enables, bool force) {
    if (force) return true;
    if (enables.keyboard && key_held()) return true;
    if (enables.pad && input_state_t::held(2, button)) return true;
    for (int device : {1, 2})
        for (auto& o : overlaps(device))
            if (input_state_t::held(device, o->code)) o->state = kSuppressed;
    return false;
}

// Suppressed stays while the code is down and drops to idle on release. A tap runs idle, armed,
// hit, idle; a long hold runs idle, armed, suppressed, idle, with no hit.
void overlapable_t::track_overlaps(int device, bool enabled, bool reset) {
    if (device != 1 && device != 2) return;
    for (auto& o : overlaps(device)) {
        if (reset || !enabled || !input_state_t::held(device, o->code))
            o->state = kIdle;
        else if (o->state == kIdle)
            o->state = kArmed;
    }
}

// An overlap already suppressed keeps its state even when its code is up; track_overlaps is what
// returns it to idle.
void overlapable_t::suppress_or_clear(int device, bool enabled) {
    if (device != 1 && device != 2) return;
    for (auto& o : overlaps(device)) {
        if (o->state == kSuppressed) continue;
        o->state = enabled && input_state_t::held(device, o->code) ? kSuppressed : kIdle;
    }
}

void overlapable_t::suppress_or_clear_both(enables_t enables) {
    suppress_or_clear(1, enables.keyboard);
    suppress_or_clear(2, enables.pad);
}

void overlapable_t::set_overlap_states(int device, int16_t value) {
    for (int d : {1, 2}) {
        if (device != -1 && device != d) continue;
        for (auto& o : overlaps(d)) o->state = value;
    }
}

bool overlapable_t::key_held() const { return input_state_t::held(1, key); }

// With the twin counted, pressing the second key of a pair while the first is down is no new
// press.
bool overlapable_t::key_pressed() const { return went_down(1, key); }

bool overlapable_t::button_pressed() const { return went_down(2, button); }

bool overlapable_t::pressed(int device) const {
    if (device == 1) return key_pressed();
    if (device == 2) return button_pressed();
    return false;
}

// ---------------------------------------------------------------- the configuration

KEYCFG& KEYCFG::instance() {
    // The initialiser runs once, on first use. The object is never deleted, so references to it
    // stay valid through program exit.
    static KEYCFG* object = [] {
        auto* made = new KEYCFG;
        made->load();
        return made;
    }();
    return *object;
}

KEYCFG::enables_t KEYCFG::device_enables(bool flag) { return {flag, flag && input_info::pad_state() == 0}; }

// The result has no overlaps yet. Callers must run rebuild_overlaps before testing actions, or a
// shared code would fire both its actions on the press.
KEYCFG KEYCFG::defaults() {
    KEYCFG cfg;
    std::copy(std::begin(kDefaultFixedKeys), std::end(kDefaultFixedKeys), cfg.fixed_keys.begin());
    cfg.for_each_binding([](int id, overlapable_t& b) { apply_default(id, b, -1); });
    return cfg;
}

void KEYCFG::reset_defaults() {
    *this = defaults();
    rebuild_overlaps();
}

// Keeps the other device's assignments. The fixed keys are keyboard codes, so device 2 leaves them
// alone; a device other than 1 or 2 resets everything.
void KEYCFG::reset_defaults(int device) {
    if (device != 1 && device != 2) return reset_defaults();
    if (device == 1) std::copy(std::begin(kDefaultFixedKeys), std::end(kDefaultFixedKeys), fixed_keys.begin());
    for_each_binding([device](int id, overlapable_t& b) { apply_default(id, b, device); });
    rebuild_overlaps();
}

// Links group A only with group B and the shortcuts; repeats within one side are left to
// find_conflicts. The old links are cleared first so that repeated calls do not pile up
// duplicates.
void KEYCFG::rebuild_overlaps() {
    for_each_binding([](int, overlapable_t& b) {
        b.key_overlaps.clear();
        b.pad_overlaps.clear();
    });
    for (int a = 0; a < kGroupACount; ++a) {
        overlapable_t& left = group_a[a];
        const int left_id = 1 + a;
        for (int device : {1, 2}) {
            const int code = left.code(device);
            // Without this, unbound actions would be linked to each other through code 0.
            if (code == 0) continue;
            auto link = [&](int id, overlapable_t& right) {
                // Action 6 sits in both groups, as group_a[5] and group_b[0], and must not overlap
                // itself.
                if (id == left_id || right.code(device) != code) return;
                auto shared = std::make_shared<overlapable_t::overlap_t>();
                shared->code = static_cast<int16_t>(code);
                left.overlaps(device).push_back(shared);
                // Both lists hold the same object, not copies, so a state set through one binding
                // is seen by the other.
                right.overlaps(device).push_back(std::move(shared));
            };
            for (int b = 0; b < kGroupBCount; ++b) link(6 + b, group_b[b]);
            for (int s = 0; s < kShortcutCount; ++s) link(100 + s, shortcuts[s]);
        }
    }
}

KEYCFG::overlapable_t* KEYCFG::binding(int id, bool second) {
    return const_cast<overlapable_t*>(std::as_const(*this).binding(id, second));
}

// Only action 6 has two bindings, and second picks group B's. Group B's indices start at id 6, so
// 14 maps to index 8. Ids outside the ranges give null.
const KEYCFG::overlapable_t* KEYCFG::binding(int id, bool second) const {
    if (id == 6 && second) return &group_b[0];
    if (id >= 1 && id <= 6) return &group_a[id - 1];
    if (id >= 7 && id <= 14) return &group_b[id - 6];
    if (id >= 100 && id <= 109) return &shortcuts[id - 100];
    return nullptr;
}

// The fixed keys are packed into two words, lowest index in the lowest byte: 0x25, 0x26, 0x27,
// 0x28 become 0x28272625. Action 6 is listed twice, group A's binding first, and that is the one
// read_key_file keeps.
std::vector<KEYCFG::entry_t> KEYCFG::entries() const {
    std::vector<entry_t> out;
    auto fixed_word = [this](int first) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{fixed_keys[static_cast<size_t>(first + i)]} << (8 * i);
        return static_cast<int32_t>(w);
    };
    out.push_back({-1, 0, fixed_word(0)});
    out.push_back({-2, 0, fixed_word(4)});
    auto add = [&out](int id, const overlapable_t& b) { out.push_back({id, 0, static_cast<int32_t>(b.word())}); };
    for (int i = 0; i < kGroupACount; ++i) add(1 + i, group_a[i]);
    for (int i = 0; i < kGroupBCount; ++i) add(6 + i, group_b[i]);
    for (int i = 0; i < kShortcutCount; ++i) add(100 + i, shortcuts[i]);
    return out;
}

// The key file's bindings, or false when the file cannot be read or its
// shape is wrong.
bool KEYCFG::read_key_file(KEYCFG& loaded) {
    std::vector<uint8_t> bytes;
    if (!read_all(MakePathW(1, kSaveNumber), bytes)) return false;
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    const kdl::node_list_t* top = root.list();
    if (!top || top->size() < 3) return false;
    const kdl::node_list_t* ids = (*top)[0].list();
    const kdl::node_list_t* seconds = (*top)[1].list();
    const kdl::node_list_t* words = (*top)[2].list();
    // The lists are parallel, so each id needs a partner in the other two; surplus entries there
    // are ignored.
    if (!ids || !seconds || !words || seconds->size() < ids->size() || words->size() < ids->size()) return false;

    // The first entry of a key wins.
    std::map<std::pair<int32_t, int32_t>, int32_t> found;
    for (size_t i = 0; i < ids->size(); ++i) {
        const int32_t id = (*ids)[i].int_or(0);
        if (id == 0) continue;
        found.emplace(std::make_pair(id, (*seconds)[i].int_or(0)), (*words)[i].int_or(0));
    }
    auto lookup = [&found](int32_t id, uint32_t& word) {
        const auto it = found.find({id, 0});
        if (it == found.end()) return false;
        word = static_cast<uint32_t>(it->second);
        return true;
    };
    uint32_t w = 0;
    if (lookup(-1, w))
        for (int i = 0; i < 4; ++i) loaded.fixed_keys[static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (8 * i));
    if (lookup(-2, w))
        for (int i = 0; i < 4; ++i) loaded.fixed_keys[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(w >> (8 * i));
    // Both bindings of 6 take the one entry; an absent id leaves its action unbound.
    loaded.for_each_binding([&](int id, overlapable_t& b) {
        if (lookup(id, w)) b.set_word(w);
    });
    return true;
}

// Reads into a separate object so that a failure or exception cannot leave this one half changed.
// False means the defaults are in place. The overlaps are rebuilt either way, as the file does not
// hold them.
bool KEYCFG::load() {
    bool applied = false;
    try {
        KEYCFG loaded;
        if (read_key_file(loaded)) {
            *this = std::move(loaded);
            applied = true;
        }
    } catch (...) {
        applied = false;
    }
    if (!applied) *this = defaults();
    rebuild_overlaps();
    return applied;
}

// Writes the parallel lists in the order read_key_file expects. Each list writer's scope ends
// before the next list is opened, and the document is finished before its bytes are saved.
bool KEYCFG::save() const {
    const std::vector<entry_t> list = entries();
    std::vector<uint8_t> bytes;
    {
        auto doc = kdl::writer_t::new_list_document();
        {
            auto ids = kdl::writer_t::open_list(doc);
            for (const entry_t& e : list) ids.put_int(e.id);
        }
        {
            auto seconds = kdl::writer_t::open_list(doc);
            for (const entry_t& e : list) seconds.put_uint(e.second);
        }
        {
            auto words = kdl::writer_t::open_list(doc);
            for (const entry_t& e : list) words.put_int(e.word);
        }
        doc.finish(bytes);
    }
    return SaveFileBuffer(MakePathW(1, kSaveNumber), bytes.data(), static_cast<DWORD>(bytes.size()), true) != 0;
}

// ---------------------------------------------------------------- assignment and texts

bool KEYCFG::find_conflicts(std::vector<int>& ids, int device, int action, int code) const {
    // Sharing across the groups is allowed, so only the action's own side is searched: with the
    // defaults, key 0x20 for action 1 reports 3 but not 7. Action 6 searches neither side. Ids
    // passed in count too, so true means the final list is empty.
    const bool in_a = action >= 1 && action <= 5;
    const bool in_b = (action >= 7 && action <= 14) || (action >= 100 && action <= 109);
    const bool other = !in_a && !in_b && action != 6;
    if (in_a || other)
        for (int i = 0; i < kGroupACount; ++i)
            if (group_a[i].code(device) == code) ids.push_back(1 + i);
    if (in_b || other) {
        for (int i = 0; i < kGroupBCount; ++i)
            if (group_b[i].code(device) == code) ids.push_back(6 + i);
        for (int i = 0; i < kShortcutCount; ++i)
            if (shortcuts[i].code(device) == code) ids.push_back(100 + i);
    }
    sort_unique_without(ids, action);
    return ids.empty();
}

// The status is -1 for key 0x00 or 0xF4, 0 for a refused key and 1 for one that can be assigned,
// with its conflicts in ids. The first test has to precede is_reserved_key, which also lists 0xF4
// and would give 0.
KEYCFG::check_t KEYCFG::check_key(int action, int key) const {
    if (key == 0x00 || key == 0xF4) return {-1, {}};
    if (is_reserved_key(key)) return {0, {}};
    if (action >= 100 && action <= 109 && (key == 0x08 || key == 0x1B || key == 0x20)) return {0, {}};
    check_t result{1, {}};
    // Fixed keys are reported as 50 plus their index: with the defaults, 0x26 gives 51.
    for (size_t i = 0; i < fixed_keys.size(); ++i)
        if (fixed_keys[i] == key) result.ids.push_back(50 + static_cast<int>(i));
    find_conflicts(result.ids, 1, action, key);
    sort_unique_without(result.ids, action);
    return result;
}

// Joins the names of the action's bindings whose packed word the filter accepts. Action 6 can
// contribute from both groups, and a repeated name is listed once. Fixed keys, 50 to 57, bypass
// the filter; for other actions an empty filter gives no text.
std::string KEYCFG::action_key_text(int device, int action, const std::function<bool(uint32_t)>& filter) const {
    if (action == 0) return {};
    if (device == 1 && action >= 50 && action <= 57) {
        const uint8_t key = fixed_keys[static_cast<size_t>(action - 50)];
        return key ? btText::expand_key_guide(key) : std::string();
    }
    if (!filter) return {};
    std::vector<std::string> names;
    std::string text;
    auto add = [&](const overlapable_t& b) {
        if (!filter(b.word())) return;
        std::string name;
        if (device == 1 && b.key != 0) name = btText::expand_key_guide(b.key);
        if (device == 2 && b.button > 0) name = btText::input_name(b.button - 1, 0);
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
        names.push_back(name);
        text = text.empty() ? name : text + " / " + name;
    };
    for (int i = 0; i < kGroupACount; ++i)
        if (1 + i == action) add(group_a[i]);
    for (int i = 0; i < kGroupBCount; ++i)
        if (6 + i == action) add(group_b[i]);
    for (int i = 0; i < kShortcutCount; ++i)
        if (100 + i == action) add(shortcuts[i]);
    return text;
}

}  // namespace dunvel::data

namespace dunvel::battle {

// Directions run clockwise from North at 0, so 2 is East. Other values outside the table, apart
// from -1, come back as decimal text, so 9 gives "9".
std::string direction_name(int direction) {
    static constexpr const char* kNames[8] = {"North", "NE", "East", "SE", "South", "SW", "West", "NW"};
    if (direction >= 0 && direction < 8) return kNames[direction];
    if (direction == -1) return "Unknown";
    return std::to_string(direction);
}

}  // namespace dunvel::battle
