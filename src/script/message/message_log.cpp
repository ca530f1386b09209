/*
 * Turns shown messages into log entries, finds how a speaker's name is printed and keeps the fonts
 * that old entries need. A finished text is cleaned and folded by MessageLogLines, gathered in the
 * log's current entry, and moved into the entry list by CommitEntry. Speaker names come from a
 * table that is loaded at the first lookup and then searched by key. The font functions work on
 * the current window's record and on one cache, where they find a font by comparing descriptions.
 * Message windows reach the log, the names and the font creation through the object that
 * MessageLogNeighbours returns.
 */
#include "script/message/message_log.h"


#include "app/config/message_font.h"
#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "script/message/button_bar.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// ---- text helpers ----

std::u16string to_wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text returns before the
    // call.
    if (text.empty()) return {};
    return MultiByteToWString(text.c_str(), int(text.size()), &MultiByteToWideChar, CP_ACP);
}

std::string to_narrow(const std::u16string& text) {
    if (text.empty()) return {};
    return WStringToMultiByte(CP_ACP, text.c_str(), int(text.size()));
}

// The whitespace set of the log: "\s" and the full-width space.
bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x3000 ||
           c == 0x00A0 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

bool is_word(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool is_hex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Removes every "{hex digits}".
std::u16string remove_colour_codes(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == u'{') {
            size_t j = i + 1;
            while (j < s.size() && is_hex(s[j])) ++j;
            // No digit is required, so "{}" goes too. "{n}" and "{12/3}" stay, because a character
            // that is not a hex digit comes before the closing brace.
            if (j < s.size() && s[j] == u'}') {
                i = j + 1;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}

// One pass of "^&\-?\w|[*@+!]" replaced by nothing.
std::u16string strip_prefix_pass(const std::u16string& s) {
    // The "&" prefix counts only at the very start: "&1Yes" gives "Yes" and "&-1Yes" also gives
    // "Yes". The marks in the loop below are dropped wherever they stand.
    size_t start = 0;
    if (s.size() >= 2 && s[0] == u'&') {
        if (is_word(s[1])) start = 2;
        else if (s[1] == u'-' && s.size() >= 3 && is_word(s[2])) start = 3;
    }
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = start; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'*' || c == u'@' || c == u'+' || c == u'!') continue;
        out.push_back(c);
    }
    return out;
}

// The length is in bytes after the tags are gone, so a two-byte character counts as 2. The buffer
// starts zeroed and has one byte more than the line for the terminator.
size_t stripped_length(const std::string& line) {
    std::vector<char> buffer(line.size() + 1);
    (void)D3DFont::StripTags(buffer.data(), line.data(), line.data() + line.size(), 0);
    return std::strlen(buffer.data());
}

bool all_space(const std::u16string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_space);
}

// The first test catches empty lines and lines made of tags alone; all_space gives false for an
// empty text, so it cannot do that itself.
bool is_blank(const std::string& narrow) {
    return stripped_length(narrow) == 0 || all_space(to_wide(narrow));
}

// Leading and trailing whitespace and bracket groups dropped; the text of
// the last leading group put back in front as "[text]".
std::u16string clean_line(const std::u16string& s) {
    // For " [a][b]text[c] " the first loop leaves "b" as the group, the second drops "[c]", and
    // the result is "[b]text". A bracket without its partner ends the loop and stays in the text.
    // An empty last leading group, as in "[]text", is not put back.
    size_t b = 0, e = s.size();
    std::u16string group;
    for (;;) {
        while (b < e && is_space(s[b])) ++b;
        if (b < e && s[b] == u'[') {
            const size_t close = s.find(u']', b + 1);
            if (close == std::u16string::npos || close >= e) break;
            group = s.substr(b + 1, close - b - 1);
            b = close + 1;
            continue;
        }
        break;
    }
    for (;;) {
        while (e > b && is_space(s[e - 1])) --e;
        if (e > b && s[e - 1] == u']') {
            const size_t open = s.rfind(u'[', e - 1);
            if (open == std::u16string::npos || open < b) break;
            e = open;
            continue;
        }
        break;
    }
    const std::u16string body = s.substr(b, e - b);
    if (group.empty()) return body;
    return u"[" + group + u"]" + body;
}

std::u16string join_lines(const std::vector<std::u16string>& lines, size_t from, size_t to) {
    std::u16string out;
    for (size_t i = from; i < to; ++i) {
        // The separator stands only between lines, so "a" and "b" become "a []b". It is added
        // after the cleaning, otherwise clean_line would take it for a bracket group.
        if (i > from) out += u" []";
        out += clean_line(lines[i]);
    }
    return out;
}

// The lead bytes of code page 932.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A line holds something besides the whitespace set (8-bit, with lead bytes).
bool has_visible(const std::string& line) {
    for (size_t i = 0; i < line.size();) {
        const uint8_t c = uint8_t(line[i]);
        if (lead_byte(c) && i + 1 < line.size()) {
            // 0x81 0x40 is the full-width space of code page 932. Any other two-byte character is
            // visible, and so is a lead byte left alone at the end, which falls through to the
            // single-byte test.
            if (!(c == 0x81 && uint8_t(line[i + 1]) == 0x40)) return true;
            i += 2;
            continue;
        }
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')) return true;
        ++i;
    }
    return false;
}

// Returns a copy, so an entry keeps its description after the window's font has been released or
// replaced.
D3DFont::SDesc current_window_desc() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const D3DFont* f = w.text_object.get();
    if (f && f->shared) return f->shared->desc;
    return w.font_desc;
}

// ---- speaker names ----

struct name_table_t {
    // A once_flag cannot be set back, so it lives beside the records: replacing the whole object
    // is what makes the next lookup load again.
    std::once_flag once;
    std::vector<SpeakerNameRecord> records;
};
std::unique_ptr<name_table_t>& name_table() {
    static std::unique_ptr<name_table_t> table = std::make_unique<name_table_t>();
    return table;
}

// A text field of `size` bytes: up to its NUL, or the whole field without one.
std::string fixed_text(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

int32_t read_le32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, so a high top byte does not shift into a
    // sign bit. The bytes FF FF FF FF give -1.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// ---- fonts ----

struct cached_font_t {
    D3DFont* font;
    // The GetElapsedSeconds value of the last use; TrimFontCache drops the smallest first.
    double used;
};
std::vector<cached_font_t>& font_cache() {
    static std::vector<cached_font_t> cache;
    return cache;
}

void release_font(D3DFont* font) {
    if (font) smart_ptr::releaser_t()(font);
}

}  // namespace

// ---- entries ----

void MessageLogEntry::Reset() {
    lines.clear();
    voices.clear();
    face.clear();
    name.clear();
    font = current_window_desc();
}

// CommitEntry and AddEntry move entries only through this swap, so a new field has to be swapped
// here as well or it is lost on the way into the log.
void MessageLogEntry::Swap(MessageLogEntry& other) noexcept {
    name.swap(other.name);
    face.swap(other.face);
    voices.swap(other.voices);
    std::swap(font, other.font);
    lines.swap(other.lines);
}

void MessageLogEntry::Dump() const {
    DebugPrintA(" name  : %s", name.c_str());
    if (!face.empty()) DebugPrintA(" face  : %s", face.c_str());
    for (const std::string& v : voices) DebugPrintA(" voice : %s", v.c_str());
    for (size_t i = 0; i < lines.size(); ++i) DebugPrintA(i == 0 ? " msg   : %s" : "         %s", lines[i].c_str());
}

std::vector<std::string> MessageLogLines(const char* text) {
    std::vector<std::u16string> lines;
    // A null or empty text still gives one empty line.
    if (!text || !*text) {
        lines.emplace_back();
    } else {
        const std::u16string all = remove_colour_codes(to_wide(text));
        if (all.find_first_of(u"\r\n") != std::u16string::npos) {
            std::u16string unified;
            for (size_t i = 0; i < all.size(); ++i) {
                // "\r\n" and a lone "\r" both become one "\n", so the split below needs a single
                // separator. Empty pieces are skipped there: "a\r\n\r\nb" gives "a" and "b".
                if (all[i] == u'\r') {
                    unified.push_back(u'\n');
                    if (i + 1 < all.size() && all[i + 1] == u'\n') ++i;
                } else {
                    unified.push_back(all[i]);
                }
            }
            size_t b = 0;
            while (b < unified.size()) {
                size_t e = unified.find(u'\n', b);
                if (e == std::u16string::npos) e = unified.size();
                if (e > b) lines.push_back(unified.substr(b, e - b));
                b = e + 1;
            }
        } else {
            lines.push_back(all);
        }
    }
    for (std::u16string& line : lines) {
        // Removing a mark can bring a prefix to the front, so passes repeat until one removes
        // nothing: "*&1Yes" becomes "&1Yes", then "Yes".
        for (;;) {
            std::u16string next = strip_prefix_pass(line);
            const bool shorter = next.size() < line.size();
            line.swap(next);
            if (!shorter) break;
        }
    }
    // Blank lines are dropped only when there are more than three lines; if that leaves three or
    // fewer, nothing is folded.
    if (lines.size() > 3) {
        std::vector<std::u16string> kept;
        for (std::u16string& line : lines)
            if (!is_blank(to_narrow(line))) kept.push_back(std::move(line));
        lines.swap(kept);
    }
    if (lines.size() > 3) {
        std::vector<size_t> length;
        for (const std::u16string& line : lines) length.push_back(stripped_length(to_narrow(line)));
        // The longest line stays on its own and uncleaned, and its neighbours are joined around
        // it. On a tie max_element gives the first.
        const size_t m = size_t(std::max_element(length.begin(), length.end()) - length.begin());
        const size_t n = lines.size();
        std::vector<std::u16string> folded;
        // With lengths 9, 1, 1, 9 this case wins although the last line is as long: the first line
        // stands alone and the other three are joined.
        if (m == 0) {
            folded = {lines[0], join_lines(lines, 1, n)};
        } else if (length[n - 1] == length[m]) {
            folded = {join_lines(lines, 0, n - 1), lines[n - 1]};
        } else {
            folded = {join_lines(lines, 0, m), lines[m], join_lines(lines, m + 1, n)};
        }
        lines.swap(folded);
    }
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::u16string& line : lines) out.push_back(to_narrow(line));
    return out;
}

// ---- the log ----

MessageLog& GetMessageLog() {
    static MessageLog log;
    return log;
}

void MessageLog::AddEntry(const char* text, const char* name, const char* voice, const char* face) {
    // The entry under construction is set aside here and swapped back at the end, so the finished
    // entry can go through the same AddVoice and CommitEntry. While the backlog is open nothing is
    // filled in and nothing is committed.
    MessageLogEntry saved;
    saved.Swap(current);
    if (!backlog_open()) {
        current.name = name ? name : "";
        current.face = face ? face : "";
    }
    AddVoice(voice);
    if (!backlog_open()) {
        // The swap left a default font in the current entry, so the window's description has to be
        // taken before the commit.
        current.font = current_window_desc();
        current.lines = MessageLogLines(text);
    }
    CommitEntry();
    current.Swap(saved);
}

void MessageLog::AddVoice(const char* voice) {
    if (backlog_open()) return;
    // A null voice is stored as an empty string, so the voice list is not empty afterwards and
    // CommitEntry keeps the entry even when its lines are blank.
    current.voices.emplace_back(voice ? voice : "");
}

void MessageLog::CommitEntry() {
    // An entry is stored only with a voice or a visible line. In every other case, including an
    // open backlog or a set DisableRecord, the reset below discards it.
    if (!backlog_open() && !GetSystemFlagValue(DisableRecord)) {
        const bool keep = !current.voices.empty() ||
                          std::any_of(current.lines.begin(), current.lines.end(), has_visible);
        if (keep) {
            entries.emplace_back();
            // The texts move into the new element without a copy; what comes back is the blank
            // entry, which the reset then prepares for the next message.
            entries.back().Swap(current);
        }
    }
    current.Reset();
}

void MessageLog::Dump() const {
    if (entries.empty()) {
        DebugPrintA("%s", "<none>");
        return;
    }
    if (backlog_open()) {
        const std::vector<int32_t> rows = backlog->RowEntries();
        // The page is printed only when its bottom row holds an entry; the loop stops at the first
        // row that is empty or lies outside the log.
        if (!rows.empty() && rows.back() >= 0) {
            for (size_t r = 0; r < rows.size(); ++r) {
                if (rows[r] < 0 || size_t(rows[r]) >= entries.size()) break;
                DebugPrintA("<back %d>", int(r));
                entries[size_t(rows[r])].Dump();
            }
            DebugPrintA("%s", "<new>");
        }
    }
    entries.back().Dump();
}

void MessageLog::Clear() {
    // The view goes first, since its rows hold positions into the entries cleared below.
    backlog.reset();
    current.Reset();
    entries.clear();
}

// ---- speaker names ----

std::vector<SpeakerNameRecord> ParseSpeakerNames(std::span<const uint8_t> bytes) {
    std::vector<SpeakerNameRecord> records;
    // A record is 32 bytes of key, 32 of format and two 4-byte numbers. A shorter tail is ignored:
    // 150 bytes give two records and the last 6 are left out.
    for (size_t at = 0; at + 72 <= bytes.size(); at += 72) {
        const uint8_t* p = bytes.data() + at;
        SpeakerNameRecord r;
        r.key = fixed_text(p, 32);
        r.format = fixed_text(p + 32, 32);
        r.indent = read_le32(p + 64);
        r.colour = read_le32(p + 68);
        records.push_back(std::move(r));
    }
    // The table is never empty after this, which lets FindSpeakerNameIn return record 0 without a
    // check.
    if (records.empty()) records.push_back(SpeakerNameRecord{"*", "%s", 0, -1});
    return records;
}

const SpeakerNameRecord& FindSpeakerName(const char* name) {
    name_table_t& table = *name_table();
    // The returned reference points into this table and stays valid until ResetSpeakerNamesForTest
    // replaces it. When no file can be loaded, the bytes stay empty and the parser supplies its
    // built-in record.
    std::call_once(table.once, [&table] {
        std::vector<uint8_t> bytes;
        if (const char* path = MakePathA(4, "mainName.dat"); path && *path) {
            const std::u16string wide = MultiByteToWString(path, -1, &MultiByteToWideChar, 0);
            DWORD size = 0;
            if (void* data = LoadFile(wide.c_str(), &size, 0)) {
                const auto* p = static_cast<const uint8_t*>(data);
                // The bytes are copied so that the loaded block can be freed at once.
                bytes.assign(p, p + size);
                LocalFree(data);
            }
        }
        table.records = ParseSpeakerNames(bytes);
    });
    return FindSpeakerNameIn(table.records, name);
}

const SpeakerNameRecord& FindSpeakerNameIn(const std::vector<SpeakerNameRecord>& table, const char* name) {
    const std::string key = name ? name : "";
    // Record 0 is the fallback and its key is not compared. The match is exact, and the first of
    // several equal keys wins.
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i].key == key) return table[i];
    return table[0];
}

void ResetSpeakerNamesForTest() { name_table() = std::make_unique<name_table_t>(); }

// The cast cuts the fraction off: a base of 24 gives 26.4 and so 26.
int32_t SpeakerNameCell() { return int32_t(1.1 * GetMessageMeasures().base); }

// ---- fonts ----

void CreateMessageFont() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const D3DApp* app = D3DApp::instance();
    // A window that already has a font keeps it, so replacing one means emptying the record first,
    // as ResetMessageFont does.
    if (w.text_object.get() || !app || !app->device) return;
    D3DFont::SDesc desc = dunvel::message_font::MessageFontDesc();
    desc.logfont.lfHeight = SpeakerNameCell();
    D3DFont* font = nullptr;
    if (SUCCEEDED(CreateD3DFont(&font, &desc, 0))) w.text_object.reset(font);
    else release_font(font);
}

void ResetMessageFont() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    D3DFont* old = w.text_object.get();
    if (old) ++old->refcount;  // held while the record lets go of it
    w.text_object.reset();
    CreateMessageFont();
    // With a new font in place the extra reference is given up. If creation failed, that same
    // reference goes back to the record, so the window keeps its old font.
    if (w.text_object.get()) {
        release_font(old);
    } else if (old) {
        w.text_object.reset(old);
    }
    if (w.byte_flag) {
        if (const D3DFont* f = w.text_object.get(); f && f->shared) w.font_desc = f->shared->desc;
        else w.font_desc = dunvel::message_font::MessageFontDesc();
        // A stored height of 0 would make FontMatchesDescription use whatever font the current
        // window has at that time, so a real height is filled in.
        if (w.font_desc.logfont.lfHeight == 0) w.font_desc.logfont.lfHeight = SpeakerNameCell();
    }
}

bool FontMatchesDescription(const D3DFont::SDesc& desc, const D3DFont* font) {
    if (!font || !font->shared) return false;
    const D3DFont::SDesc& f = font->shared->desc;
    LONG height = desc.logfont.lfHeight;
    // Height 0 stands for the height of the current window's font, or stays 0 when there is none.
    if (height == 0) {
        const D3DFont* window = MessageWindowRecord(CurrentMessageWindow()).text_object.get();
        height = window && window->shared ? window->shared->desc.logfont.lfHeight : 0;
    }
    const LOGFONTA& a = desc.logfont;
    const LOGFONTA& b = f.logfont;
    // The width is not compared, in keeping with CreateFontForDescription, which sets it to 0. The
    // face name is compared over its whole array, bytes after the terminator included, and the
    // offset bit by bit, so 0.0 and -0.0 differ.
    return height == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           std::memcmp(a.lfFaceName, b.lfFaceName, sizeof(a.lfFaceName)) == 0 &&
           std::memcmp(&desc.vertical_offset, &f.vertical_offset, sizeof(float)) == 0 && desc.flags == f.flags;
}

D3DFont* FindCachedFont(const D3DFont::SDesc& desc) {
    for (cached_font_t& c : font_cache()) {
        if (FontMatchesDescription(desc, c.font)) {
            // The new time keeps a font in use from being the next one trimmed.
            c.used = GetElapsedSeconds();
            return c.font;
        }
    }
    // The window's own font is the second choice. No reference is added in either case, so the
    // caller must not release the result.
    D3DFont* window = MessageWindowRecord(CurrentMessageWindow()).text_object.get();
    return FontMatchesDescription(desc, window) ? window : nullptr;
}

D3DFont* CreateFontForDescription(const D3DFont::SDesc& desc) {
    // Null means either that the window's font already fits or that creation failed;
    // FindCachedFont tells the two apart, since it returns the window's font in the first case.
    if (FontMatchesDescription(desc, MessageWindowRecord(CurrentMessageWindow()).text_object.get())) return nullptr;
    D3DFont::SDesc copy = desc;
    // With width 0 the font mapper chooses the width that suits the height.
    copy.logfont.lfWidth = 0;
    D3DFont* font = nullptr;
    if (FAILED(CreateD3DFont(&font, &copy, 0))) {
        release_font(font);
        return nullptr;
    }
    return font;
}

void CacheFont(D3DFont* font) {
    if (font) font_cache().push_back({font, GetElapsedSeconds()});
}

void TrimFontCache() {
    auto& cache = font_cache();
    // At most four fonts remain, so one CacheFont after this brings the cache to five at most. A
    // font pointer taken from the cache earlier may be gone after this call.
    while (cache.size() >= 5) {
        auto oldest = std::min_element(cache.begin(), cache.end(),
                                       [](const cached_font_t& a, const cached_font_t& b) { return a.used < b.used; });
        release_font(oldest->font);
        cache.erase(oldest);
    }
}

void ClearFontCache() {
    for (const cached_font_t& c : font_cache()) release_font(c.font);
    font_cache().clear();
}

size_t CachedFontCount() { return font_cache().size(); }

// ---- the message windows' neighbours ----

namespace {

// Holds no state of its own: each call is passed on to the log, the name table, or the font and
// drawing functions.
class log_neighbours final : public message_services::neighbours_i {
public:
    message_services::speaker_record FindSpeakerName(const std::string& name) override {
        const SpeakerNameRecord& r = ::FindSpeakerName(name.c_str());
        message_services::speaker_record out;
        out.format = r.format;
        out.indent = r.indent;
        // -1 becomes opaque white; other colours get full alpha, so 0x00FF8000 becomes 0xFFFF8000.
        out.colour = r.colour == -1 ? 0xFFFFFFFFu : (uint32_t(r.colour) | 0xFF000000u);
        return out;
    }
    // The leading "::" is needed here, because the bare name would find this method again and
    // recurse without end.
    void CreateMessageFont() override { ::CreateMessageFont(); }
    // Stays true while a closed backlog is still fading out, when BacklogOpen is already false.
    bool BacklogExists() override { return GetMessageLog().backlog != nullptr; }
    bool BacklogOpen() override { return GetMessageLog().backlog_open(); }
    void LogFace(const std::string& face) override { GetMessageLog().current.face = face; }
    void CommitLogEntry() override { GetMessageLog().CommitEntry(); }
    bool LoadMessageFrame() override { return ::LoadMessageFrame(); }
    void DrawFrameSprite(int32_t alpha) override { DrawMessageFrame(alpha); }
    // The bar fades with the lower window.
    void DrawButtonBar() override {
        // The fade lasts 0.2 seconds. At 0.05 the fraction is 0.25, so the bar is drawn at 0.75 in
        // state 2 and at 0.25 in any other state.
        const float f = MessageText().fade_timer / 0.2f;
        const float hidden = MessageWindowRecord(0).state == 2 ? f : 1.0f - f;
        ::DrawButtonBar(1.0f - hidden);
    }
};

}  // namespace

message_services::neighbours_i& MessageLogNeighbours() {
    static log_neighbours neighbours;
    return neighbours;
}
