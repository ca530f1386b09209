/*
 * Prepares the script variables for a run and shows their values in a debug window. Creating the
 * window parses the variable script for names and comments, builds one line of text for each name
 * and fills in the values; WM_USER fetches the values again, and destruction empties the list. The
 * window procedure works on the single object behind VariableList(), so the list serves one window
 * at a time.
 */
#include "script/variable_list.h"

#include "data/game_data.h"
#include "engine/archive.h"
#include "engine/lua_glue.h"
#include "engine/path.h"
#include "engine/string.h"
#include "platform/win32/win32_memory.h"
#include "script/LuaScript.h"
#include "script/script_vars.h"
#include "script/story_scene.h"
#include "script/story_state.h"
#include "platform/win32/win32_display.h"

#include <cstdio>
#include <memory>

namespace {

bool is_name_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
// Lead bytes of a double-byte character in code page 932.
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The comment after position `from`: the rest of the line after the next
// "/", further "/", blanks and tabs skipped; empty when no "/" follows.
std::string comment_after(std::string_view text, size_t from) {
    size_t at = text.find('/', from);
    if (at == std::string_view::npos) return {};
    while (at < text.size() && (text[at] == '/' || text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    return std::string(text.substr(at, end - at));
}

}  // namespace

// The variables are cleared before the global load, which would otherwise be wiped. The script
// function "initialized" is called last, when the loaded globals are in place and any reset of the
// game data is done.
void InitScriptVariables(bool new_game, bool keep_game_data) {
    (void)InitScriptHost();
    ScriptVariables().clear();
    if (const load_global_data_t load = GetLoadGlobalData()) (void)load();
    ScriptHost* host = GetScriptHost();
    if (host && host->state()) dunvel::lua::collect_garbage(host->state());
    if (new_game && !keep_game_data) dunvel::data::reset_game_data();
    if (host) {
        std::vector<ScriptCallArg> arguments;
        AppendBoolean(arguments, new_game);
        ScriptCallRequest request;
        request.name = "initialized";
        request.arguments = &arguments;
        (void)host->CallFunction(request);
        if (host->state()) dunvel::lua::collect_garbage(host->state());
    }
}

// Scans only what follows the marker phrase and takes at most one name from a line; without the
// marker the result is empty. The line "12 flag_a // door open" gives flag_a with the comment
// "door open", and the name "end" stops the scan.
std::vector<variable_list_row> ParseVariableList(std::string_view text) {
    std::vector<variable_list_row> rows;
    const std::string token = dunvel::to_engine(u"グローバル変数インデックス").str();
    const size_t start = text.find(token);
    if (start == std::string_view::npos) return rows;
    size_t at = start + token.size();
    bool line_start = false;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (is_line_end(text[at])) {
            line_start = true;
            ++at;
            continue;
        }
        if (line_start && c == '/') {
            while (at < text.size() && !is_line_end(text[at])) ++at;
            continue;
        }
        line_start = false;
        if (is_lead_byte(c)) {
            // Both bytes are skipped together, because the second can have the value of an ASCII
            // letter and would begin a false name. A lead byte at the very end moves past the
            // size, which the loop test allows for.
            at += 2;
            continue;
        }
        if (!is_name_start(c)) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && is_name_char(static_cast<unsigned char>(text[end]))) ++end;
        std::string name(text.substr(at, end - at));
        if (name == "end") break;
        rows.push_back({std::move(name), comment_after(text, end)});
        // The rest of the name's line is its comment, never another name.
        at = end;
        while (at < text.size() && !is_line_end(text[at])) ++at;
    }
    return rows;
}

void variable_list_t::open() {
    rows_.clear();
    lines_.clear();
    const std::u16string path = dunvel::to_wide(dunvel::string_t(MakePathA(6, "_variable.esc")));
    DWORD size = 0;
    if (void* data = LoadFile(path.c_str(), &size, 0)) {
        // Frees the file's memory when the block is left; the rows hold copies of the text.
        const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> hold(data, &LocalFree);
        rows_ = ParseVariableList(std::string_view(static_cast<const char*>(data), size));
    }
    // A line has the same index as its row, which refresh() relies on. The two value columns stay
    // empty until it runs.
    for (size_t i = 0; i < rows_.size(); ++i)
        lines_.push_back({std::to_string(i), rows_[i].name, {}, {}, rows_[i].comment});
    open_ = true;
    refresh();
}

void variable_list_t::refresh() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int32_t value = GetScriptVar(rows_[i].name);
        // Room for both forms: -2147483648 needs 12 bytes with its closing zero. A value of -1
        // shows as "-1" and "ffffffff".
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        lines_[i].dec = text;
        std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(value));
        lines_[i].hex = text;
    }
}

void variable_list_t::close() {
    rows_.clear();
    lines_.clear();
    open_ = false;
}

variable_list_t& VariableList() {
    static variable_list_t list;
    return list;
}

namespace {

constexpr char kValueListClass[] = "ValueList";
constexpr int kValueListWidth = 440, kValueListHeight = 300;

}  // namespace

LRESULT VariableListDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: VariableList().open(); return 1;
    case WM_USER: VariableList().refresh(); return 1;
    case WM_CLOSE:
        // Forgotten before the window goes, so that no further refresh is sent to it. WM_DESTROY
        // repeats the test for a window destroyed without WM_CLOSE.
        if (Story().debug_window == window) Story().debug_window = nullptr;
        (void)DestroyWindow(window);
        return 1;
    case WM_DESTROY:
        if (Story().debug_window == window) Story().debug_window = nullptr;
        VariableList().close();
        return 1;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND OpenVariableListWindow(HWND owner) {
    // The class is registered on the first call only. A failure is remembered too, and later calls
    // then return null.
    static const ATOM registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &VariableListDialogProc;
        wc.lpszClassName = kValueListClass;
        return RegisterClassExA(&wc);
    }();
    if (!registered) return nullptr;
    // Puts the window at the lower right of the maximized area: a width of 1936 with frames of 8
    // gives x = 1936 - 16 - 440 = 1480.
    const int x = GetSystemMetrics(SM_CXMAXIMIZED) - 2 * GetSystemMetrics(SM_CXFRAME) - kValueListWidth;
    const int y = GetSystemMetrics(SM_CYMAXIMIZED) - 2 * GetSystemMetrics(SM_CYFRAME) - kValueListHeight;
    return CreateWindowExA(0, kValueListClass, "Value List", 0, x, y, kValueListWidth, kValueListHeight, owner,
                           nullptr, nullptr, nullptr);
}

bool& ScriptsClosing() {
    static bool closing = false;
    return closing;
}

void StoryScene::InitScriptVariables(bool new_game, bool keep_game_data) {
    // The leading :: picks the free function; without it the method would call itself.
    if (!ScriptsClosing()) ::InitScriptVariables(new_game, keep_game_data);
}

HWND StoryScene::OpenVariableCheckWindow(HWND owner) { return OpenVariableListWindow(owner); }
