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

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// The backlog screen as the log sees it; the log owns it while it exists.
class BacklogView {
public:
    virtual ~BacklogView() = default;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    // The position of the entry each row shows, from the top; negative: empty.
    [[nodiscard]] virtual std::vector<int32_t> RowEntries() const = 0;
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

    std::unique_ptr<BacklogView> backlog;
    std::deque<MessageLogEntry> entries;
    MessageLogEntry current;
};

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

// Fills the message windows' neighbour seam with the log, the name table
// and the font creation.
void RegisterMessageLogNeighbours();
