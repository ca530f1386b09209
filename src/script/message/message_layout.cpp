/*
 * Lays out script text one line at a time. LayoutMessageLine finds the line's position, colour and
 * opening indent, then GetGlobalWord takes characters from the message until the line is full, a
 * break comes or the text ends. The caller's count moves on by the bytes used, so repeated calls
 * with the same count give successive lines, while the window's line_count and the shared
 * line_offsets give their height. Characters go to the typewriter queue one by one, or the
 * finished line goes to the draw callback at once. MessageCommand and GetMsgLength work on text
 * alone: they expand variables and strip markup.
 */
#include "script/message/message_layout.h"

#include "app/settings.h"
#include "device/d3d_app.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/string.h"
#include "platform/win32.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/script_vars.h"
#include "script/scene/story_services.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <sstream>

namespace {

dunvel::hook_slot<MessageMeasure> g_measure{"script/message_layout.MessageMeasure"};

std::string sjis(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }

// The characters of a list, each as its bytes.
std::set<std::string> split(const std::string& list) {
    // The loop ends because MessageCharLength gives at least 1 for each position before the end.
    std::set<std::string> out;
    const char* p = list.data();
    const char* end = p + list.size();
    while (p < end) {
        const size_t n = MessageCharLength(p, end);
        out.emplace(p, n);
        p += n;
    }
    return out;
}

const std::set<std::string>& prohibited_set() {
    static const std::set<std::string> s = split(LineStartProhibited());
    return s;
}
const std::set<std::string>& head_set() {
    static const std::set<std::string> s = split(LineHeadCharacters());
    return s;
}

bool prohibited(std::string_view ch) { return prohibited_set().count(std::string(ch)) != 0; }

const std::string& ideographic_space() {
    static const std::string s = sjis(u"\u3000");
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte of an English word: a single-byte letter, digit or sign, except the
// ones that open a tag, a variable or an escape.
bool is_word_byte(char c) {
    // The bytes of a double-byte character's lead range fail this test whether char is signed or
    // not: as negative values they fall below the space, as positive ones they lie above "~".
    return c > ' ' && c <= '~' && c != '[' && c != '{' && c != '#' && c != '\\';
}

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte length of an inline icon tag "{n}" at p (n: digits and letters),
// 0 when none is there.
size_t icon_tag_length(std::string_view text, size_t p) {
    // "{12}" gives 4. A ruby group such as "{ab/cd}" gives 0, because the scan stops at the "/"
    // and finds no "}" there.
    size_t q = p + 1;
    while (q < text.size() && is_alnum(text[q])) ++q;
    return q < text.size() && text[q] == '}' ? q + 1 - p : 0;
}

int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The stream's default format applies: at most six significant digits and no trailing zeros, so
// 3.0 becomes "3" and 1234567.0 becomes "1.23457e+06".
std::string real_text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// The text of variable code d of "#d"; none for codes without a variable.
bool variable_text(int32_t d, std::string& out) {
    // Codes 0 and 1 print the integer as signed, 2 and 3 print the same integer as unsigned, so -1
    // shows as 4294967295; 4 and 5 read the real values. An unknown code leaves `out` untouched.
    char buffer[32];
    switch (d) {
        case 0: std::snprintf(buffer, sizeof buffer, "%d", GetScriptVar("Result")); break;
        case 1: std::snprintf(buffer, sizeof buffer, "%d", GetScriptVar("Code")); break;
        case 2: std::snprintf(buffer, sizeof buffer, "%u", static_cast<uint32_t>(GetScriptVar("Result"))); break;
        case 3: std::snprintf(buffer, sizeof buffer, "%u", static_cast<uint32_t>(GetScriptVar("Code"))); break;
        case 4: out = real_text(GetScriptVarF("Result")); return true;
        case 5: out = real_text(GetScriptVarF("Code")); return true;
        default: DebugPrintA("GetGlobalWord: error. no(%d)", d); return false;
    }
    out = buffer;
    return true;
}

int32_t font_height(D3DFont* font) {
    return font && font->shared ? static_cast<int32_t>(font->shared->desc.logfont.lfHeight) : 0;
}

// The height a line of the font takes beyond the nominal cell.
int32_t line_gap(D3DFont* font) {
    if (!font || !font->shared) return 0;
    const auto& s = *font->shared;
    if (s.ansi_table.size() == 95) return s.ansi_table[0].bottom - s.ansi_table[0].top;
    return std::max(s.cell_height, static_cast<int32_t>(s.desc.logfont.lfHeight));
}

bool proportional(D3DFont* font) {
    return font && font->shared && (font->shared->desc.flags & D3DFont::create_proportional);
}

// A ruby group "{base/reading}" at p: the base and reading, and the group's
// end; none when the "/" or the closing "}" is missing (or a "}" comes
// before the "/").
struct ruby_group {
    std::string_view base, reading;
    size_t length = 0;
};
// Steps by whole characters, so that a trail byte with the value of "}" does not end the group.
// For "{ab/cd}" the slash is at 3 and the brace at 6, which gives the base "ab", the reading "cd"
// and length 7. Only the first "/" divides; a later one belongs to the reading.
bool find_ruby(std::string_view text, size_t p, ruby_group& g) {
    size_t slash = std::string_view::npos;
    size_t q = p + 1;
    const char* end = text.data() + text.size();
    while (q < text.size() && text[q] != '\0') {
        const char c = text[q];
        if (slash == std::string_view::npos) {
            if (c == '}') return false;
            if (c == '/') slash = q;
        } else if (c == '}') {
            g.base = text.substr(p + 1, slash - p - 1);
            g.reading = text.substr(slash + 1, q - slash - 1);
            g.length = q + 1 - p;
            return true;
        }
        q += MessageCharLength(text.data() + q, end);
    }
    return false;
}

// Made on first use from the window's own font description and then kept in the window. Without a
// device, or when creation fails, the result is null and the next call tries again.
D3DFont* ruby_font(MessageWindow& w, const MessageMeasures& m) {
    const D3DApp* app = D3DApp::instance();
    if (!w.ruby_text_object.get() && app && app->device) {
        D3DFont::SDesc desc = w.font_desc;
        // A width of 0 lets the system choose the width that suits the new height, instead of
        // keeping the one meant for the body text.
        desc.logfont.lfHeight = m.ruby;
        desc.logfont.lfWidth = 0;
        D3DFont* font = nullptr;
        if (SUCCEEDED(CreateD3DFont(&font, &desc, 0))) w.ruby_text_object.reset(font);
        else if (font) smart_ptr::releaser_t()(font);
    }
    return w.ruby_text_object.get();
}

}  // namespace

// Used by hangs_past_the_limit to decide whether a mark may still join a full line.
const std::string& LineStartProhibited() {
    static const std::string s = sjis(
        u"\u2019\u201D\u2032\u2033\u3001\u3002\u3005\u3009\u300B\u300D\u300F\u3011\u3015\u3041\u3043\u3045\u3047"
        u"\u3049\u3063\u3083\u3085\u3087\u308E\u309B\u309C\u309D\u309E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3"
        u"\u30E5\u30E7\u30EE\u30F5\u30F6\u30FB\u30FC\u30FD\u30FE\uFF01\uFF05\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F"
        u"\uFF3D\uFF5D\u2025\u266A");
    return s;
}

// LayoutMessageLine adds no indent in front of these characters, so an opening bracket stands out
// to the left of the text column.
const std::string& LineHeadCharacters() {
    static const std::string s =
        sjis(u"\u3000\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\uFF08\uFF3B\uFF5B");
    return s;
}

// A NUL counts as one byte because CharNextA does not move past it; a caller that adds the result
// would otherwise stay on the spot. A lone lead byte at the very end counts as one too.
size_t MessageCharLength(const char* p, const char* end) {
    if (p >= end) return 0;
    // CharNextA may look at the byte after a lead byte: only inside the text.
    if (p + 1 >= end || *p == '\0') return 1;
    return static_cast<size_t>(CharNextA(p) - p);
}

// The line limits and character positions here come from MeasureMessageText, so a replacement
// changes where lines break as well as where characters stand. With a null measure the font's own
// measuring is used.
MessageMeasure SetMessageMeasure(MessageMeasure measure) { return g_measure.set(measure); }

int32_t MeasureMessageText(D3DFont* font, std::string_view text) {
    // Comes before the checks below, so a replacement measure must itself cope with a null font
    // and with empty text.
    if (const auto measure = g_measure.get()) return measure(font, text);
    if (!font || !font->shared || text.empty()) return 0;
    // An inline icon takes a cell of the line, as the font's pen gives it
    // when the line is drawn.
    return D3DFont::MeasureText(font->shared.get(), text.data(), text.data() + text.size(),
                                font->draw_flags | D3DFont::draw_measure_icons, nullptr, &font->user_icons)
        .first;
}

// Draws the line twice: first in grey at four offsets at `y`, then in its own colours lower down.
// With a screen height of 720 and a smaller top of 500, a line at y 12 is drawn the second time at
// 232. Each pass has its own DrawnTextArea, read straight after its draw, so the two ink reports
// stay apart.
void DrawMessageLine(int32_t x, int32_t y, D3DFont* font, D3DCOLOR colour, D3DCOLOR* colour_io,
                     std::string_view text) {
    if (!font || !font->shared) return;
    (void)message_services::neighbours().LoadMessageFrame();
    const MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const MessageMeasures m = GetMessageMeasures();
    const int32_t h = std::min(w.window_top_y, w.text_top_y);
    IDirect3DDevice9* d = D3DApp::current_device();
    DWORD alpha_ref = 0;
    if (d) {
        (void)d->GetRenderState(D3DRS_ALPHAREF, &alpha_ref);
        (void)d->SetRenderState(D3DRS_ALPHAREF, 1);
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    static const D3DXVECTOR2 offsets[4] = {{0, 0}, {-1, -1}, {-1, 0}, {0, -1}};
    MessageWindow& window = MessageWindowRecord(CurrentMessageWindow());
    {
        const DrawnTextArea reached;
        (void)D3DFont::Draw(font->shared.get(), x, y, offsets, 4, begin, end, font->scale_x, font->scale_y,
                            (font->draw_flags & ~7u) | 0x300u, 0xFFC0C0C0u, nullptr, nullptr, &font->user_icons);
        AddMessageTextInk(window, reached.area(), false);
    }
    // A carried colour of 0 means that none was carried, and the line starts in its own colour.
    // The colour in force at the end goes back through colour_io, so a tag's effect lasts into the
    // next line.
    D3DCOLOR start = colour_io && *colour_io ? *colour_io : colour;
    D3DCOLOR finish = start;
    {
        const DrawnTextArea reached;
        (void)D3DFont::Draw(font->shared.get(), x, y + m.screen_height - h, nullptr, 0, begin, end, font->scale_x,
                            font->scale_y, font->draw_flags, colour, &start, &finish, &font->user_icons);
        AddMessageTextInk(window, reached.area(), true);
    }
    font->current_colour = finish;
    if (colour_io) *colour_io = finish;
    if (d) (void)d->SetRenderState(D3DRS_ALPHAREF, alpha_ref);
}

namespace {

// The colour a "[rrggbb]" tag sets: the line's own colour when it has no
// digits, the digits under the line's alpha when they give no alpha of
// their own, else the digits as they are.
D3DCOLOR tag_colour(std::string_view tag, D3DCOLOR colour) {
    // With a line colour of 0xFFFFFFFF, "ff0000" gives 0xFFFF0000. Digits with an alpha below FF,
    // such as "80ff0000", also get the line's alpha; "ffff0000" is kept as written. Reading stops
    // at the first byte that is no hex digit, so the tag's "]" may be passed along.
    uint32_t v = 0;
    size_t digits = 0;
    for (size_t k = 0; k < tag.size() && hex_digit(tag[k]) >= 0; ++k, ++digits)
        v = v * 16u + static_cast<uint32_t>(hex_digit(tag[k]));
    if (digits == 0) return colour;
    if (v != 0 && v < 0xFF000000u) return (colour & 0xFF000000u) | (v & 0xFFFFFFu);
    return v;
}

// The bytes of a line break at `p`: the written "\\r\\n", "\\r" or "\\n" escapes,
// or a real CR, LF or CR LF; 0 when none starts there.
size_t line_break_length(std::string_view text, size_t p) {
    // The four-byte form is tested first, so that a written "\r\n" counts as one break and not as
    // two, which would leave an empty line.
    const char c = text[p];
    if (c == '\\' && p + 1 < text.size() && (text[p + 1] == 'r' || text[p + 1] == 'n')) {
        const bool four = text[p + 1] == 'r' && p + 3 < text.size() && text[p + 2] == '\\' && text[p + 3] == 'n';
        return four ? 4 : 2;
    }
    if (c == '\r' || c == '\n') return (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ? 2 : 1;
    return 0;
}

// Whether the character at `p` (of `len` bytes) may stand past the line's
// limit: a mark that never starts a line, unless the next one is such a mark
// too.
bool hangs_past_the_limit(std::string_view text, size_t p, size_t len) {
    if (!prohibited(text.substr(p, len))) return false;
    const size_t next = p + len;
    const char* end = text.data() + text.size();
    return !(next < text.size() && text[next] != '\0' &&
             prohibited(text.substr(next, MessageCharLength(text.data() + next, end))));
}

// A ruby's reading above its base at `base_x`: spread over a base wider than
// the reading, centred on a narrower one.
void draw_ruby_reading(std::string_view reading, int32_t base_x, int32_t base_width, int32_t y,
                       const MessageMeasures& m, D3DFont* rfont, D3DCOLOR colour, bool typewriter,
                       MessageLineDraw draw) {
    // Each byte of the reading is taken as half of R wide. With R 10, T 18 and an 8-byte reading,
    // that is 40: over a base of 24 the first character stands at base_x - 7 and each further
    // two-byte one 10 to the right. A 4-byte reading over a base of 72 is spread instead, at
    // base_x + 14 and base_x + 50.
    const int32_t R = m.ruby, T = m.cell;
    const int32_t yr = static_cast<int32_t>(m.scale * 0.25) + y - R;
    const auto L = static_cast<int32_t>(reading.size());
    const char* rend = reading.data() + reading.size();
    for (const char* q = reading.data(); q < rend;) {
        const size_t k = MessageCharLength(q, rend);
        const auto bytes_before = static_cast<int32_t>(q - reading.data());
        const int32_t x = base_width < L * R / 2
                              ? base_x + R * bytes_before / 2 - R * L / 4 + R / 2 + base_width / 2 - 4 * T / 18
                              : base_x + (bytes_before + 1) * base_width / L - 4 * T / 18;
        const std::string_view ch(q, k);
        if (typewriter) QueueCharacterDraw(draw, x, yr, rfont, colour, ch, false);
        else if (draw) draw(x, yr, rfont, colour, nullptr, ch);
        q += k;
    }
}

}  // namespace

// Appends to `line` what fits and adds to `*count` the bytes of `text` it used up; a character
// that does not fit stays uncounted for the next call. The result is 1, or 0 once a single byte
// outside 0x20 to 0x7E was met. `line` may already hold an indent, which counts towards the width.
int GetGlobalWord(int32_t x0, int32_t y, std::string_view text, int32_t* count, std::string& line, D3DCOLOR colour,
                  D3DCOLOR* colour_io, bool escapes, MessageLineDraw draw, D3DFont* font, bool typewriter) {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    if (!font) font = w.text_object.get();
    const MessageMeasures m = GetMessageMeasures();
    const int32_t height = font_height(font);
    const int32_t cell = height != 0 ? height : m.cell;
    int64_t n = message_services::neighbours().BacklogExists() ? 28 : MessageText().chars_per_line;
    n += 2;
    // Keeps the pixel width about the same for a font of another height. With 20 characters per
    // line, a cell of 24 and a height of 16, n goes from 22 to 33, and the limit is 33 * 16 = 528,
    // the same as 22 * 24.
    if (height != 0 && height != m.cell) n = m.cell * n / height;
    const int64_t limit = n * cell;
    typewriter = typewriter && SecondsPerCharacter() > 0.0;
    auto& settings = dunvel::settings::Settings();

    int32_t wl = MeasureMessageText(font, line);
    D3DCOLOR current = colour;
    if (typewriter) {
        if (!line.empty()) QueueCharacterDraw(draw, x0 + wl, y, font, current, line, false);
        // Queued characters carry their colour singly, so a colour left by an earlier line has to
        // be taken up here. Without the typewriter the draw callback gets colour_io itself.
        if (colour_io && *colour_io) current = *colour_io;
    } else {
        SetTextEndCursor(x0 + wl, y, font, {});
    }
    int result = 1;
    // The limit tests below break only when this is set. A first character, word or group wider
    // than the whole line is therefore placed anyway; otherwise the next call would meet it again
    // and never get on.
    bool placed = false;  // this call has put something on the line
    size_t word_end = 0;  // the end of the English word being placed
    // Without the typewriter nothing is drawn here: only the text's end position is updated, and
    // the whole line is drawn after the loop.
    auto emit = [&](std::string_view ch, int32_t at) {
        if (typewriter) QueueCharacterDraw(draw, at, y, font, current, ch, true);
        else SetTextEndCursor(at, y, font, ch);
    };
    auto place = [&](std::string_view ch, size_t consumed) {
        emit(ch, x0 + wl);
        line.append(ch);
        // The whole line is measured again instead of adding up single widths, so `wl` is the
        // width the font gives to exactly this text.
        wl = MeasureMessageText(font, line);
        *count += static_cast<int32_t>(consumed);
        placed = true;
    };
    const char* end = text.data() + text.size();
    size_t p = 0;
    for (;;) {
        if (p >= text.size() || text[p] == '\0') {
            *count += 1;
            break;
        }
        const char* at = text.data() + p;
        const char c = text[p];
        const size_t len = MessageCharLength(at, end);
        // The break's bytes are counted but not put on the line, so the next call starts behind
        // them. With `escapes` off, as for names, a backslash is an ordinary character.
        if (const size_t n = escapes ? line_break_length(text, p) : 0; n != 0) {
            *count += static_cast<int32_t>(n);
            break;
        }
        const auto b = static_cast<uint8_t>(c);
        if (len == 1 && (b < 0x20 || b > 0x7E)) {
            result = 0;
            if (wl >= limit && placed) break;
            place(" ", 1);
            ++p;
            continue;
        }
        if (c == '[') {
            size_t q = p + 1;
            while (q < text.size() && text[q] != '\0' && text[q] != ']') q += MessageCharLength(text.data() + q, end);
            const size_t tag_end = q < text.size() && text[q] == ']' ? q + 1 : q;
            // The tag's text goes into `line` in both modes. Only the typewriter has to work out
            // the colour here, since the other path hands the line to the draw callback with its
            // tags still in it.
            if (typewriter) {
                current = tag_colour(text.substr(p + 1, tag_end - (p + 1)), colour);
                if (colour_io) *colour_io = current;
            }
            line.append(text.substr(p, tag_end - p));
            *count += static_cast<int32_t>(tag_end - p);
            p = tag_end;
            continue;
        }
        // An inline icon is placed whole, so that the font draws the icon
        // (never its number) and the text after it starts past its cell.
        if (c == '{') {
            if (const size_t n = icon_tag_length(text, p); n != 0) {
                if (wl >= limit && placed) break;
                place(text.substr(p, n), n);
                p += n;
                continue;
            }
        }
        ruby_group ruby;
        if (c == '{' && find_ruby(text, p, ruby)) {
            const int32_t bw = MeasureMessageText(font, ruby.base);
            // The base is never split: with a limit of 528, `wl` at 480 and a base of 48, the
            // group moves to the next line, although a single character would still be placed
            // there.
            if (wl + bw >= limit && placed) break;
            const char* bend = ruby.base.data() + ruby.base.size();
            for (const char* q = ruby.base.data(); q < bend;) {
                const size_t k = MessageCharLength(q, bend);
                const std::string_view before(ruby.base.data(), static_cast<size_t>(q - ruby.base.data()));
                emit(std::string_view(q, k), x0 + wl + MeasureMessageText(font, before));
                q += k;
            }
            D3DFont* rfont = ruby_font(w, m);
            if (settings.MsgUseRuby && !ruby.reading.empty())
                draw_ruby_reading(ruby.reading, x0 + wl, bw, y, m, rfont, current, typewriter, draw);
            // Appended only after the base and the reading have their positions, because both are
            // reckoned from `wl` at the start of the group.
            line.append(ruby.base);
            wl = MeasureMessageText(font, line);
            *count += static_cast<int32_t>(ruby.length);
            placed = true;
            p += ruby.length;
            continue;
        }
        if (c == '#' && p + 1 < text.size() && text[p + 1] != '\0') {
            const size_t dlen = MessageCharLength(at + 1, end);
            std::string inserted;
            (void)variable_text(static_cast<int32_t>(static_cast<uint8_t>(text[p + 1])) - '0', inserted);
            // The value moves to the next line as a whole, and it is `1 + dlen` that is counted,
            // not the length of the inserted text, since `count` is a position in the script's
            // message.
            if (!inserted.empty() && MeasureMessageText(font, line + inserted) >= limit && placed) break;
            for (char ch : inserted) {
                emit(std::string_view(&ch, 1), x0 + wl);
                line.push_back(ch);
                wl = MeasureMessageText(font, line);
            }
            if (!inserted.empty()) placed = true;
            *count += static_cast<int32_t>(1 + dlen);
            p += 1 + dlen;
            continue;
        }
        // English breaks between words: a word that does not fit moves to the
        // next line whole, as a run of digits does; one wider than a whole
        // line breaks where its characters reach the limit. A word of digits
        // alone keeps the rule of the runs of digits below.
        if (p >= word_end && is_word_byte(c)) {
            // `word_end` makes this test run once per word, at its first byte. With a limit of
            // 528, `wl` at 480 and a word of 72, the sum of 552 sends the word to the next line.
            // Once begun, a word is no longer held together here and may break at the limit.
            size_t q = p;
            bool digits_only = true;
            for (; q < text.size() && is_word_byte(text[q]); ++q) digits_only = digits_only && is_digit(text[q]);
            word_end = q;
            if (!digits_only && placed && MeasureMessageText(font, line + std::string(text.substr(p, q - p))) >= limit)
                break;
        }
        if (is_digit(c)) {
            size_t q = p;
            while (q < text.size() && is_digit(text[q])) ++q;
            // Only a run with something after it is kept together; one that reaches the end of the
            // text is placed digit by digit below. The loop has no limit test, so a run too wide
            // for an empty line is still placed whole.
            if (q < text.size() && text[q] != '\0') {
                const std::string_view run = text.substr(p, q - p);
                if (MeasureMessageText(font, line + std::string(run)) >= limit && placed) break;
                for (size_t k = p; k < q; ++k) place(text.substr(k, 1), 1);
                p = q;
                continue;
            }
        }
        const std::string_view ch = text.substr(p, len);
        // The width before the character is tested, not the width with it, so the character that
        // crosses the limit still goes on this line.
        if (wl >= limit && placed && !hangs_past_the_limit(text, p, len)) break;
        place(ch, len);
        p += len;
    }
    // The typewriter path has already queued its characters; drawing the line here as well would
    // show it at once. A null `draw` leaves a pure layout run.
    if (!typewriter && draw) draw(x0, y, font, colour, colour_io, line);
    return result;
}

// Lays out either the speaker's name or the next line of the message from `*count_io` on. Only a
// message line raises line_count, so after a name the window still counts as empty. The caller
// must then pass `*first_call` as 0, or the next call begins the page again and clears the name.
int LayoutMessageLine(const char* name, std::string_view message, int32_t* count_io, D3DCOLOR* colour_io,
                      int32_t* first_call, bool name_line, D3DFont* font, bool first_line, MessageLineDraw draw) {
    const int cw = CurrentMessageWindow();
    MessageWindow& w = MessageWindowRecord(cw);
    MessageTextState& st = MessageText();
    auto& settings = dunvel::settings::Settings();
    auto& nb = message_services::neighbours();
    const MessageMeasures m = GetMessageMeasures();
    int32_t local = 0;
    int32_t& count = count_io ? *count_io : local;
    std::string line;
    if (w.line_count < 0) w.line_count = 0;
    bool begin = w.line_count == 0;
    if (first_call) {
        if (*first_call) *first_call = begin ? 1 : 0;
        else begin = false;
    }
    if (begin) {
        ClearMessageText(w);
        st.auto_wait = settings.MsgAutoInterval;
        ClearCharacterQueue();
    }
    (void)nb.LoadMessageFrame();
    if (!font && !w.text_object.get()) nb.CreateMessageFont();
    if (!font) font = w.text_object.get();
    const int32_t T = m.cell;
    int result = 1;
    if (name_line && name && *name) {
        const message_services::speaker_record record = nb.FindSpeakerName(name);
        std::string shown = record.format;
        if (const size_t at = shown.find("%s"); at != std::string::npos) shown.replace(at, 2, name);
        // With a centre of 200, a width of 96 and no indent, x is 152. The shift takes off a
        // quarter cell per byte: for 8 bytes and a cell of 24 that is 48, so the name starts at
        // 104 and ends at the centre point.
        const int32_t width = MeasureMessageText(font, shown);
        int32_t x = w.name_centre_x - width / 2 + record.indent * T;
        if (w.name_shift) x -= static_cast<int32_t>(shown.size()) * T / 4;
        const int32_t y = w.window_top_y >= w.text_top_y ? w.text_top_y - w.window_top_y : 0;
        // GetGlobalWord counts the name's bytes, but `count` is a position in the message, so it
        // is put back afterwards.
        const int32_t saved = count;
        result = GetGlobalWord(x, y, shown, &count, line, record.colour, colour_io, false, draw, font, false);
        count = saved;
    } else {
        int32_t x, y;
        if (st.draw_point_x == 0x7FFFFFFF) {
            // One cell to the left, to make room for the ideographic space that opens most lines.
            // With text_x 100 and a cell of 24, the space stands at 76 and the first character at
            // 100.
            x = w.text_x - T;
            if (w.face_plane && w.face_on_right) x -= 2 * T;
            y = T / 2;
            if (w.window_top_y < w.text_top_y) y += w.text_top_y - w.window_top_y;
        } else {
            x = static_cast<int32_t>(m.scale * 0.25);
            y = x + m.ruby;
        }
        const auto index = static_cast<size_t>(w.line_count);
        if (st.line_offsets.size() <= index) st.line_offsets.resize(index + 1, 0);
        // Stores the distance from this line to the next; the loop below adds up those of the
        // lines above. With a cell of 24 and a line gap of 24 it is 34 - 24 + 24 = 34, so the
        // third line stands 68 below the first. Each line keeps its own value because fonts may
        // differ between calls.
        st.line_offsets[index] = static_cast<int32_t>(1.45 * T) - T + line_gap(font);
        for (size_t i = 0; i < index; ++i) y += st.line_offsets[i];
        const D3DCOLOR colour =
            settings.MsgAlreadyColor && st.page_unread == 0 ? D3DCOLOR{0xFF00C0FFu} : w.text_colour;
        const size_t start = static_cast<size_t>(std::max<int32_t>(0, count));
        const std::string_view rest = start < message.size() ? message.substr(start) : std::string_view{};
        if (rest.empty() || rest[0] == '\0') {
            // At the end of the text the count still moves on by one, but line_count and the
            // automatic wait stay as they are.
            count += 1;
            return 1;
        }
        const size_t clen = MessageCharLength(rest.data(), rest.data() + rest.size());
        const std::string first(rest.substr(0, clen));
        const bool head = head_set().count(first) != 0;
        // A space that opens the message's first line gets the indent as well, so the paragraph
        // stands one cell in. On later lines the text's own space takes the place of the indent.
        if ((first_line && first == ideographic_space()) || !head) {
            line = ideographic_space();
        } else if (proportional(font)) {
            // Moves a narrow opening bracket right so that it ends where the indent would: with a
            // space of 24 and a bracket of 10, x grows by 14 and the next character still starts
            // in the text column.
            x += MeasureMessageText(font, ideographic_space()) - MeasureMessageText(font, first);
        }
        const bool typewriter = !IsSkipping() && !story_services::scene().IsWheelAdvance();
        result = GetGlobalWord(x, y, rest, &count, line, colour, colour_io, true, draw, font, typewriter);
        ++w.line_count;
    }
    // The wait begins at MsgAutoInterval and grows with each line: 40 bytes at a unit of 50 add
    // 1000, which is one unit per double-byte character. The indent and any tags in `line` count
    // too.
    if (!st.voice_played && settings.MsgAutoNoVoiceToSkip) st.auto_wait = 1;
    else st.auto_wait += static_cast<uint32_t>(line.size() * settings.MsgAutoUnit / 2);
    return result;
}

std::string FormatResultVariable(int32_t code) {
    std::string out;
    if (!variable_text(code, out)) return {};
    return out;
}

// Unlike GetGlobalWord, this reads all digits after the "#" as one code, so "#12" asks for code
// 12, which has no variable and leaves nothing.
std::string MessageCommand(std::string_view text) {
    std::string out;
    const char* end = text.data() + text.size();
    for (size_t p = 0; p < text.size() && text[p] != '\0';) {
        if (text[p] != '#') {
            const size_t n = MessageCharLength(text.data() + p, end);
            out.append(text.substr(p, n));
            p += n;
            continue;
        }
        ++p;
        int64_t code = 0;
        while (p < text.size() && is_digit(text[p])) {
            // Stops growing once past INT32_MAX, so a long run of digits cannot overflow, while
            // the remaining digits are still skipped. The capped code has no variable and gives
            // empty text.
            if (code <= INT32_MAX) code = code * 10 + (text[p] - '0');
            ++p;
        }
        out += FormatResultVariable(code > INT32_MAX ? INT32_MAX : static_cast<int32_t>(code));
    }
    return out;
}

// Returns the bare text, not a number. Variables are expanded first, then ruby groups are reduced,
// then colour tags are removed, so a tag inside a ruby base goes too: with Result 7,
// "{[ff0000]ab/cd}#0" becomes "{[ff0000]ab/cd}7", then "[ff0000]ab7", then "ab7".
std::string GetMsgLength(std::string_view input) {
    const std::string expanded = MessageCommand(input);
    const std::string_view text = expanded;
    const char* end = text.data() + text.size();
    // Ruby groups to their bases; "{...}" without "/" goes whole.
    std::string bases;
    for (size_t p = 0; p < text.size();) {
        if (text[p] == '{') {
            ruby_group g;
            if (find_ruby(text, p, g)) {
                bases.append(g.base);
                p += g.length;
                continue;
            }
            size_t q = p + 1;
            while (q < text.size() && text[q] != '}' && text[q] != '/') q += MessageCharLength(text.data() + q, end);
            // "{12}" is dropped here, but "{ab/cd" without its brace stops at the "/" and stays in
            // the text, its "{" included.
            if (q < text.size() && text[q] == '}') {
                p = q + 1;
                continue;
            }
        }
        const size_t n = MessageCharLength(text.data() + p, end);
        bases.append(text.substr(p, n));
        p += n;
    }
    // Colour tags out; a "[" without "]" takes the rest with it.
    std::string plain;
    const char* bend = bases.data() + bases.size();
    for (size_t p = 0; p < bases.size();) {
        if (bases[p] == '[') {
            size_t q = p + 1;
            while (q < bases.size() && bases[q] != ']') q += MessageCharLength(bases.data() + q, bend);
            p = q < bases.size() ? q + 1 : bases.size();
            continue;
        }
        const size_t n = MessageCharLength(bases.data() + p, bend);
        plain.append(bases, p, n);
        p += n;
    }
    return plain;
}
