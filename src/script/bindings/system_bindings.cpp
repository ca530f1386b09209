// The system, text and menu bindings: screen geometry, the program version,
// the login parameters, the system flags, the gallery record, variable
// reset, quitting and restarting, the configuration dialog and the screen
// mode, the message log and the script message box, the enter cursor, the
// message text's metrics and layout settings, the next choice menu's place
// and colour, the cancel label, the debug message and the program clock.
#include "script/bindings/system_bindings.h"

#include "app/net/login.h"
#include "app/window/main_window.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "engine/core_services.h"
#include "engine/path.h"
#include "engine/system.h"
#include "script/host/LuaScript.h"
#include "script/debug/debug_tools.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_box.h"
#include "script/message/message_layout.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/bindings/model_bindings.h"
#include "script/bindings/script_api.h"
#include "script/host/script_process.h"
#include "script/message/select_menu.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "ui/framed_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace system_bindings {
namespace {

HWND game_window() { return dunvel::startup::AppState().main_window; }

int32_t client_width() { return dunvel::core_services::shell().screen_size().width; }
int32_t client_height() { return dunvel::core_services::shell().screen_size().height; }
// The base size is a constant 1280 by 720; it does not follow the current screen size that the two
// getters above report.
int32_t client_width_base() { return 1280; }
int32_t client_height_base() { return 720; }
// Taken from the edges of the message area, so this is the width available to message text and not
// that of the window.
int32_t visual_width() {
    const RECT a = GetMessageMeasures().area;
    return a.right - a.left;
}
int32_t visual_height() {
    const RECT a = GetMessageMeasures().area;
    return a.bottom - a.top;
}

int32_t get_version() { return ScriptProgramVersion(GetModuleVersion()); }

const char* get_login_param(const char* name) { return dunvel::login::GetLoginParam(name); }

// Either of two reasons is enough: message skipping is on, or the effect flag is off. The result
// is false only with skipping off and effects on.
bool is_effect_skip() { return GetSystemFlagValue(MsgSkipFlag) || !GetSystemFlagValue(AdvEffectFlag); }
bool is_hscene_skip() { return dunvel::settings::Settings().HSceneSkip != 0; }
bool is_full_screen() { return RunState().windowed == 0; }

void reset_system_flag(int32_t type) { ResetScriptSystemFlag(type); }
bool set_system_flag(int32_t type, bool value) { return SetSystemFlag(type, value); }
bool get_system_flag(int32_t type) { return GetSystemFlagValue(type); }

// A null name and an empty one mean the same: fall back to the file name of the frame at the back
// of the script host's frame list.
void set_memory(const char* name) {
    std::string record = name ? name : "";
    if (record.empty()) {
        // The script that asks names itself; without a running script there
        // is nothing to record.
        const ScriptHost* host = GetScriptHost();
        // The test for an empty list must precede back(), which is undefined on an empty
        // container.
        if (!host || host->frames.empty()) return;
        record = ScriptFileName(host->frames.back().file_name);
        // A frame whose file name yields an empty string records nothing, so no flag with an empty
        // name is ever passed on from here.
        if (record.empty()) return;
    }
    RecordSeenFlag(record);
}

void init_var(bool new_game) { story_services::scene().InitScriptVariables(new_game, false); }

// The message is sent, not posted, so the window procedure has handled it before the script
// continues. Without a game window the request is dropped.
void quit_game(bool at_once) {
    if (const HWND w = game_window())
        (void)SendMessageA(w, at_once ? dunvel::main_window::kMsgCloseNow : WM_CLOSE, 0, 0);
}

// A new game from the start script: the script process's update ends with
// the scene reset, which allows saving, and the start script's "restart".
void from_start_script() { Story().restart_request = 1; }

// The command id sits in the low word of wparam with a zero high word and no control handle, which
// is how Windows reports a menu choice; the window therefore sees the same message as from its own
// menu.
void open_config() {
    if (const HWND w = game_window()) (void)SendMessageA(w, WM_COMMAND, kOpenConfigCommand, 0);
}

// The argument is the present mode: true while windowed, false in full screen.
void change_screen() { (void)dunvel::main_window::ResetDevice(RunState().windowed != 0); }

void record_log(const char* text, const char* name, const char* voice, const char* face) {
    GetMessageLog().AddEntry(text, name, voice, face);
}

// Here y is a fraction of the message area's height, measured from its top. With an area from 100
// to 600 and y = 0.5 the offset is 250 and the box goes to 350. While a script is loading the call
// returns before it touches the save flags or expands the text.
void message(const char* text, bool style, double y) {
    if (story_services::scene().ScriptLoading()) return;
    UpdateSaveFlags();
    const RECT a = GetMessageMeasures().area;
    const std::string expanded = MessageCommand(text ? text : "");
    // The fraction comes from a script: one that is not a number, or that is
    // far outside the area, must not overflow the whole-pixel placement.
    const double offset = (a.bottom - a.top) * y;
    // The finite test has to come first, because clamp hands a NaN straight through and converting
    // that to an integer is undefined. An infinite offset also gives 0, not the limit; finite ones
    // are cut to 65536 either way and then truncated toward zero.
    const auto at = std::isfinite(offset) ? static_cast<int32_t>(std::clamp(offset, -65536.0, 65536.0)) : 0;
    (void)ShowMessageBox(expanded, style, a.top + at);
}

void set_enter_cursor(bool enabled, bool follows_text, bool glyph) {
    EnterCursorState& c = EnterCursor();
    c.enabled = enabled ? 1 : 0;
    c.follows_text = follows_text ? 1 : 0;
    c.glyph = glyph ? 1 : 0;
}

int32_t text_font_size_base() { return GetMessageMeasures().cell; }
int32_t text_height_base() { return GetMessageMeasures().line_height; }
// Only a positive lfHeight counts as a size. Zero (the font mapper's default) and the negative
// character-height form both fall back to the base cell size.
int32_t text_font_size() {
    const int32_t height = MessageWindowRecord(CurrentMessageWindow()).font_desc.logfont.lfHeight;
    return height > 0 ? height : text_font_size_base();
}
// Keeps the base gap between lines whatever the font size: with a cell of 28, a line height of 40
// and a current font of 36 the result is 36 + 40 - 28 = 48.
int32_t text_height() { return text_font_size() + text_height_base() - text_font_size_base(); }

void set_text_draw_time(double seconds) { MessageText().text_speed = seconds; }

// A value below -10000 becomes the largest int32 as a marker instead of a coordinate; -10000
// itself is still converted as an ordinary number. x and y are tested separately, so one may be a
// marker while the other is a position.
int32_t draw_point(double value) {
    return value < -10000.0 ? 0x7FFFFFFF : dunvel::lua::bind::to_int32(value);
}
void set_text_draw_point(double x, double y) {
    MessageText().draw_point_x = draw_point(x);
    MessageText().draw_point_y = draw_point(y);
}

// A count of zero or less restores the default of 28, so the stored column count set here is
// always positive.
void set_text_column(int32_t count) { MessageText().chars_per_line = count > 0 ? count : 28; }
// While the log is in backlog mode the answer is 28, whatever column count is stored; the stored
// count itself stays unchanged. This 28 must match the default in the setter.
int32_t get_text_column() { return GetMessageLog().backlog ? 28 : MessageText().chars_per_line; }

// Counts the elements of what GetMsgLength returns, not the bytes of the raw text. A null text is
// measured as an empty one.
int32_t get_msg_length(const char* text) { return static_cast<int32_t>(GetMsgLength(text ? text : "").size()); }

void set_menu_pos(float x, float y) { SelectMenus().pending_anchor = SelectAnchor{x, y}; }
// Packs the four channels as ARGB with alpha in the top byte: 255, 16, 32, 48 gives 0xFF102030.
// Each channel keeps only its low 8 bits, so 256 wraps to 0 and -1 becomes 255. The unsigned type
// keeps the shift into the top bit well defined.
void set_menu_color(int32_t a, int32_t r, int32_t g, int32_t b) {
    const auto low = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    SelectMenus().pending_colour = low(a) << 24 | low(r) << 16 | low(g) << 8 | low(b);
}
void set_menu_default_frame(const char* name) {
    (void)CMenu::LoadDefaultFrame(MakePathA(17, "%s", name ? name : ""));
}

// Works on the top script process and does nothing without one. Setting a label leaves an earlier
// cancel input in place; only clearing, with a null or empty label, resets it together with the
// text.
void set_cancel_label(const char* label) {
    CScriptProcess* p = TopScriptProcess();
    if (!p) return;
    if (label && *label) {
        p->cancel_label = label;
    } else {
        p->cancel_input = 0;
        p->cancel_label.clear();
    }
}
// The pointer refers to the process's own string, so it holds only until the label changes or the
// process is destroyed. An empty label is reported as null, so a caller sees one form of "no
// label".
const char* get_cancel_label() {
    const CScriptProcess* p = TopScriptProcess();
    return p && !p->cancel_label.empty() ? p->cancel_label.c_str() : nullptr;
}
bool is_cancel_input() {
    const CScriptProcess* p = TopScriptProcess();
    return p && p->cancel_input != 0;
}

void disp_debug_msg(const char* text) { DispDebugMsg(text); }
double get_timer() { return GetElapsedSeconds(); }

// The array has static storage duration, which is what lets SystemBindings hand out a span of it
// without copying.
constexpr script_api::row_t kRows[] = {
    DV_BINDING("_ClientWidth", &client_width),
    DV_BINDING("_ClientHeight", &client_height),
    DV_BINDING("_ClientWidthBase", &client_width_base),
    DV_BINDING("_ClientHeightBase", &client_height_base),
    DV_BINDING("_VisualWidth", &visual_width),
    DV_BINDING("_VisualHeight", &visual_height),
    DV_BINDING("_GetVersion", &get_version),
    DV_BINDING("_GetLoginParam", &get_login_param),
    DV_BINDING("_IsEffectSkip", &is_effect_skip),
    DV_BINDING("_IsHSceneSkip", &is_hscene_skip),
    DV_BINDING("_IsFullScreen", &is_full_screen),
    DV_BINDING("_ResetSystemFlag", &reset_system_flag),
    DV_BINDING("_SetSystemFlag", &set_system_flag),
    DV_BINDING("_GetSystemFlag", &get_system_flag),
    DV_BINDING("_SetMemory", &set_memory),
    DV_BINDING("_InitVar", &init_var),
    DV_BINDING("_QuitGame", &quit_game),
    DV_BINDING("_FromStartScript", &from_start_script),
    DV_BINDING("_OpenConfig", &open_config),
    DV_BINDING("_ChangeScreen", &change_screen),
    DV_BINDING("_RecordLog", &record_log),
    DV_BINDING("_Message", &message),
    DV_BINDING("_SetEnterCursor", &set_enter_cursor),
    DV_BINDING("_GetTextFontSizeBase", &text_font_size_base),
    DV_BINDING("_GetTextHeightBase", &text_height_base),
    DV_BINDING("_GetTextFontSize", &text_font_size),
    DV_BINDING("_GetTextHeight", &text_height),
    DV_BINDING("_SetTextDrawTime", &set_text_draw_time),
    DV_BINDING("_SetTextDrawPoint", &set_text_draw_point),
    DV_BINDING("_SetTextColumn", &set_text_column),
    DV_BINDING("_GetTextColumn", &get_text_column),
    DV_BINDING("_GetMsgLength", &get_msg_length),
    DV_BINDING("_SetMenuPos", &set_menu_pos),
    DV_BINDING("_SetMenuColor", &set_menu_color),
    DV_BINDING("_SetMenuDefaultFrame", &set_menu_default_frame),
    DV_BINDING("_SetCancelLabel", &set_cancel_label),
    DV_BINDING("_GetCancelLabel", &get_cancel_label),
    DV_BINDING("_IsCancelInput", &is_cancel_input),
    DV_BINDING("_DispDebugMsg", &disp_debug_msg),
    DV_BINDING("GetTimer", &get_timer),
};

}  // namespace
}  // namespace system_bindings

// Version 1.2.3 gives 1 * 256 + 2 * 10 + 3 = 279. The lower byte is capped, so 1.30.0 gives 256 +
// 255 = 511 and never spills into the first part. The fourth part of the product version is
// ignored.
int32_t ScriptProgramVersion(const VS_FIXEDFILEINFO* version) {
    if (!version) return 256;
    const uint32_t first = version->dwProductVersionMS >> 16;
    const uint32_t second = version->dwProductVersionMS & 0xFFFF;
    const uint32_t third = version->dwProductVersionLS >> 16;
    const uint32_t high = std::min<uint32_t>(first, 255);
    const uint32_t low = std::min<uint32_t>(second * 10 + third, 255);
    return static_cast<int32_t>(high * 256 + low);
}

// An out-of-range type is ignored without an error, so a script may pass any number.
void ResetScriptSystemFlag(int32_t type) {
    if (type < 0 || type >= kSystemFlagCount) return;
    switch (type) {
        case LoadEnable:
        case RestartEnable:
        case DebugMsgFlag: (void)SetSystemFlag(type, true); break;
        case AdvEffectFlag:
        case MovieSkipFlag: break;  // the settings keep their own values
        // Cleared in the story state directly; this case does not go through SetSystemFlag as the
        // default one does.
        case StrictWaitSkipped: Story().strict_wait_mode = 0; break;
        default: (void)SetSystemFlag(type, false); break;
    }
}

std::span<const script_api::row_t> SystemBindings() { return system_bindings::kRows; }
