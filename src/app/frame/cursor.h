// The mouse cursor the game shows: a cursor kind chosen by the menus and
// scenes, drawn from the cursor images of "mainCursor.dat" as the device's
// hardware cursor, as a software cursor texture the frame step draws, or as
// the system cursor. Animated kinds advance with the frame time.
//
// The image is a grid of cells: the column is the cursor kind, the row the
// animation frame. Kind 0 shows no cursor; kind 4 asks for a refresh.
//
// Main thread only.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class D3DTexture;

namespace dunvel::cursor {

inline constexpr size_t kRecordSize = 360;
inline constexpr int kKinds = 16;

// One record of "mainCursor.dat" (one cursor image).
struct CursorRecord {
    std::string display_name;  // shown by the configuration page
    std::string image;         // file name of path kind 17; "*": the system cursor
    int32_t cell_width = 0, cell_height = 0;
    struct {
        int32_t x = 0, y = 0;
    } hot_spot[kKinds];
    struct {
        int32_t count = 0, interval_ms = 0;
    } frames[kKinds];
};

// Records of whole 360-byte blocks; a shorter tail is ignored.
std::vector<CursorRecord> ParseCursorTable(const uint8_t* bytes, size_t size);
// The record's bytes, as the file holds them.
std::vector<uint8_t> SerializeCursorRecord(const CursorRecord& record);

std::vector<CursorRecord>& CursorTable();
// Reads "mainCursor.dat" (path kind 4); when it cannot be read the table
// stays empty. Clamps CursorImage to the last record.
void LoadCursorTable();

// The frame of `kind` shown `seconds` into its animation (0 without one).
int32_t CursorFrameAt(const CursorRecord& record, int32_t kind, double seconds);

void SetCursorKind(int32_t kind);
bool UpdateCursor(double dt);
void ShowHardwareCursor(bool show, bool force);
bool IsHardwareCursor();
void ReleaseCursorResources();

// The software cursor texture (null when none) and the hot spot of the
// applied kind.
D3DTexture* SoftwareCursor();
POINT SoftwareCursorHotSpot();

// While it lives, the engine's SetCursorKind reaches this cursor; every
// other answer stays with the input shell registered before it, or, when
// there was none, comes from the program's own window: the pointer in the
// main window's client coordinates, the content rectangle as the viewport,
// the "WheelEnable" setting and the top process's name.
class engine_cursor_link {
public:
    engine_cursor_link();
    ~engine_cursor_link();
    engine_cursor_link(const engine_cursor_link&) = delete;
    engine_cursor_link& operator=(const engine_cursor_link&) = delete;

private:
    void* forwarder_;
};

// What was applied last (tests and the configuration page).
struct cursor_state_t {
    int32_t pending_kind = 4;
    int32_t applied_kind = 4;
    int32_t applied_image = -1;
    int32_t applied_frame = -1;
    double time = 0.0;
    bool hw_requested = true;
    bool hw_visible = false;
};
cursor_state_t& CursorState();

// The image's current record, or null for an empty table.
const CursorRecord* CurrentCursorRecord();

}  // namespace dunvel::cursor
