/*
 * Runs the title screen: it loads the items from data files, turns window messages into hover,
 * press and choice, and runs the script label of the chosen item. The path has two halves:
 * CTitleProcess::OnMessage only records a choice in the manager's `action` and in the script
 * variable "Result", and a later Update runs the label. All parts share g_state, which owns the
 * manager and points at the process; destroying the process also destroys the manager, the balloon
 * and the "Me" menu. New items are loaded between BeginAddTitleItem and EndAddTitleItem, which
 * then removes the old ones and clears the indices into the list.
 */
#include "system/title_process.h"

#include "app/frame/balloon.h"
#include "app/window/main_window.h"
#include "app/start/startup.h"
#include "device/texture.h"
#include "engine/core_services.h"
#include "engine/input_services.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "platform/win32/win32_cursor.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_window.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_objects.h"
#include "script/host/script_vars.h"
#include "script/scene/story_services.h"
#include "ui/framed_menu.h"

#include <cstring>

namespace {

title_state_t g_state;
CBalloon* g_balloon = nullptr;

constexpr UINT kKeyDown = 0x0100;
constexpr UINT kMouseMove = 0x0200;
constexpr UINT kLeftDown = 0x0201;
constexpr UINT kLeftUp = 0x0202;
constexpr UINT kRightDown = 0x0204;
constexpr UINT kRightUp = 0x0205;
constexpr int32_t kAppsKey = 0x5D;

void play(const char* name) { story_services::scene().PlayInterfaceSound(name); }

// Right and bottom edges lie outside, so of two cells that touch at x = 200 only the right one
// contains that column.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

POINT lparam_point(LPARAM lparam) {
    // The 16-bit casts keep the sign: a low word of 0xFFFF is x = -1, left of the client area, not
    // 65535.
    return POINT{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

// The topmost item under `p` (later items lie on top); with `clickable`,
// only items with a click id, with `right`, only items with a right-click id.
int32_t hit(const title_manager_t& m, POINT p, bool clickable = false, bool right = false) {
    for (int32_t i = int32_t(m.items.size()) - 1; i >= 0; --i) {
        const title_item_t& item = *m.items[size_t(i)];
        if (!inside(item.screen, p)) continue;
        // An item that fails the filter does not block the search; it goes on to the items
        // beneath.
        if (clickable && item.click_id == -1) continue;
        if (right && item.right_click_id == -1) continue;
        return i;
    }
    return -1;
}

// Only a real change restarts the hover time and drops the balloon; a move within the same item
// leaves both alone.
void set_hovered(title_manager_t& m, int32_t index) {
    if (m.hovered == index) return;
    m.hovered = index;
    m.hover_time = 0.0;
    DestroyTitleBalloon();
}

void nudge_mouse() {
    POINT p{};
    if (GetCursorPos(&p)) (void)SetCursorPos(p.x, p.y);
}

// The title takes the pointer with an item lit: a pointer left over no item
// (where the launcher closed, or where a menu over the title let it go) is
// brought to the first clickable one.
void light_first_item() {
    title_manager_t* m = TitleManager();
    if (!m) return;
    const auto at = dunvel::input_services::shell().cursor_client_position();
    (void)m->cursor.Home(dunvel::startup::AppState().main_window, POINT{at.x, at.y});
}

// A label of the title runs at once: the script process below the title
// does not step while the title is on top, so the script is stepped here
// until the label waits or returns. A label that fails (a script error) is
// dropped with the frames it pushed, and their script processes with them:
// left standing, they would cover the title and stop its input for good.
int run_label(const char* path, const std::string& label) {
    const ScriptHost* host = GetScriptHost();
    // Frames already standing belong to earlier callers; only what the label adds above this depth
    // is unwound on failure.
    const size_t depth = host ? host->frames.size() : 0;
    const int called = CallScript(path, label);
    if (called && RunScript()) return called;
    if (GetScriptHost() && GetScriptHost()->frames.size() > depth) {
        DebugPrintA("Title: label %s failed; the title goes on.", label.c_str());
        UnwindScriptFrames(depth);
        ScriptErrorCount() = 0;
    }
    return 0;
}

void capture(const char* layer) { (void)CaptureToLayer(layer, nullptr, 1.0f, 0); }

void release_process() {
    if (CTitleProcess* process = g_state.process) {
        // Cleared before Release, so code that runs during the destruction does not find a process
        // that is going away. It is put back when another reference, such as the one Update takes
        // around a label, keeps the process alive.
        g_state.process = nullptr;
        // The count reaching 0 destroys the process, which takes the manager with it.
        if (process->Release() > 0) g_state.process = process;
    }
}

void step_effects() {
    auto& effects = dunvel::scene_services::effects();
    effects.RefreshEffectView();
    effects.ApplyEffectLights();
    effects.UpdateAllEffects();
    auto& state = dunvel::scene_services::effect_state();
    state.frame_flags[0] = state.frame_flags[1] = 0;
}

int32_t choice_callback(CMenu*, int32_t message, intptr_t index, int32_t) {
    title_choice_t& c = title_choice();
    if (message == CMenu::msg_decide && index >= 0) {
        // A greyed entry only gives its sound, and the menu stays open for another choice.
        if (c.menu && index < c.menu->item_count() &&
            (c.menu->GetItem(int32_t(index)).flags & CMenuItem::flag_disabled)) {
            play("se003");
            return 0;
        }
        // The reset deletes the menu and sets result to -1, so the choice must be written after
        // it; in the other order Update would find -1 and "_mecall" would not run.
        c.reset();
        c.result = int32_t(index);
        play("se001");
        // OnMessage ignores the buttons while the menu is open, so the press that decided is not
        // latched there. Setting the latch here makes the title ignore further presses until a
        // button-up arrives.
        if (title_manager_t* m = TitleManager()) m->left_latch = 1;
        return 1;
    }
    if (message == CMenu::msg_cancel) {
        // Leaves result at -1, so Update runs no label after a cancel.
        c.reset();
        play("se002");
        if (title_manager_t* m = TitleManager()) m->right_latch = 1;
        return 1;
    }
    return 0;
}

// Splits an entry's text at '+': "a+b+c" gives three names, "a+" gives "a" and an empty name. An
// index out of range or an empty entry gives no names at all.
std::vector<std::string> entry_names(int32_t entry) {
    std::vector<std::string> names;
    const title_data_t& d = TitleData();
    if (entry < 0 || size_t(entry) >= d.entries.size() || d.entries[size_t(entry)].empty()) return names;
    const std::string& text = d.entries[size_t(entry)];
    size_t start = 0;
    for (;;) {
        const size_t plus = text.find('+', start);
        names.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) return names;
        start = plus + 1;
    }
}

}  // namespace

// The item owns one reference for each filled texture slot; this also frees the slots already
// loaded when a later image of the same item fails.
title_item_t::~title_item_t() {
    for (D3DTexture*& t : textures)
        if (t) {
            t->Release();
            t = nullptr;
        }
}

void title_choice_t::reset() {
    if (menu) {
        CMenu* m = menu;
        // The member is emptied before the delete, so a reset that comes in while the menu is
        // being destroyed finds nothing to delete twice.
        menu = nullptr;
        delete m;
    }
    count = 0;
    result = -1;
}

title_choice_t& title_choice() {
    static title_choice_t choice;
    return choice;
}

title_state_t& TitleState() { return g_state; }
title_manager_t* TitleManager() { return g_state.manager.get(); }

CBalloon*& TitleBalloon() { return g_balloon; }

void DestroyTitleBalloon() {
    delete g_balloon;
    g_balloon = nullptr;
}

void ResetTitleState() {
    release_process();
    if (g_state.process) {
        delete g_state.process;
        g_state.process = nullptr;
    }
    DestroyTitleBalloon();
    title_choice().reset();
    ResetTitleInputPump();
    g_state = title_state_t{};
}

CTitleProcess::CTitleProcess() : CProcess("Title") {}

// The manager goes with the process, so a pointer from TitleManager() must not be kept across
// anything that can release the process.
CTitleProcess::~CTitleProcess() {
    DestroyTitleBalloon();
    title_choice().reset();
    g_state.manager.reset();
    if (g_state.process == this) g_state.process = nullptr;
}

int CTitleProcess::Update(double dt) {
    // Draw sets this again; the end of Update uses it to tell whether the title was drawn during
    // this call, be it from here or from a label.
    g_state.drawn = 0;
    char* typed = dunvel::main_window::WindowFlags().TypedTextHistory;
    // Compares the last eight typed characters, ignoring case; the length test keeps the pointer
    // from going before the buffer. Emptying the history stops the same word from matching again
    // at the next update.
    if (const size_t n = std::strlen(typed); n >= 8 && lstrcmpiA(typed + n - 8, "wesprank") == 0) {
        typed[0] = '\0';
        Title::OpenAllFlags();
    }
    // The time the pump returns, not dt, drives the hover time and the tracks below.
    const double step = PumpTitleInput(dunvel::startup::AppState().main_window, dt);
    title_manager_t* m = TitleManager();
    if (m) {
        m->hover_time += step;
        for (auto& item : m->items)
            for (title_track_t& t : item->tracks) {
                // A duration of 0 marks a track that is finished or has nothing to play. With
                // delay 0.5 and duration 1.0, the track is switched off once elapsed reaches 1.5
                // and is skipped from then on.
                if (t.duration == 0.0f) continue;
                t.elapsed += float(step);
                if (t.elapsed >= t.delay + t.duration) t.duration = 0.0f;
            }
    }
    step_effects();
    // The last picture is drawn and captured first, because releasing the process may destroy the
    // manager and its items. It may destroy this object too, so nothing but the return may follow.
    if (m && m->exit_request) {
        Draw();
        capture(nullptr);
        release_process();
        return 1;
    }
    // While another process is on top, a recorded action or menu choice is kept and waits for the
    // title to come back.
    if (CProcess::IsTopProcess("Title")) {
        bool label_ran = false;
        if (m && m->action >= 0 && size_t(m->action) < m->items.size() && !m->items[size_t(m->action)]->label.empty()) {
            const title_item_t& item = *m->items[size_t(m->action)];
            const std::string script = ScriptPath(item.script);
            int where = 0;
            ArchiveFindDataA found{};
            // Without a script file of that name the label is called with a null path instead.
            const bool found_script = !script.empty() && FindFileA(script.c_str(), &found, &where);
            // A copy, because the label may rebuild the item list and destroy the item this text
            // belongs to.
            const std::string label = item.label;
            m->last_action = m->action;
            // Cleared before the label runs, so the label is not run again at the next update.
            m->action = -1;
            // The label may release the title, for instance through InitTitle. The extra reference
            // keeps this object alive until the Release below; when that returns 0 the object is
            // gone and Update must leave at once.
            AddRef();
            (void)run_label(found_script ? script.c_str() : nullptr, label);
            label_ran = true;
            if (Release() == 0) return 1;
            m = TitleManager();
        }
        bool me_called = false;
        // The result comes from choice_callback or straight from OpenTitleMeMenu. If the label
        // just run opened an entry with a single name, result is already 0 and "_mecall" runs in
        // this same update. "Result" is set before the reset, which puts -1 back.
        if (title_choice().result != -1) {
            SetScriptVar("Result", title_choice().result);
            DestroyTitleBalloon();
            title_choice().reset();
            AddRef();
            me_called = run_label(ScriptPath("title").c_str(), "_mecall") != 0;
            if (Release() == 0) return 1;
        }
        // The label may have changed the items, so the title is drawn again; the capture follows
        // only an item's label, not "_mecall" alone.
        if (label_ran || me_called) {
            Draw();
            if (label_ran) capture(nullptr);
        }
    }
    // Nothing drew the title and something other than the system menu covers it: one last picture
    // is captured and the process switches itself off. ActivateTitleMouse switches it on again.
    if (!g_state.drawn) {
        if (CProcess::IsTopProcess("Title") || CProcess::IsTopProcess("SystemMenu")) return 1;
        Draw();
        capture(nullptr);
        update_enabled = 0;
        draw_enabled = 0;
    }
    return 1;
}

int CTitleProcess::Draw() {
    g_state.drawn = 1;
    DrawTitleItems();
    // Drawn after the items so that it lies over them.
    if (g_balloon) (void)g_balloon->Draw();
    return 1;
}

int CTitleProcess::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // With a dialog or the "Me" menu open the title takes no input at all, so button-ups that
    // arrive then do not clear the latches.
    if (dunvel::main_window::DialogNesting() > 0 || title_choice().menu) return 1;
    title_manager_t* m = TitleManager();
    if (!m) return 1;
    const POINT p = lparam_point(lparam);
    switch (message) {
    case kKeyDown: {
        // While wait_release is set, keys and button presses do nothing; mouse moves still light
        // items and button-ups still clear the latches.
        if (g_state.wait_release) return 1;
        // Up and down do not move the title's cursor while a framed menu is active; other keys
        // still reach it.
        if (FramedMenus().active && (wparam == 0x26 || wparam == 0x28)) return 1;
        const int32_t key = wparam == kAppsKey ? VK_ESCAPE : int32_t(wparam);
        if (!window) window = dunvel::startup::AppState().main_window;
        const auto at = dunvel::input_services::shell().cursor_client_position();
        (void)m->cursor.OnKey(window, POINT{at.x, at.y}, key);
        return 1;
    }
    case kMouseMove: {
        const int32_t before = m->hovered;
        // The stored indices are used without a range check, so whatever removes items must set
        // them back to -1, as EndAddTitleItem does.
        const bool was_clickable = before >= 0 && m->items[size_t(before)]->click_id != -1;
        // While a button is held on an item only that item can be lit: leaving it gives -1, coming
        // back lights it again, and the items passed on the way stay dark.
        if (m->pressed >= 0) {
            set_hovered(*m, inside(m->items[size_t(m->pressed)]->screen, p) ? m->pressed : -1);
        } else {
            set_hovered(*m, hit(*m, p));
        }
        const bool clickable = m->hovered >= 0 && m->items[size_t(m->hovered)]->click_id != -1;
        dunvel::input_services::shell().SetCursorKind(clickable ? 2 : 1);
        // Sounds once on entering a clickable item, not on moves inside it.
        if (clickable && (clickable != was_clickable || m->hovered != before)) play("se004");
        return 0;
    }
    case kLeftDown: {
        if (g_state.wait_release) return 1;
        // A second press without a release between is dropped, so `pressed` keeps the item of the
        // first.
        if (m->left_latch) return 0;
        m->left_latch = 1;
        // The press records the topmost item of any kind, while the release looks at clickable
        // ones only. If item 5 without a click id covers clickable item 2, the press stores 5, the
        // release finds 2, and nothing is chosen.
        const int32_t i = hit(*m, p);
        if (i >= 0) m->hovered = i;
        m->pressed = i;
        return 0;
    }
    case kLeftUp: {
        m->left_latch = 0;
        if (g_state.wait_release) return 1;
        const int32_t i = hit(*m, p, true);
        if (i < 0) {
            m->pressed = -1;
            set_hovered(*m, hit(*m, p));
        } else if (i == m->pressed) {
            // Only recorded here; Update runs the label, outside the message handling.
            m->decided = m->hovered = m->action = i;
            m->pressed = -1;
            SetScriptVar("Result", m->items[size_t(i)]->click_id);
            play("se001");
        } else {
            m->hovered = i;
            m->pressed = -1;
        }
        return 0;
    }
    case kRightDown: {
        if (g_state.wait_release) return 1;
        if (m->right_latch) return 0;
        m->right_latch = 1;
        // A right click acts on the press, not the release, and takes the topmost item that has a
        // right-click id even if others cover it.
        const int32_t i = hit(*m, p, false, true);
        if (i < 0) return 0;
        m->action = i;
        SetScriptVar("Result", m->items[size_t(i)]->right_click_id);
        play("se002");
        return 0;
    }
    case kRightUp: m->right_latch = 0; return 0;
    default: return 1;
    }
}

// ---- script operations ----

void InitTitle() {
    // Must come before the new manager is stored: the destructor of the process resets
    // g_state.manager and would take the new one with it.
    release_process();
    auto m = std::make_unique<title_manager_t>();
    // Virtual keys in the order left, up, right, down, Enter, Escape.
    m->cursor.keys = {0x25, 0x26, 0x27, 0x28, 0x0D, 0x1B};
    g_state.manager = std::move(m);
}

void ExecTitle() {
    if (!g_state.process) g_state.process = new CTitleProcess();
    if (g_state.manager) {
        SetScriptVar("Result", 0);
        nudge_mouse();
        light_first_item();
    }
}

void ExitTitle() {
    // Only a request: Update draws and captures the title once more and then releases the process.
    if (title_manager_t* m = TitleManager()) m->exit_request = 1;
}

void CaptureTitle() {
    DrawTitleItems();
    capture("title");
}

void InitTitleMouse() {
    if (title_manager_t* m = TitleManager()) m->hovered = m->pressed = m->decided = m->action = m->last_action = -1;
}

void ActivateTitleMouse() {
    nudge_mouse();
    light_first_item();
    g_state.wait_release = 1;
    if (g_state.process) g_state.process->update_enabled = g_state.process->draw_enabled = 1;
}

void BeginAddTitleItem() {
    // The old items stay in the list, and so can still be drawn, until EndAddTitleItem removes
    // them.
    if (title_manager_t* m = TitleManager()) m->old_item_count = int32_t(m->items.size());
}

void EndAddTitleItem() {
    title_manager_t* m = TitleManager();
    if (m) {
        // With 12 old items and 5 new ones the list holds 17 and the first 12 go. If nothing was
        // added the sizes are equal and the old items stay.
        if (m->old_item_count > 0 && size_t(m->old_item_count) < m->items.size())
            m->items.erase(m->items.begin(), m->items.begin() + m->old_item_count);
        m->old_item_count = 0;
        (void)rebuild_title_cursor_targets(m->cursor, m->items);
        // The indices counted in the old list; kept, they would name other items or lie past the
        // end.
        m->hovered = m->pressed = m->decided = m->action = m->last_action = -1;
    }
    DestroyTitleBalloon();
}

namespace {

// The cell's state for a show condition: 1 closed, 2 opened, 0 none.
int cell_state(int32_t e) {
    // A text that starts with '*' and an index outside either table give 0, which meets neither
    // show condition. For the others, a single flag bit is enough to count as opened.
    const title_data_t& d = TitleData();
    if (e < 0 || size_t(e) >= d.entries.size() || size_t(e) >= d.flags.size()) return 0;
    const std::string& text = d.entries[size_t(e)];
    if (!text.empty() && text[0] == '*') return 0;
    return d.flags[size_t(e)] != 0 ? 2 : 1;
}

// A cell of the 1280 x 720 layout in window pixels: scaled by the display
// scale (truncated) and offset by the game area's origin.
RECT to_window(LONG x, LONG y, LONG width, LONG height) {
    const dunvel::startup::app_state_t& app = dunvel::startup::AppState();
    const double scale = app.content_scale > 0.0 ? app.content_scale : 1.0;
    const LONG ox = app.content_scale > 0.0 ? app.content_rect.left : 0;
    const LONG oy = app.content_scale > 0.0 ? app.content_rect.top : 0;
    // Position and size are truncated separately, so equal cells stay equal in the window, though
    // neighbours may be a pixel apart. At scale 1.5, a cell at 101 with width 101 covers 151 to
    // 302, and the next, at 202, starts at 303.
    const LONG left = LONG(x * scale) + ox, top = LONG(y * scale) + oy;
    return RECT{left, top, left + LONG(width * scale), top + LONG(height * scale)};
}

bool load_textures(title_item_t& item) {
    for (int k = 0; k < 3; ++k) {
        const std::string& name = item.images[k];
        // An empty name or "*" means no image: the slot stays null and this is no failure.
        if (name.empty() || name == "*") continue;
        const char* path = MakePathA(17, ("title\\" + name).c_str());
        D3DTexture* texture = nullptr;
        if (!path || FAILED(D3DTexture::CreateFromFile(path, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)) || !texture)
            return false;
        item.textures[k] = texture;
        const LONG w = LONG(texture->image_width ? texture->image_width : texture->texture_width);
        const LONG h = LONG(texture->image_height ? texture->image_height : texture->texture_height);
        RECT& s = item.source[k];
        const LONG width = s.right - s.left, height = s.bottom - s.top;
        // Wraps the cell's start back into the image and keeps its size. With cells 200 wide and
        // an image 200 wide, the third column starts at 400, which becomes 0, so one picture
        // serves all columns.
        if (w > 0) s.left = s.left % w;
        if (h > 0) s.top = s.top % h;
        s.right = s.left + width;
        s.bottom = s.top + height;
    }
    return true;
}

}  // namespace

bool LoadTitleItem(const char* item_file, const char* track_file) {
    std::vector<uint8_t> item_bytes, track_bytes;
    if (!ReadTitleDataFile(item_file, item_bytes) || item_bytes.size() < kTitleItemRecordSize) return false;
    // A track file that is named but absent is no error; one that exists but cannot be read or
    // holds less than one record fails the load.
    if (track_file && *track_file && TitleDataFileExists(track_file)) {
        if (!ReadTitleDataFile(track_file, track_bytes) || track_bytes.size() < kTitleTrackRecordSize) return false;
    }
    title_manager_t* m = TitleManager();
    if (!m) return false;
    const std::vector<title_track_t> tracks = ParseTitleTracks(track_bytes);
    const int32_t page = current_title_page();
    for (const title_item_record_t& r : ParseTitleItems(item_bytes)) {
        const int32_t f = r.page_filter;
        // Filter 3 keeps the record on page 3 only, -3 on all pages but 3, and 0 on all.
        if (f > 0 && page != f) continue;
        if (f < 0 && page == -f) continue;
        int32_t click = r.click_id, right = r.right_click_id;
        int32_t entry = page == 0 ? -1 : r.click_id;
        // Arrangement 1 numbers the cells row by row, 2 column by column. With 3 columns and 2
        // rows, the second cell is column 1 of row 0 under 1, and column 0 of row 1 under 2.
        const bool rows_outer = r.arrangement == 1;
        const int32_t outer = rows_outer ? r.rows : r.columns, inner = rows_outer ? r.columns : r.rows;
        int32_t cells = 0;
        for (int32_t a = 0; a < outer && cells < r.max_cells; ++a) {
            for (int32_t b = 0; b < inner && cells < r.max_cells; ++b) {
                // Counts the cells visited, not the items made, so cells left out by their show
                // condition also use up max_cells.
                ++cells;
                int32_t c = 0, row = 0;
                if (r.arrangement == 1) {
                    row = a;
                    c = b;
                } else if (r.arrangement == 2) {
                    c = a;
                    row = b;
                } else if (r.arrangement == 3) {
                    c = row = std::max(a, b);
                }
                bool create = true;
                int32_t e = -1;
                if (r.show != -1) {
                    e = entry++;
                    const int state = cell_state(e);
                    const int32_t low = r.show & 0xFF;
                    // The low byte of show picks the cells: 1 takes closed ones, 2 opened ones.
                    // With show -1 the cell is made without asking and has no entry.
                    create = (low == 1 && state == 1) || (low == 2 && state == 2);
                }
                if (create) {
                    auto item = std::make_unique<title_item_t>();
                    item->id = r.id;
                    for (int k = 0; k < 3; ++k) item->images[k] = r.images[k];
                    item->layer = r.layer;
                    item->style = r.style;
                    item->screen = to_window(r.x + c * r.step_x, r.y + row * r.step_y, r.cell_width, r.cell_height);
                    for (int k = 0; k < 3; ++k) {
                        const LONG sx = r.image_x[k] + c * r.cell_width, sy = r.image_y[k] + row * r.cell_height;
                        item->source[k] = RECT{sx, sy, sx + r.cell_width, sy + r.cell_height};
                    }
                    item->script = r.script.empty() || r.script == "*" ? "title" : r.script;
                    item->label = r.label == "*" ? "" : r.label;
                    // A cell shown because it is closed gets no click id and so cannot be chosen.
                    item->click_id = (r.show & 0xFF) == 1 && r.show != -1 ? -1 : click;
                    item->right_click_id = right;
                    item->entry = r.show == -1 ? -1 : e;
                    // Ends the whole load; the cells added before this one stay in the manager.
                    if (!load_textures(*item)) return false;
                    for (const title_track_t& t : tracks)
                        if (t.item_id == item->id) item->tracks.push_back(t);
                    m->items.push_back(std::move(item));
                }
                // The ids advance for skipped cells too, so an id stays tied to its cell: from 10,
                // with the first cell skipped, the next two items get 11 and 12.
                if (click != -1) ++click;
                if (right != -1) ++right;
            }
        }
    }
    return true;
}

void OpenTitleMeMenu(int32_t entry, const std::vector<std::string>& labels) {
    g_state.me_index = entry;
    const title_data_t& d = TitleData();
    if (entry < 0 || size_t(entry) >= d.entries.size()) return;
    const std::vector<std::string> names = entry_names(entry);
    const size_t k = names.size();
    // With no alternatives there is nothing to ask: 0 is stored as if chosen, and Update goes on
    // to "_mecall" without a menu.
    if (k <= 1) {
        title_choice().result = 0;
        return;
    }
    if (size_t(entry) >= d.flags.size()) return;
    DestroyTitleBalloon();
    title_choice().reset();
    // The opened flags of an entry are one byte, a bit for each name, so more than eight names
    // cannot be shown.
    if (k > 8) return;
    title_choice_t& c = title_choice();
    c.count = int32_t(k);
    const framed_menu_state_t& st = FramedMenus();
    const int32_t base = st.default_font_set ? st.default_font.logfont.lfHeight : 25;
    CMenu* menu = CMenu::Initialize(new CMenu(), CMenu::centre, 0, 0, int32_t(1.2 * base), &choice_callback, 0,
                                    0x80000000u);
    if (!menu) return;
    c.menu = menu;
    for (int i = 0; i < 5; ++i) {
        const char* frame = MakePathA(17, "frame.png");
        std::string path = frame ? frame : "";
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos) continue;
        // Puts the number before the extension, "frame0.png" to "frame4.png". A frame part whose
        // file is missing or does not load keeps the texture the menu already has.
        path = path.substr(0, dot) + std::to_string(i) + path.substr(dot);
        int where = 0;
        ArchiveFindDataA found{};
        if (!FindFileA(path.c_str(), &found, &where)) continue;
        D3DTexture* texture = nullptr;
        if (SUCCEEDED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)) &&
            texture) {
            if (menu->frame_textures[i]) menu->frame_textures[i]->Release();
            menu->frame_textures[i] = texture;
        }
    }
    const uint8_t flags = d.flags[size_t(entry)];
    for (size_t j = 0; j < k; ++j) {
        CMenuItem item;
        if (j < labels.size() && !labels[j].empty()) item.text = labels[j];
        // Bit j belongs to name j: with flags of binary 101 and three names, the first and third
        // can be chosen and the second is grey and disabled.
        const bool seen = (flags >> j) & 1u;
        item.flags = seen ? 0 : CMenuItem::flag_disabled;
        item.colour = seen ? 0xFFFFFFFFu : 0xFF808080u;
        item.value = int32_t(j);
        (void)menu->AddItem(item);
    }
    menu->Layout();
    CMenu::SetActive(menu);
}

void DrawTitleItems() {
    if (title_manager_t* m = TitleManager()) m->draw();
}
