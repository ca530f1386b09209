/*
 * Prepares the script variables for a game and shows them in a debug window. The window's rows
 * come from a text file: ParseVariableList takes the names and comments, variable_list_t turns
 * them into lines of text, and the dialog procedure copies these into a list view. Names and
 * comments are written once at set-up, while WM_USER reads the values again and rewrites only the
 * Dec and Hex cells. The dialog works on the single model from VariableList, which must be opened
 * before the list is filled.
 */
#include "script/host/variable_list.h"

#include "data/game_data.h"
#include "engine/archive.h"
#include "engine/lua_glue.h"
#include "engine/path.h"
#include "engine/string.h"
#include "platform/win32/win32_memory.h"
#include "script/host/LuaScript.h"
#include "script/host/script_vars.h"
#include "script/scene/story_scene.h"
#include "script/host/story_state.h"
#include "platform/win32/win32_display.h"
#include "platform/commctrl.h"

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

void InitScriptVariables(bool new_game, bool keep_game_data) {
    (void)InitScriptHost();
    // Emptying comes before the load, as it would otherwise throw away the memory variables just
    // read.
    ScriptVariables().clear();
    if (const load_global_data_t load = GetLoadGlobalData()) (void)load();
    ScriptHost* host = GetScriptHost();
    if (host && host->state()) dunvel::lua::collect_garbage(host->state());
    // Done before the script call, so the script's "initialized" function finds the game data
    // already reset.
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

std::vector<variable_list_row> ParseVariableList(std::string_view text) {
    std::vector<variable_list_row> rows;
    // The heading is converted to the engine's encoding because the file is searched as raw bytes.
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
        // Only a slash in the first column makes a comment line; line_start is still false for the
        // rest of the heading's own line.
        if (line_start && c == '/') {
            while (at < text.size() && !is_line_end(text[at])) ++at;
            continue;
        }
        line_start = false;
        // The second byte can look like a letter: 83 41 is one katakana character, and 41 alone is
        // "A". Both bytes are skipped so that no false name starts there.
        if (is_lead_byte(c)) {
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
        // For "MazeID, // floor" the row gets the name "MazeID" and the comment "floor".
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
        // The buffer is freed with LocalFree when the block ends; the rows own copies of their
        // text, so they do not point into it.
        const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> hold(data, &LocalFree);
        rows_ = ParseVariableList(std::string_view(static_cast<const char*>(data), size));
    }
    // Line i belongs to row i, which refresh relies on. When the file cannot be loaded, both lists
    // are empty and the model still counts as open.
    for (size_t i = 0; i < rows_.size(); ++i)
        lines_.push_back({std::to_string(i), rows_[i].name, {}, {}, rows_[i].comment});
    open_ = true;
    refresh();
}

// Shows the integer view: -1 gives "-1" and "ffffffff". The longest text, "-2147483648", takes 12
// bytes with its terminator, so the 16-byte buffer is enough.
void variable_list_t::refresh() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int32_t value = GetScriptVar(rows_[i].name);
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

constexpr WORD kValueListTemplate = 111;
constexpr int kListView = 1202;
// Dialog units (two pixels each): 440 x 300 pixels.
constexpr int kValueListWidth = 220, kValueListHeight = 150;

void register_value_list_template() {
    // The initialiser of the static runs once, so opening the window again does not register the
    // template twice.
    static const bool registered = [] {
        platform::dialog_template t{};
        t.cx = kValueListWidth;
        t.cy = kValueListHeight;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        t.caption = "Value List";
        t.font = "MS UI Gothic";
        t.point_size = 9;
        t.items = {{kListView, "listview", 0, 0, kValueListWidth, kValueListHeight, 0, ""}};
        platform::register_dialog_template(kValueListTemplate, std::move(t));
        return true;
    }();
    (void)registered;
}

void insert_column(HWND list, int index, const char* text, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = width;
    column.pszText = const_cast<LPSTR>(text);
    column.iSubItem = index;
    (void)SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void set_cell(HWND list, int row, int column, const std::string& text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<LPSTR>(text.c_str());
    (void)SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Every row's value written again from the model.
void show_values(HWND window) {
    HWND list = GetDlgItem(window, kListView);
    const std::vector<variable_list_line>& lines = VariableList().lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        set_cell(list, static_cast<int>(i), 2, lines[i].dec);
        set_cell(list, static_cast<int>(i), 3, lines[i].hex);
    }
}

// Column 0 is the item's own text and has to be inserted first; the other cells are subitems of an
// existing row. Its width of 0 hides the numbers. Dec and Hex stay empty until show_values runs.
void fill_list(HWND window) {
    HWND list = GetDlgItem(window, kListView);
    insert_column(list, 0, "No.", 0);
    insert_column(list, 1, "Name", 120);
    insert_column(list, 2, "Dec", 40);
    insert_column(list, 3, "Hex", 80);
    insert_column(list, 4, "Comment", 200);
    const std::vector<variable_list_line>& lines = VariableList().lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<LPSTR>(lines[i].number.c_str());
        (void)SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        set_cell(list, static_cast<int>(i), 1, lines[i].name);
        set_cell(list, static_cast<int>(i), 4, lines[i].comment);
    }
}

}  // namespace

INT_PTR VariableListDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG: {
        VariableList().open();
        RECT r{};
        (void)GetWindowRect(window, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        // Places the window at the lower right of the area a maximised window covers: with 1936
        // for that width, a frame of 4 and a window 446 wide, x is 1936 - 8 - 446 = 1482.
        const int x = GetSystemMetrics(SM_CXMAXIMIZED) - 2 * GetSystemMetrics(SM_CXFRAME) - width;
        const int y = GetSystemMetrics(SM_CYMAXIMIZED) - 2 * GetSystemMetrics(SM_CYFRAME) - height;
        (void)SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        (void)SetWindowTextA(window, "Value List");
        fill_list(window);
        // The owner is brought to the front; the values are then filled in through WM_USER before
        // the window is shown without being activated.
        if (HWND owner = GetParent(window)) (void)SetForegroundWindow(owner);
        (void)SendMessageA(window, WM_USER, 0, 0);
        (void)ShowWindow(window, SW_SHOWNA);
        return 0;
    }
    case WM_USER:
        VariableList().refresh();
        show_values(window);
        return 1;
    case WM_SIZE: {
        RECT client{};
        (void)GetClientRect(window, &client);
        (void)SetWindowPos(GetDlgItem(window, kListView), nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        // The comparison keeps a handle to another window intact. DestroyWindow then brings
        // WM_DESTROY, which empties the model.
        if (Story().debug_window == window) Story().debug_window = nullptr;
        (void)EndDialog(window, 0);
        (void)DestroyWindow(window);
        return 1;
    case WM_DESTROY:
        // Repeated here for a window destroyed without WM_CLOSE, as happens when its owner is
        // destroyed.
        if (Story().debug_window == window) Story().debug_window = nullptr;
        VariableList().close();
        return 1;
    default: return 0;
    }
}

// The window is modeless: the call returns at once with the handle, or null when creation fails,
// and does not set debug_window itself.
HWND OpenVariableListWindow(HWND owner) {
    register_value_list_template();
    return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kValueListTemplate), owner, &VariableListDialogProc, 0);
}

// While this is true, the scene's InitScriptVariables does nothing, so it does not bring the
// script host back during closing.
bool& ScriptsClosing() {
    static bool closing = false;
    return closing;
}

void StoryScene::InitScriptVariables(bool new_game, bool keep_game_data) {
    // The leading :: picks the free function; without it the method would call itself without end.
    if (!ScriptsClosing()) ::InitScriptVariables(new_game, keep_game_data);
}

HWND StoryScene::OpenVariableCheckWindow(HWND owner) { return OpenVariableListWindow(owner); }
