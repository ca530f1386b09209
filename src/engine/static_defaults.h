// The process-wide values every module reads from the first frame on: the
// locale, the screen and memory facts, the unit ranges of random draws, the
// graphic constants shared by sprites, shadows and collision, the default
// field view, the key strings of the battle state, the reserved keys of the
// key assignment and the battle main settings.
//
// Constants are constexpr. Everything else is set by InitStaticDefaults,
// which start-up calls first of all (before any window exists), in a fixed
// order: the locale first, since every text conversion after it depends on
// it. Calling it again sets everything again. Main thread only.
#pragma once

#include "engine/field_view.h"
#include "engine/string.h"
#include "platform/d3dx9.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace dunvel {

// ---- start-up environment --------------------------------------------------

struct screen_size_t {
    int32_t width = 0;
    int32_t height = 0;
};
// The primary screen (system metrics).
extern screen_size_t screen_size;
// 1 when physical memory is at least 1 GiB.
extern int32_t large_memory;
constexpr int32_t LargeMemory(uint64_t total_physical) { return total_physical >= 0x40000000ull ? 1 : 0; }

// ---- random draws ----------------------------------------------------------

struct float_range_t {
    float min, max;
};
struct double_range_t {
    double min, max;
};
// Up to the largest float below 1.0, so that a draw never reaches 1.
inline constexpr float_range_t float_unit_range{0.0f, std::bit_cast<float>(0x3F7FFFFFu)};
extern double_range_t double_unit_range;

// ---- graphics --------------------------------------------------------------

// A unit quad centred on 0, as x, y pairs: left top, right top, left bottom,
// right bottom.
inline constexpr float unit_quad_corners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
extern D3DXMATRIX mirror_x;  // scaling (-1, 1, 1)
extern D3DXMATRIX mirror_y;  // scaling (1, -1, 1)
// Cell anchors of jointed sprites.
inline constexpr const char* anchor_names[4] = {"LT", "RT", "LB", "RB"};
// cos of a right angle in float: not 0 but -4.371139e-8, which mesh collision
// relies on.
extern float cos_right_angle;
// Field views start from this record.
FieldViewSettings& default_field_view();

// ---- battle state keys -----------------------------------------------------

// Map keys of the battle state that the battle system writes and reads; a
// key used by two records is one string per record.
struct battle_state_keys_t {
    struct top_t {
        string_t pc, ai, seeds;
    } top;
    struct floor_t {
        string_t stratum, marker, type, x, z, name, rank, units, lowers, ver, turn, general, gacnd, radar, result,
            rlocate, ritem, rtrap, racqs, rbomb, renemy, alert, anacoustic, loss, dkfh, stw, hi, reloc, lyki,
            lyriki, thunder_storm;
    } floor;
    struct unit_t {
        string_t unit, race, type, x, z, dir, seeds, no, ext, item, npc, rem, general, valet, hug2;
    } unit;
};
const battle_state_keys_t& battle_state_keys();

// ---- key assignment --------------------------------------------------------

// Virtual-key codes the key assignment refuses, sorted ascending (duplicates
// kept): escape, lock and system keys, F1 to F15, browser and media keys,
// mouse buttons and IME keys.
extern std::vector<uint8_t> reserved_key_codes;
extern std::vector<uint8_t> reserved_key_codes_2;
// Whether either vector holds `code`.
bool IsReservedKeyCode(uint32_t code);

// ---- sound samples ---------------------------------------------------------

// What the volume settings page plays while a slider of the sound or the
// voice volume moves (sound and voice file names without extension).
inline constexpr char volume_sample_se[] = "se076";
inline constexpr char volume_sample_voice[] = "Ch00028";

// ---- camp layout -----------------------------------------------------------

// Layout numbers of the camp menus on the 1280 x 720 base screen, each
// rounded to the nearest integer with ties to even: the outer margin, the
// widths of the left and right columns, the bottom panel's size and place
// and the line step of its text.
extern float camp_margin;
extern float camp_left_width;
extern float camp_right_width;
extern float camp_panel_height;
extern float camp_panel_width;
extern float camp_panel_left;
extern float camp_panel_top;
extern float camp_text_step;

// ---- battle main -----------------------------------------------------------

// Shared by the battle main object and the engine core; its users give the
// fields their meaning.
struct battle_main_settings_t {
    uint32_t words[4] = {0, 0, 0, 0};
    int32_t value = 4;
    bool flag = false;
};
extern battle_main_settings_t battle_main_settings;

}  // namespace dunvel

namespace dunvel::startup {

// Steps of modules above the engine, run at their place in the order.
struct upper_defaults_t {
    // Sets the texture file cache's budget from the memory status.
    void (*texture_cache_budget)() = nullptr;
};

void InitStaticDefaults(const upper_defaults_t& upper = {});

}  // namespace dunvel::startup
