// The title's data: the gallery entries and which of their files were seen,
// the hover texts of gallery cells, the pages of each title mode, and the
// flag file in the save folder that keeps the seen files across runs.
//
// Promises:
//   - Every loader keeps the previous data when it fails, with one log line.
//   - A gallery entry holds at most eight "+"-separated file names; a name
//     beginning with "*" is a placeholder, never matched, never missing.
//   - The flag file is neither read nor written while the scramble code is 0;
//     a write goes through the safe save, so a failed write keeps the old file.
//   - Record text fields are read up to their NUL or the field's end.
//
// All of it is process-wide for the run and never part of a saved game.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct title_data_t {
    std::vector<std::string> entries;   // "+"-separated file names per gallery entry
    std::vector<uint8_t> flags;         // bit k: file k of the entry was seen
    std::string seen;                   // seen names, each followed by a NUL, first-flagged first
    std::vector<std::string> balloons;  // hover texts parallel to the entries
    uint32_t scramble_code = 0;
    std::u16string flag_path;
    int32_t mode = -1;
    std::vector<int32_t> pages;     // per mode
    std::vector<int32_t> page_max;  // per mode; -1 no paging
};

title_data_t& TitleData();
// Tests: everything back to the start of a run.
void ResetTitleData();

namespace Title {
// Flags one file as seen; saves the flag file when `save` and the bit was new.
bool SetMeFlag(const char* file, bool save);
// Whether a file is flagged as seen.
bool FindFlag(const char* file);
// Flags every file of every entry.
bool SetFullCompFlag(bool save);
// Every flag byte 0xFF for this run only (the unlock word); nothing written.
void OpenAllFlags();
}  // namespace Title

bool CheckFullCompFlag();
bool SaveTitleFlags();
bool LoadTitleBalloon(const char* name);
bool LoadTitleScrambleCode(const char* name);
bool LoadTitleNames(const char* name);
bool LoadTitlePages(const char* name);
bool LoadTitleFlags(int32_t number);

void set_title_page(int32_t page);
void step_title_page(int32_t delta);
// The current mode's page; -1 when the mode is negative or has no page.
int32_t current_title_page();

// ---- file formats ----

constexpr size_t kTitleTextRecordSize = 64;
constexpr size_t kTitleItemRecordSize = 252;
constexpr size_t kTitleTrackRecordSize = 48;

// One text per full 64-byte record.
std::vector<std::string> ParseTitleTextRecords(std::span<const uint8_t> bytes);
// The page maxima, one int32 each.
std::vector<int32_t> ParseTitlePages(std::span<const uint8_t> bytes);

// Scrambles (or unscrambles: the same operation) the payload in place with
// the code, the form (0 plain, 1, 2) and the seed; whole 32-bit words only,
// a tail of 1 to 3 bytes stays. False for any other form.
bool ScrambleTitleFlags(std::span<uint8_t> payload, uint32_t form, uint32_t seed, uint32_t code);
// The flag file of the seen list: form 2, the seed, the scrambled copy.
std::vector<uint8_t> BuildTitleFlagFile(const std::string& seen, uint32_t seed, uint32_t code);
// Unscrambles a flag file's payload and flags every name in it (no save).
// False for an unknown form; a file under 10 bytes flags nothing.
bool ApplyTitleFlagFile(std::vector<uint8_t> file, uint32_t code);

struct title_item_record_t {
    int32_t id = 0;
    std::string images[3];
    int32_t layer = 0, style = 0, columns = 0, rows = 0, max_cells = 0, arrangement = 0;
    int32_t cell_width = 0, cell_height = 0, step_x = 0, step_y = 0, x = 0, y = 0;
    int32_t image_x[3] = {}, image_y[3] = {};
    std::string script, label;
    int32_t click_id = -1, right_click_id = -1, show = -1, page_filter = 0;

    static title_item_record_t parse(std::span<const uint8_t, kTitleItemRecordSize> bytes);
    void write(std::vector<uint8_t>& out) const;
};

// The 48-byte animation record, held as stored.
struct title_track_t {
    int32_t item_id = 0;
    uint32_t state_mask = 0;
    float delay = 0, duration = 0, elapsed = 0;
    int32_t kind = 0, easing = 0, reverse = 0;
    float values[4] = {};

    static title_track_t parse(std::span<const uint8_t, kTitleTrackRecordSize> bytes);
    void write(std::vector<uint8_t>& out) const;
};

std::vector<title_item_record_t> ParseTitleItems(std::span<const uint8_t> bytes);
std::vector<title_track_t> ParseTitleTracks(std::span<const uint8_t> bytes);

// Reads a data file (path kind 4, loose or archived) whole; false when missing.
bool ReadTitleDataFile(const char* name, std::vector<uint8_t>& out);
bool TitleDataFileExists(const char* name);
