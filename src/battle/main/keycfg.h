// The key configuration: one keyboard key and one pad button for each input
// action, kept in the key file of the user's save folder (save number 910),
// and the input questions the battle, the camp menus, the HUD and the
// scripts ask of it: was the action pressed this frame, is it held, which
// keys show for it.
//
// Overlaps: when an action of group A (1 to 5 and the first binding of 6)
// shares its key or pad button with an action of group B (the second binding
// of 6, 7 to 14) or a shortcut (100 to 109), the two bindings hold one shared
// `overlap_t` for that code. A shared key then does nothing on press; it arms
// while held and fires on release for the first linked action tested, and
// the firing resets it for the other. A test that misses while the key is
// held (a hold test, `press_or_suppress`) suppresses it, and a suppressed
// overlap fires for nobody; it is idle again once the key is up. So one key
// serves as a tap for one action and as a hold for the other.
//
// Key codes are virtual keys; the tests treat the left and right Windows,
// Shift, Ctrl and Alt keys as twins. Pad buttons are stored as the button
// number plus one, 0 meaning none. The file is a tagged-value document: a
// list of three lists of equal length (action ids, zeros, binding words);
// -1 and -2 carry the fixed keys of actions 50 to 53 and 54 to 57. A file
// that cannot be read or is malformed gives the defaults.
//
// The input primitives (`input_state_t`) read the engine's input record
// (engine/input_services.h) and the shell's typed-command buffer
// (engine/core_services.h).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dunvel::data {

// Questions about the input record of this frame and the frame before.
// Device 1 is the keyboard, device 2 the pad.
struct input_state_t {
    // The key (at most 255) was down in the previous frame and is up now.
    static bool key_released(int code);
    // Mouse button i was down in the previous frame and is up now; entries
    // past the mouse's buttons (of a 20-entry table) are always up.
    static bool button_released(int index);
    // Pad button index (below 128) is down.
    static bool pad_button_down(int index);
    // Device 1: the key or its left/right twin is down. Device 2: code is
    // positive and pad button code - 1 is down.
    static bool held(int device, int code);
    // The typed-command buffer ends with word, compared without regard to
    // case; a match empties the buffer. A null word empties the whole buffer
    // and answers false.
    static bool typed_word_match(const char* word);
};

class KEYCFG {
public:
    // Which devices a test may read.
    struct enables_t {
        bool keyboard = false;
        bool pad = false;
    };
    struct test_result_t {
        bool hit = false;
        bool via_overlap = false;  // the hit came through the release of a shared key
    };

    struct overlapable_t {
        // One code shared by exactly two bindings.
        struct overlap_t {
            int16_t code = 0;   // the key, or the stored button byte sign-extended
            int16_t state = 0;  // kIdle, kArmed or kSuppressed
        };
        static constexpr int16_t kIdle = 0;
        static constexpr int16_t kArmed = 1;
        static constexpr int16_t kSuppressed = 2;

        uint8_t key = 0;     // 0: none
        int8_t button = 0;   // button number + 1; 0: none
        uint8_t reserved[2] = {};
        std::vector<std::shared_ptr<overlap_t>> key_overlaps;
        std::vector<std::shared_ptr<overlap_t>> pad_overlaps;

        // Key in the low byte, button in the next, then the reserved bytes.
        uint32_t word() const;
        void set_word(uint32_t word);
        // The code for device 1 (key) or 2 (button byte, sign-extended); 0 otherwise.
        int code(int device) const;
        std::vector<std::shared_ptr<overlap_t>>& overlaps(int device) { return device == 2 ? pad_overlaps : key_overlaps; }

        // The action's press test on the enabled devices (forced: a hit),
        // then the overlap bookkeeping of the frame.
        test_result_t test_action(enables_t enables, bool force);
        // One device's press; with overlaps only the first record decides.
        test_result_t press_test(int device, bool enabled);
        // The key (or twin) or the button went down on an enabled device;
        // otherwise every held overlap is suppressed and the answer is false.
        bool press_or_suppress(enables_t enables);
        // Device -1: hold_test_any. Held on that enabled device (or forced);
        // on false the held overlaps of the device are suppressed.
        bool hold_test(int device, enables_t enables, bool force);
        bool hold_test_any(enables_t enables, bool force);
        // reset: every state of the device 0. Otherwise an overlap held on an
        // enabled device arms (a suppressed one stays), every other is idle.
        void track_overlaps(int device, bool enabled, bool reset);
        // Each overlap not yet suppressed is suppressed when held on an
        // enabled device, else idle.
        void suppress_or_clear(int device, bool enabled);
        void suppress_or_clear_both(enables_t enables);
        // Every state of the device (-1: both) becomes value.
        void set_overlap_states(int device, int16_t value);

        bool key_held() const;
        bool key_pressed() const;
        bool button_pressed() const;
        // Device 1 key_pressed, device 2 button_pressed.
        bool pressed(int device) const;
    };

    // One saved entry.
    struct entry_t {
        int32_t id;
        uint32_t second;
        int32_t word;
    };
    struct check_t {
        int status;  // -1 not a key, 0 reserved, 1 assignable
        std::vector<int> ids;  // the actions already using the key
    };

    static constexpr int kSaveNumber = 910;
    static constexpr int kGroupACount = 6;   // ids 1..6
    static constexpr int kGroupBCount = 9;   // ids 6..14
    static constexpr int kShortcutCount = 10;  // ids 100..109

    // Every binding empty, no fixed key.
    KEYCFG() = default;
    KEYCFG(const KEYCFG&) = delete;
    KEYCFG& operator=(const KEYCFG&) = delete;
    KEYCFG(KEYCFG&&) = default;
    KEYCFG& operator=(KEYCFG&&) = default;

    // The process-wide configuration, loaded on first use.
    static KEYCFG& instance();
    // The pair a test reads: the keyboard when flag is set, the pad when it
    // is set and no pad state is in force.
    static enables_t device_enables(bool flag);

    // True when the key file was applied; false when the defaults were.
    bool load();
    // Writes the key file safely; false (the old file kept) on failure.
    bool save() const;
    // The defaults table, then the overlaps.
    void reset_defaults();
    // One device's defaults (1 keys and fixed keys, 2 buttons); the other's
    // codes stay. Then the overlaps.
    void reset_defaults(int device);
    void rebuild_overlaps();

    // What the key-assignment menu asks before giving action a key.
    check_t check_key(int action, int key) const;
    // Adds the ids of the bindings that action's group can clash with whose
    // code for device is code; sorted, unique, without action. True when none.
    bool find_conflicts(std::vector<int>& ids, int device, int action, int code) const;
    // The names of the keys (device 1) or buttons (device 2) bound to action
    // whose word filter accepts, each name once, joined by " / ".
    std::string action_key_text(int device, int action, const std::function<bool(uint32_t)>& filter) const;

    // The first binding with the id (group A first); second: the group B
    // binding of 6. Null for other ids.
    overlapable_t* binding(int id, bool second = false);
    const overlapable_t* binding(int id, bool second = false) const;
    // The 27 entries in the order of the key file.
    std::vector<entry_t> entries() const;
    // Calls f(id, binding) for every binding: group A, group B, shortcuts.
    template <class F> void for_each_binding(F&& f) {
        for (int i = 0; i < kGroupACount; ++i) f(1 + i, group_a[i]);
        for (int i = 0; i < kGroupBCount; ++i) f(6 + i, group_b[i]);
        for (int i = 0; i < kShortcutCount; ++i) f(100 + i, shortcuts[i]);
    }

    std::array<uint8_t, 8> fixed_keys{};  // actions 50 to 57; 0: none
    overlapable_t group_a[kGroupACount];
    overlapable_t group_b[kGroupBCount];
    overlapable_t shortcuts[kShortcutCount];

private:
    static KEYCFG defaults();
    static bool read_key_file(KEYCFG& loaded);
};

}  // namespace dunvel::data

namespace dunvel::battle {

// "North", "NE", ... "NW" for 0 to 7, "Unknown" for -1, else the number.
std::string direction_name(int direction);

}  // namespace dunvel::battle
