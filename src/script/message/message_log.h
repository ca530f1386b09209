// The message log: every message the story has shown, with its speaker,
// face, voices and the font it was shown in, so that the backlog can show
// it again; the speaker name table of "mainName.dat", which says how a
// speaker's name is printed, moved and coloured; and a small cache of the
// fonts old entries were shown in.
//
// Entries arrive in two ways: the message window fills the entry under
// construction while it lays a message out and commits it while it is
// shown; scripts and the choice menu add finished entries with AddEntry,
// which cleans their text (colour codes, choice prefixes, blank lines) and
// folds more than three lines into two or three.
//
// Main thread only; the first use of the log and of the name table is safe
// against concurrent first calls.
#pragma once

#include "device/font.h"
#include "script/host/story_state.h"

#include <cfloat>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MessageLogEntry {
    MessageLogEntry() { lines.reserve(3); }

    // Empties lines, voices, face and name; the font becomes the current
    // window's (or the window's own description when it has no font).
    void Reset();
    void Swap(MessageLogEntry& other) noexcept;
    void Dump() const;

    std::string name;
    std::string face;
    std::vector<std::string> voices;
    D3DFont::SDesc font{};
    std::vector<std::string> lines;
};

namespace message_services {
class neighbours_i;
}  // namespace message_services

class CMenu;
class D3DPlane;
class D3DTexture;
class ISprite;

// An arrow button of the backlog, cut from the lower half of "frame4": its
// plane is made at the first show; without the picture it cannot be hit.
struct BacklogButton {
    BacklogButton() = default;
    BacklogButton(const BacklogButton&) = delete;
    BacklogButton& operator=(const BacklogButton&) = delete;
    ~BacklogButton();

    void SetVisible(bool show);
    [[nodiscard]] bool Hit(POINT p) const;

    bool visible = false;
    bool made = false;
    bool is_up = false;
    D3DPlane* plane = nullptr;
    RECT rect{};  // screen
};

// The backlog's scroll bar: a thumb of three planes (body and two caps, cut
// from the upper half of "frame4") moving along a track at the right edge.
struct BacklogScrollBar {
    BacklogScrollBar() = default;
    BacklogScrollBar(const BacklogScrollBar&) = delete;
    BacklogScrollBar& operator=(const BacklogScrollBar&) = delete;
    ~BacklogScrollBar();

    // Position clamped to 0..range (range at least 1); new planes when the
    // range changes.
    void Set(int32_t position, int32_t range);
    // The thumb's offset from the position, or while dragging from the drag.
    void PlaceThumb();
    void ReleasePlanes();
    [[nodiscard]] bool dragging() const { return drag_start != INT32_MAX; }
    [[nodiscard]] int32_t offset() const;

    bool visible = false;
    D3DPlane* body = nullptr;
    D3DPlane* cap_top = nullptr;
    D3DPlane* cap_bottom = nullptr;
    RECT thumb_hit{};   // relative to the offset
    RECT thumb_rect{};  // screen
    RECT track_hit{};   // screen
    int32_t position = -1;
    int32_t range = 1;
    int32_t track_top = 0;
    int32_t track_length = 0;
    int32_t drag_start = INT32_MAX;
    int32_t grab_y = 0;
    int32_t drag_delta = 0;
};

// The backlog screen: four rows of the log over the story scene, with the
// highlighted row, the arrows, the scroll bar and the voice icons, fading in
// and out. The log owns it while it exists, open or fading out.
class BacklogView {
public:
    BacklogView();
    virtual ~BacklogView();
    BacklogView(const BacklogView&) = delete;
    BacklogView& operator=(const BacklogView&) = delete;

    [[nodiscard]] virtual bool IsOpen() const { return open; }
    // The position of the entry each row shows, from the top; negative: empty.
    [[nodiscard]] virtual std::vector<int32_t> RowEntries() const;

    int32_t first = 0;  // position of the top row's entry
    int32_t rows[4] = {-1, -1, -1, -1};
    ISprite* icons[4] = {};
    BacklogButton up, down;
    BacklogScrollBar bar;
    bool open = true;
    int32_t cursor = -1;
    D3DPlane* back_plane = nullptr;
    D3DPlane* highlight_plane = nullptr;
    bool highlight_dirty = true;
    double last_back_alpha = DBL_MAX, last_highlight_alpha = DBL_MAX;
    POINT last_mouse{INT32_MAX, INT32_MAX};
    std::vector<CMenu*> hidden_menus;
    double fade_timer = 0.0;
    bool window_shown[2] = {};
    bool enter_cursor_shown = false;
    D3DTexture* page_texture = nullptr;
    D3DPlane* page_plane = nullptr;
    bool page_valid = false;
};

class MessageLog {
public:
    // Adds one finished entry; null texts count as empty. The entry under
    // construction is left as it was.
    void AddEntry(const char* text, const char* name, const char* voice, const char* face);
    void AddVoice(const char* voice);
    void CommitEntry();
    [[nodiscard]] size_t count() const { return entries.size(); }
    [[nodiscard]] const MessageLogEntry& entry(size_t position) const { return entries[position]; }
    void Dump() const;
    // The scene reset's part: no backlog, a fresh entry, no entries.
    void Clear();
    [[nodiscard]] bool backlog_open() const { return backlog && backlog->IsOpen(); }

    // ---- the backlog (script/message/backlog_view.cpp) ----
    // Opens at the oldest entry (at_top) or at the newest page.
    void OpenBacklog(bool at_top);
    // Starts the fade out; the view, or null when none was open.
    BacklogView* CloseBacklog();
    [[nodiscard]] bool IsBacklogOpen() const { return backlog_open(); }
    // Open and no top-level menu over it.
    [[nodiscard]] bool IsBacklogActive() const;
    [[nodiscard]] bool BacklogRowFilled(int32_t row) const;
    [[nodiscard]] bool BacklogRowHasVoice(int32_t row) const;
    // Kinds: 0 cursor step, 1 list step, 2 page, 3 to the end. True when
    // something moved.
    bool ScrollBacklogUp(int32_t kind);
    bool ScrollBacklogDown(int32_t kind);
    // The top row shows entry `index` (clamped); true when it changed.
    bool ScrollBacklogTo(int32_t index);
    // The row of the newest entry shown (3), -1 for an empty log.
    int32_t LayoutBacklog();
    void UpdateBacklogScroll();
    // Once per frame from the script process; `elapsed` becomes the smallest
    // step while the backlog is active, so the scene stands still.
    void HandleBacklogInput(POINT mouse, double& elapsed, bool& handled);

    std::unique_ptr<BacklogView> backlog;
    std::deque<MessageLogEntry> entries;
    MessageLogEntry current;
    // The scrolling keys' repeat and the control the left button holds.
    KeyRepeatState backlog_repeat;
    uint16_t backlog_mouse_key = 0;
};

// Draws the backlog of the log (and destroys a view whose fade out ended).
void DrawBacklog(MessageLog& log);
// The rows of the backlog from (x0, y0).
void DrawBacklogRows(const MessageLog& log, int32_t x0, int32_t y0);
// The backlog's text drawing: shadow, outline and text at the global text
// alpha; matches the message layout's line drawing.
void DrawBacklogText(int32_t x, int32_t y, D3DFont* font, D3DCOLOR colour, D3DCOLOR* second_colour,
                     std::string_view text);
// The global text alpha (0..255) the backlog's text drawing applies.
int32_t& BacklogTextAlpha();

MessageLog& GetMessageLog();

// The lines AddEntry makes of a text (steps from colour codes to folding).
[[nodiscard]] std::vector<std::string> MessageLogLines(const char* text);

// ---- speaker names ----

struct SpeakerNameRecord {
    std::string key;     // at most 32 bytes
    std::string format;  // one "%s" receives the name
    int32_t indent = 0;  // character cells to the right
    int32_t colour = -1; // 0xRRGGBB; -1 white
};

// The table of a "mainName.dat" image: whole 72-byte records; the built-in
// record when there is none.
[[nodiscard]] std::vector<SpeakerNameRecord> ParseSpeakerNames(std::span<const uint8_t> bytes);
// The record of a name (record 0 when no other matches); loads the table once.
[[nodiscard]] const SpeakerNameRecord& FindSpeakerName(const char* name);
// The same lookup in a given table (not empty).
[[nodiscard]] const SpeakerNameRecord& FindSpeakerNameIn(const std::vector<SpeakerNameRecord>& table,
                                                         const char* name);
// For tests: the table is read again at the next lookup.
void ResetSpeakerNamesForTest();
// The character cell of the indent: trunc(1.1 x BaseCharSize).
[[nodiscard]] int32_t SpeakerNameCell();

// ---- fonts ----

void CreateMessageFont();
void ResetMessageFont();
[[nodiscard]] bool FontMatchesDescription(const D3DFont::SDesc& desc, const D3DFont* font);
[[nodiscard]] D3DFont* FindCachedFont(const D3DFont::SDesc& desc);
[[nodiscard]] D3DFont* CreateFontForDescription(const D3DFont::SDesc& desc);
// Adds a font the backlog made (the cache keeps its one reference).
void CacheFont(D3DFont* font);
void TrimFontCache();
void ClearFontCache();
[[nodiscard]] size_t CachedFontCount();

// The message windows' neighbours: the log, the name table and the font
// creation.
message_services::neighbours_i& MessageLogNeighbours();
