/*
 * Defines process-wide defaults and fills them in one start-up pass. InitStaticDefaults sets the
 * locale and measures the machine first, then writes the numeric, graphics, key and layout values
 * that other code reads as globals or through the accessors. Before that pass the reserved key
 * lists are empty, so no key code counts as reserved.
 */
#include "engine/static_defaults.h"

#include "platform/win32.h"

#include <algorithm>
#include <clocale>
#include <cmath>

namespace dunvel {

screen_size_t screen_size;
int32_t large_memory = 0;
double_range_t double_unit_range{0.0, 0.0};
D3DXMATRIX mirror_x;
D3DXMATRIX mirror_y;
float cos_right_angle = 0.0f;
std::vector<uint8_t> reserved_key_codes;
std::vector<uint8_t> reserved_key_codes_2;
battle_main_settings_t battle_main_settings;
float camp_margin = 0.0f;
float camp_left_width = 0.0f;
float camp_right_width = 0.0f;
float camp_panel_height = 0.0f;
float camp_panel_width = 0.0f;
float camp_panel_left = 0.0f;
float camp_panel_top = 0.0f;
float camp_text_step = 0.0f;

namespace {

// The function-local static is built at first use, so it does not depend on the initialisation
// order of other globals.
battle_state_keys_t& keys() {
    static battle_state_keys_t k;
    return k;
}

constexpr uint8_t kReservedKeys[] = {
    0x1B, 0x14, 0x2C, 0x91, 0x13, 0x90, 0x5D, 0x12, 0xA4, 0xA5, 0x5B, 0x5C, 0x15, 0x15, 0x16, 0x17, 0x18,
    0x19, 0x19, 0x1A, 0x1E, 0x1F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x7C, 0x7D, 0x7E, 0x5F, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2,
    0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0x01, 0x02, 0x04, 0x05, 0x06, 0xE5, 0xF3, 0xF4, 0xF0, 0xF2,
};
// The count includes the repeated 0x15 and 0x19; duplicates do not matter to a membership search.
static_assert(std::size(kReservedKeys) == 66);
constexpr uint8_t kReservedKeys2[] = {0xF4, 0x00};

constexpr LCID kJapaneseLocale = 1041;

void init_locale() {
    // Must come before setlocale, so that the locale set there applies to the whole program and
    // not just to this thread.
    _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
    SetThreadLocale(kJapaneseLocale);
    crt::setlocale(LC_ALL, "JPN_JPN.932");
    // Takes the code page from the current C locale, so it has to follow setlocale.
    _setmbcp(_MB_CP_LOCALE);
}

void init_memory() {
    MEMORYSTATUSEX status{};
    // The system call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    uint64_t physical = 0;
    if (GlobalMemoryStatusEx(&status)) {
        physical = status.ullTotalPhys;
    } else {
        // Falls back to the older query, which returns no status; the zeroed structure keeps the
        // field defined.
        MEMORYSTATUS old{};
        old.dwLength = sizeof old;
        GlobalMemoryStatus(&old);
        physical = old.dwTotalPhys;
    }
    large_memory = LargeMemory(physical);
}

void init_battle_keys() {
    battle_state_keys_t& k = keys();
    k.top = {"pc", "ai", "seeds"};
    k.floor = {"stratum", "marker", "type",  "x",     "z",     "name",   "rank",  "units", "lowers",     "ver",
               "turn",    "general", "gacnd", "radar", "result", "rlocate", "ritem", "rtrap", "racqs",   "rbomb",
               "renemy",  "alert", "anacoustic", "loss", "dkfh", "stw", "hi", "reloc", "lyki", "lyriki",
               "thunder_storm"};
    k.unit = {"unit", "race", "type", "x", "z", "dir", "seeds", "no", "ext", "item", "npc", "rem", "general",
              "valet", "hug2"};
}

void init_reserved_keys() {
    reserved_key_codes.assign(std::begin(kReservedKeys), std::end(kReservedKeys));
    // IsReservedKeyCode uses a binary search, so both lists must stay sorted; code that adds a key
    // later has to sort again.
    std::sort(reserved_key_codes.begin(), reserved_key_codes.end());
    reserved_key_codes_2.assign(std::begin(kReservedKeys2), std::end(kReservedKeys2));
    std::sort(reserved_key_codes_2.begin(), reserved_key_codes_2.end());
}

void init_camp_layout() {
    camp_margin = round_half_even(24.0f);
    camp_left_width = round_half_even(290.0f);
    camp_right_width = round_half_even(1216.0f - 290.0f);
    camp_panel_height = round_half_even(144.0f);
    camp_panel_width = round_half_even(2.0f * 448.0f);
    // Centres the 896 wide panel in a width of 1280, leaving (1280 - 896) / 2 = 192 on either
    // side.
    camp_panel_left = round_half_even((1280.0f - 896.0f) * 0.5f);
    // Comes to 559.8 before rounding: the panel's height and a gap of 16.2 up from 720.
    camp_panel_top = round_half_even(720.0f - 144.0f - 16.2f);
    camp_text_step = round_half_even(20.4f);
}

}  // namespace

FieldViewSettings& default_field_view() {
    static FieldViewSettings view;
    return view;
}

const battle_state_keys_t& battle_state_keys() { return keys(); }

bool IsReservedKeyCode(uint32_t code) {
    // Rejected before the narrowing below, which would otherwise turn 0x11B into the reserved
    // 0x1B.
    if (code > 0xFF) return false;
    const auto c = static_cast<uint8_t>(code);
    return std::binary_search(reserved_key_codes.begin(), reserved_key_codes.end(), c) ||
           std::binary_search(reserved_key_codes_2.begin(), reserved_key_codes_2.end(), c);
}

}  // namespace dunvel

namespace dunvel::startup {

void InitStaticDefaults(const upper_defaults_t& upper) {
    // Start-up environment.
    init_locale();
    screen_size = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    init_memory();
    // Optional, and called after the screen size and memory class are set, so it can rely on both.
    if (upper.texture_cache_budget) upper.texture_cache_budget();

    // Random draws: the double range is written at 53-bit precision.
    unsigned int previous = 0;
    // A zero mask changes nothing and only reads the control word, kept for the restore below.
    _controlfp_s(&previous, 0, 0);
    _controlfp_s(nullptr, _PC_53, _MCW_PC);
    double_unit_range = {0.0, 1.0};
    // Restores the precision bits alone, leaving the other floating-point settings as they are.
    _controlfp_s(nullptr, previous, _MCW_PC);

    // Graphics.
    D3DXMatrixScaling(&mirror_x, -1.0f, 1.0f, 1.0f);
    D3DXMatrixScaling(&mirror_y, 1.0f, -1.0f, 1.0f);
    // The argument is pi/2 rounded to float, slightly too large, so the result is about -4.37e-8
    // and not exactly 0.
    cos_right_angle = static_cast<float>(std::cos(1.5707963705062866));
    default_field_view().Reset();

    init_battle_keys();
    init_reserved_keys();
    battle_main_settings = battle_main_settings_t{};
    init_camp_layout();
}

}  // namespace dunvel::startup
