/*
 * Turns the text a script emits for a page into laid-out lines and works out how long the story
 * then waits. Text is first only appended to the current window's queue. Ending a page takes that
 * queue and passes each line through the command step, the log, the page text and the layout, then
 * sets the click and page waits. A new speaker resets the window's line count, and the first line
 * laid out after it prints the name and leaves "*" in its place. The queue must be laid out before
 * the waits are set, since they count from the typewriter's reveal clock.
 */
#include "script/message/page_commands.h"

#include "app/settings.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "engine/log.h"
#include "script/host/LuaScript.h"
#include "script/message/char_queue.h"
#include "script/message/message_layout.h"
#include "script/message/message_log.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/message/read_flags.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace {

PageCommandState g_state;

// Whole milliseconds of `seconds`, held to what a page wait can count: a
// script may ask for any number, NaN and negatives included.
uint32_t wait_milliseconds(double seconds) {
    const double ms = seconds * 1000.0;
    // The negated test also catches NaN, which `ms <= 0.0` would let through to a cast with no
    // defined result.
    if (!(ms > 0.0)) return 0;
    // Casting a double beyond the uint32_t range is undefined, so 5000000 s (5e9 ms) and infinity
    // stop here; 1.5 s passes and gives 1500.
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}

// Compares b with the room left above a, so the sum never wraps: a = 0xFFFFFFF0 leaves 0xF, and b
// = 0x20 gives 0xFFFFFFFF.
uint32_t add_milliseconds(uint32_t a, uint32_t b) { return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b; }

// Only queues. The line is laid out by the next flush, which a page's end or a choice makes, and a
// flush takes the queue of the window current at that time.
bool text_binding(const char* text) {
    MessageWindowRecord(CurrentMessageWindow()).lines.emplace_back(text ? text : "");
    return true;
}

// The script passes the wait second and the read mark third; CmdPage takes them the other way
// round.
void page_binding(int32_t page, double wait, bool note_read) { CmdPage(page, note_read, wait); }

void name_binding(const char* name) { SetSpeakerName(name); }

void face_binding(const char* face) { SetMessageFace(face); }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_text", &text_binding),
    DV_BINDING("_page", &page_binding),
    DV_BINDING("_name", &name_binding),
    DV_BINDING("_face", &face_binding),
};

// "#n" names the result variable n as text: optional blanks and a sign,
// then digits (none: 0), held to what an int32 can count.
int32_t result_variable_number(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    int64_t n = 0;
    // Holding n at 2^32 after each digit keeps the next n * 10 inside an int64 however long the
    // text is. 2^32 lies outside the int32 range, so the clamp below still ends at its limit:
    // "99999999999" gives INT32_MAX.
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
        n = std::min<int64_t>(n * 10 + (text[p] - '0'), INT64_C(1) << 32);
    n = negative ? -n : n;
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

}  // namespace

PageCommandState& PageCommands() { return g_state; }

std::span<const script_api::row_t> TextBindings() { return kRows; }

bool OutputQueuedText(const std::string& line) {
    auto& scene = story_services::scene();
    auto& nb = message_services::neighbours();
    const auto& settings = dunvel::settings::Settings();
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    MessageTextState& text = MessageText();
    const std::string e = MessageCommand(line);

    MessageLog& log = GetMessageLog();
    if (!log.backlog_open()) {
        // "*" means no name or one already printed, so later lines leave the logged name alone.
        if (!w.speaker_name.empty() && w.speaker_name[0] != '*') log.current.name = w.speaker_name;
        log.current.lines.push_back(e);
    }
    // The old page text is dropped only when the next line arrives and stays readable until then.
    // While a script loads, each line replaces the one before.
    if (g_state.page_text_restart || scene.ScriptLoading()) {
        g_state.page_text_restart = 0;
        g_state.current_page_text.clear();
    }
    g_state.current_page_text += e;

    nb.CreateMessageFont();
    D3DFont* window_font = w.text_object.get();
    // A font of the text object's description when the window's font no
    // longer matches it; the window's own otherwise.
    D3DFont* own = window_font && window_font->shared ? CreateFontForDescription(window_font->shared->desc) : nullptr;
    D3DFont* font = own ? own : window_font;
    if (!log.backlog_open() && font && font->shared) log.current.font = font->shared->desc;
    // The baseline is taken before layout: a message already under way continues from its wait so
    // far, a new one from the setting.
    const uint32_t interval = w.line_count > 0 ? text.auto_wait : settings.MsgAutoInterval;
    bool whole = true;
    // Without a target only the drawing is skipped: log and page text already hold the line, and
    // the result stays true.
    if (BeginMessageTextTarget()) {
        int32_t first = 1;
        if (!w.speaker_name.empty() && w.speaker_name[0] != '*') {
            whole = LayoutMessageLine(w.speaker_name.c_str(), "", nullptr, nullptr, &first, true, font, true) != 0 &&
                    whole;
            // The name is printed once per message. Its line began the
            // message: the text goes on beside it instead of clearing it away.
            w.speaker_name.assign(1, '*');
            first = 0;
        }
        int32_t count = 0;
        D3DCOLOR colour = 0;
        bool first_line = true;
        while (count < static_cast<int32_t>(e.size())) {
            const int32_t before = count;
            // The call stands left of `&& whole`, so an earlier failure does not keep the rest of
            // the line from being laid out.
            whole = LayoutMessageLine(nullptr, e, &count, &colour, &first, false, font, first_line) != 0 && whole;
            first_line = false;
            if (count <= before) break;  // nothing consumed: the line cannot go on
        }
        // Whatever was added above the baseline counts for at least 200 ms and at least one auto
        // interval. Baseline 1000, wait 1050 and setting 300: the added 50 becomes 300, so the
        // wait is 1300.
        if (text.auto_wait > interval)
            text.auto_wait = interval + std::max<uint32_t>(text.auto_wait - interval,
                                                           std::max<uint32_t>(200, settings.MsgAutoInterval));
    }
    // A font made here belongs to this call and goes only after the last layout that draws with
    // it; the window's own font is left alone.
    if (own) smart_ptr::releaser_t()(own);
    if (!whole) {
        DebugPrintA("");
        DebugPrintA("script:_text: warning. %s", line.c_str());
        scene.DumpMessageLog();
        DebugPrintA("");
    }
    return whole;
}

void FlushQueuedText() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    // A line may queue further lines; take the queue first.
    std::vector<std::string> lines;
    lines.swap(w.lines);
    for (const std::string& line : lines) (void)OutputQueuedText(line);
}

void SetSpeakerName(const char* name) {
    const std::string_view given = name ? name : "";
    std::string chosen;
    // "#5" takes result variable 5 and a bare "#" variable 0. Null, an empty name and one starting
    // with "*" all leave `chosen` empty.
    if (!given.empty() && given[0] == '#') chosen = FormatResultVariable(result_variable_number(given.substr(1)));
    else if (given.empty() || given[0] != '*') chosen = given;
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    w.speaker_name = chosen;
    w.line_count = -1;
    ClearMessageText(w);
    SetMessageFace(nullptr);
}

void CmdPage(int32_t page, bool note_read, double wait) {
    auto& scene = story_services::scene();
    const auto& settings = dunvel::settings::Settings();
    ++g_state.page_count;
    if (note_read) {
        // Noted before the layout and before IsSkipping is asked below, because an unseen page may
        // end the skip request.
        const std::string* file = GetFrameFileName(0);
        (void)NotePageRead(file ? file->c_str() : "", page);
    }
    FlushQueuedText();
    UpdateSaveFlags();
    scene.NextVoiceStopsOthers();
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    // Cleared only after the flush, which still prints the name; the next page has no speaker
    // unless one is set again.
    w.speaker_name.clear();
    // The text texture lets go of the device's target: drawing goes to the back buffer again.
    if (w.text_texture && D3DApp::instance() && D3DApp::instance()->device) (void)D3D_SetRenderTarget(nullptr);

    StoryState& st = Story();
    st.page_wait = 0;
    st.click_wait = 1;
    st.saved_click_wait = 1;
    if (st.strict_wait_mode != 0) st.strict_wait_mode = -1;
    st.strict_wait_time = 0.0;

    scene.RefreshButtonEnables();
    const bool auto_mode = SystemFlagWord(MsgAutoMode) != 0;
    if (!auto_mode && !IsSkipping()) scene.EndEnterCursorMode();
    else scene.BeginEnterCursorMode();
    scene.ShowEnterCursor(true);

    // Milliseconds until the typewriter has shown the last character.
    const double left = std::max(0.0, Characters().reveal_clock - SecondsPerCharacter());
    // A reveal clock of 2.25 s at 0.25 s per character leaves 2.0 s, so `base` is 2000.
    const uint32_t base = wait_milliseconds(left);
    // An explicit wait wins over auto mode: 1.5 s on a base of 2000 gives 3500. With neither,
    // page_wait stays 0 and only the click wait remains.
    if (wait > 0.0) {
        st.page_wait = add_milliseconds(base, wait_milliseconds(wait));
        st.page_wait_request = wait;
    } else if (auto_mode) {
        uint32_t m = settings.MsgAutoNoVoiceToSkip ? 0 : add_milliseconds(base, settings.MsgAutoInterval);
        // With a voice playing the typewriter's remaining time is left out. Without one, base
        // 2000, interval 1500 and auto_wait 1000 give max(3500, 1000) = 3500.
        const uint32_t page_wait =
            scene.AnyVoicePlaying() ? settings.MsgAutoInterval : std::max(m, MessageText().auto_wait);
        st.saved_auto_wait = static_cast<int32_t>(page_wait);
        st.page_wait = page_wait;
    }
    ShowMessageWindowNow();
    // Settles the cursor shown above: it stays only if input is enabled and the window holds a
    // line.
    scene.ShowEnterCursor(SystemFlagWord(DisableInput) == 0 && w.line_count > 0);
}
