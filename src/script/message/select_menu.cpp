/*
 * Builds the story's choice menus and turns the player's pick into script variables. A script adds
 * entries one by one or passes texts with the select call; both go into the one menu under
 * construction, which the select call lays out, activates and lets go of. Afterwards
 * SelectMenuEvent handles it: a decision, hotkey or permitted cancel sets Result and Code, records
 * them in the history and deletes the menu. When a script is loading with no stop requested, no
 * menu is made and the answers are replayed from that history in order. Menus can vanish during
 * these steps, so pointers are checked against the framed list before use.
 */
#include "script/message/select_menu.h"

#include "app/start/startup.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/message_log.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/message/read_flags.h"
#include "script/host/script_vars.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Bits 1, 8 and 16. The prefixes "*" and "@" in CmdParamItem set 8 and 16, so hotkeys pass over
// such entries; the 4 set by "+" is not among them.
constexpr uint32_t kUnpickable = 0x19;
// The log's speaker name of choices and the text of a cancelled one (code page 932).
constexpr const char* kChoiceName = "\x91\x49\x91\xF0";
constexpr const char* kCancelText = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";
constexpr D3DCOLOR kMarkedColour = 0xFF0090FFu;

dunvel::hook_slot<battle_ready_query_t> g_battle_ready{"script/select_menu.BattleReadyQuery"};

// Only compares addresses and never looks into the menu, so it may be asked about one already
// deleted.
bool live(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

// A base of 25 gives 30. The floor of 1 matters because LayoutSelectMenu divides by this height.
int32_t line_height() { return std::max(1, int32_t(GetMessageMeasures().base * 1.2)); }

D3DFont::SDesc current_text_font() {
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const D3DFont* f = w.text_object.get();
    D3DFont::SDesc desc = f && f->shared ? f->shared->desc : w.font_desc;
    // Only the height is replaced: entries use the base size (25 by default) rather than the
    // message text's larger cell (27).
    desc.logfont.lfHeight = GetMessageMeasures().base;
    return desc;
}

void note_menu_input() {
    DIApplication& in = dunvel::input_services::devices();
    SelectMenus().last_menu_input_frame = in.frame;
    in.RefreshKeyState();
}

// The menu under construction when it is still alive, else a new one.
CMenu* building_menu() {
    SelectMenuState& st = SelectMenus();
    // The destroy event does not reset `building`, so the pointer may name a menu that is gone.
    if (st.building && live(st.building)) return st.building;
    st.building = CreateSelectMenu();
    // The default is an index into the old menu's entries and means nothing in a new one.
    st.default_item = -1;
    return st.building;
}

int32_t decide(CMenu* m, int32_t position) {
    SelectMenuState& st = SelectMenus();
    // Code comes from the entry under the cursor and Result from `position`, which is why the
    // hotkey path moves the cursor before it calls here.
    const int32_t code = m->cursor >= 0 && m->cursor < m->item_count() ? m->GetItem(m->cursor).value : 0;
    const std::string* file = GetFrameFileName(0);
    (void)NoteChoiceSelected(file ? file->c_str() : "", st.select_id, code);
    SetScriptVar("Result", position);
    SetScriptVar("Code", code);
    st.history.push_back({GetScriptVar("Result"), GetScriptVar("Code")});
    // Logged before the delete below, because the text belongs to the menu's item.
    if (position < m->item_count() && m->GetItem(position).text)
        GetMessageLog().AddEntry(m->GetItem(position).text->c_str(), kChoiceName, nullptr, nullptr);
    story_services::scene().PlayInterfaceSound("se001");
    // Nothing may touch `m` after this.
    if (live(m)) delete m;
    return 1;
}

void param_binding(const char* text, int32_t code, const char* help) { CmdParamItem(text, code, help); }

void select_row(int32_t id, bool cancel, int32_t position, const char* t1, const char* t2, const char* t3,
                const char* t4, const char* t5, const char* t6, const char* t7, const char* t8, const char* t9,
                const char* t10, const char* t11, const char* t12, const char* t13, const char* t14, const char* t15,
                const char* t16) {
    std::vector<std::string> texts;
    // Missing arguments become empty texts, and CmdSelect stops at the first empty one, so a text
    // after a gap is not shown.
    for (const char* t : {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16})
        texts.emplace_back(t ? t : "");
    CmdSelect(id, cancel, position, texts);
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_select", &select_row),
    DV_BINDING("_param", &param_binding),
};

}  // namespace

SelectMenuState& SelectMenus() {
    static SelectMenuState state;
    return state;
}

// Forgets menus without deleting them; DiscardChoiceMenus is what removes those on screen.
void ResetSelectMenuState() { SelectMenus() = SelectMenuState{}; }

battle_ready_query_t SetBattleReadyQuery(battle_ready_query_t query) { return g_battle_ready.set(query); }
bool BattleReadyForMenus() { return g_battle_ready.call_or(false); }

std::span<const script_api::row_t> ChoiceBindings() { return kRows; }

bool ChoicePending() { return SelectMenus().choice_pending; }

// Needs a shown window with a texture and at least one line, no fade running and the backlog
// closed. It also steers placement: LayoutSelectMenu keeps a menu clear of the text only while
// this holds.
bool MessageWindowAcceptsInput() {
    const MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    return w.state == 2 && w.text_texture && w.line_count >= 1 && MessageText().fade_timer == 0.0f &&
           !story_services::scene().IsBacklogOpen();
}

CSelectMenu* CreateSelectMenu() {
    SelectMenuState& st = SelectMenus();
    // A cursor function belongs to one menu, so CmdSelect must set its own after the menu has been
    // made.
    st.cursor_function.clear();
    auto* menu = new CSelectMenu();
    CMenu* made = CMenu::Initialize(menu, CMenu::centre, 0, 0, line_height(), &SelectMenuEvent, 0, 0);
    if (!made) {
        st.pending_anchor = SelectAnchor{};
        st.pending_colour = 0xFFFFFFFFu;
        return nullptr;
    }
    if (g_battle_ready.call_or(false)) menu->flags |= CMenu::flag_blur;
    // Hands the pending anchor to this menu and resets it, so it places one menu only; the destroy
    // event erases the entry.
    st.anchors[menu] = st.pending_anchor;
    st.pending_anchor = SelectAnchor{};
    (void)menu->SetTextFont(current_text_font());
    menu->frame_colour = st.pending_colour;
    story_services::scene().ShowEnterCursor(false);
    return menu;
}

std::map<const CMenu*, SelectAnchor>::iterator FindSelectAnchor(const CMenu* menu) {
    return SelectMenus().anchors.find(menu);
}

void DiscardSelectMenu() {
    SelectMenuState& st = SelectMenus();
    if (st.building && live(st.building)) delete st.building;
    st.default_item = -1;
    st.building = nullptr;
}

void DiscardChoiceMenus() {
    DiscardSelectMenu();
    std::vector<CMenu*> shown;
    // Gathered first because deleting a menu changes the list being walked. Menus of other kinds
    // stay.
    for (CMenu* m : FramedMenus().menus)
        if (dynamic_cast<CSelectMenu*>(m)) shown.push_back(m);
    // A menu's destruction may take others with it: each is looked up again.
    for (CMenu* m : shown)
        if (live(m)) delete m;
    SelectMenus().choice_pending = false;
}

void LayoutSelectMenu() {
    SelectMenuState& st = SelectMenus();
    CMenu* m = st.building;
    if (!m || !live(m)) return;
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    // A text top of 0 means the frame has not been laid out yet, and the limit below depends on
    // it.
    if (w.text_top_y == 0) (void)message_services::neighbours().LoadMessageFrame();
    const MessageMeasures mm = GetMessageMeasures();
    const RECT area = mm.area;
    // The menu is centred by default, so it may grow only as far above the middle as there is room
    // below it. With the text at 500 and the area ending at 720, the limit is 2 x 500 - 720 = 280.
    const int32_t limit = MessageWindowAcceptsInput()
                              ? 2 * std::min(w.window_top_y, w.text_top_y) - area.bottom
                              : int32_t(area.bottom);
    const int32_t line = line_height();
    // Four rows are kept free: a limit of 280 at line height 30 gives 9 - 4 = 5 rows. A low limit
    // can make this negative, which the next line turns into 0.
    const int32_t rows = (limit - area.top) / line - 4;
    const int32_t visible = std::max(0, std::min(m->item_count(), rows)) * line;
    m->requested_width = CMenu::automatic;
    m->requested_height = visible;
    // This first layout finds the content width at automatic size; the position below needs it,
    // and a second layout applies that position.
    m->Layout();
    SelectAnchor anchor;
    if (auto it = FindSelectAnchor(m); it != st.anchors.end()) anchor = it->second;
    const uint32_t sw = uint32_t(mm.screen_width), sh = uint32_t(mm.screen_height);
    // An anchor of 0.5 means centred and adds nothing: 150 visible pixels on a 720 screen start at
    // 285. An anchor y of 0.25 shifts that by -180, to 105.
    m->requested_y = int32_t((area.bottom - area.top) * (anchor.y - 0.5f)) + int32_t((sh - uint32_t(visible)) >> 1);
    m->requested_x = int32_t((area.right - area.left) * (anchor.x - 0.5f)) +
                     int32_t((sw - uint32_t(m->content_width())) >> 1);
    m->Layout();
}

void CmdSelect(int32_t select_id, bool cancel_allowed, int32_t default_position,
               const std::vector<std::string>& texts) {
    SelectMenuState& st = SelectMenus();
    UpdateSaveFlags();
    // A load that is to stop at a choice notes the stop and goes on to build the menu as usual;
    // any other load is answered from the history.
    if (st.load_until_stop) {
        st.load_stop_reached = true;
    } else if (story_services::scene().ScriptLoading()) {
        if (size_t(st.replay_index) < st.history.size() && st.replay_index >= 0) {
            SetScriptVar("Result", st.history[size_t(st.replay_index)].result);
            SetScriptVar("Code", st.history[size_t(st.replay_index)].code);
        } else {
            DebugPrintA("Script Loading Error. select(%d)", select_id);
        }
        // Advances even when the history had no answer, so the index keeps counting the selects
        // passed.
        ++st.replay_index;
        return;
    }
    CMenu* m = building_menu();
    st.choice_pending = true;
    st.cancel_allowed = cancel_allowed;
    size_t first = 0;
    // A leading "$name" names the cursor function and is not an entry. It is stored after
    // building_menu, since creating a menu clears it.
    if (!texts.empty() && !texts[0].empty() && texts[0][0] == '$') {
        st.cursor_function = texts[0].substr(1);
        first = 1;
    }
    if (!m) {
        // The toolkit refused the menu: nothing is shown and nothing waits for it.
        st.choice_pending = false;
        return;
    }
    int32_t added = 0;
    for (size_t i = first; i < texts.size() && !texts[i].empty(); ++i) {
        CMenuItem item;
        item.text = " " + texts[i] + " ";
        // Texts are numbered 0, 1, 2 by their own order, whatever entries were already in the
        // menu.
        item.value = added++;
        (void)m->AddItem(item);
    }
    st.select_id = select_id;
    CMenu::SetActive(m);
    LayoutSelectMenu();
    // The menu may be gone after activation and layout, so it is looked up again.
    if (live(m)) {
        int32_t target = -1;
        // A position of 0 counts as not given and falls back to the entry marked "!". MoveCursor
        // takes a distance: from 1 to target 3 it is 2.
        if (default_position > 0) target = default_position;
        else if (st.default_item >= 0) target = st.default_item;
        if (target >= 0) (void)m->MoveCursor(target - m->cursor);
    }
    st.default_item = -1;
    // Construction ends here, so the next entry added starts a new menu.
    st.building = nullptr;
    ShowMessageWindowNow();
    if (!GetSystemFlagValue(MsgSkipLowCancelFlag)) {
        StoreSystemFlagWord(MsgSkipMode, 0);
        StoreSystemFlagWord(MsgSkipFlag, 0);
    }
    // Text queued since the last page would otherwise stay unseen until another page ends.
    FlushQueuedText();
}

void CmdParamItem(const char* text, int32_t code, const char* help) {
    SelectMenuState& st = SelectMenus();
    // In a plain load the entries are not needed, as the select call takes its answer from the
    // history.
    if (st.load_until_stop) st.load_stop_reached = true;
    else if (story_services::scene().ScriptLoading()) return;
    CMenu* m = building_menu();
    if (!m) return;
    const std::string x = text ? text : "";
    size_t i = 0;
    bool is_default = false, shown_key = false;
    int key = -1;
    uint32_t flags = 0;
    D3DCOLOR colour = 0xFFFFFFFFu;
    // Reads prefix marks until the label starts. "!&+AYes" marks the default, takes A as a shown
    // hotkey and leaves "Yes", which becomes " Yes(A) "; "&-A" would set the key without showing
    // it.
    for (;;) {
        // Marks with no label after them, or an empty text, throw away the whole menu under
        // construction, not just this entry.
        if (i >= x.size()) {
            DiscardSelectMenu();
            return;
        }
        // Unsigned, so that the lead bytes of double-byte characters compare above 65 and start
        // the label instead of turning negative.
        const uint8_t c = uint8_t(x[i]);
        if (c >= 65) break;
        if (c == '!') {
            is_default = true;
            ++i;
        } else if (c == '&') {
            ++i;
            bool hidden = false;
            if (i < x.size() && (x[i] == '+' || x[i] == '-')) {
                hidden = x[i] == '-';
                ++i;
            }
            if (i < x.size()) {
                key = uint8_t(x[i]);
                shown_key = !hidden;
                ++i;
            }
        } else if (c == '*') {
            colour = kMarkedColour;
            flags |= 8;
            ++i;
        } else if (c == '+') {
            flags |= 4;
            ++i;
        } else if (c == '@') {
            colour = kMarkedColour;
            flags |= 16;
            ++i;
        } else {
            break;
        }
    }
    const std::string rest = x.substr(i);
    auto* select = dynamic_cast<CSelectMenu*>(m);
    // A byte above 0x7F is half of a double-byte character: never a key.
    const bool single = key >= 0 && key < 0x80;
    CMenuItem item;
    item.flags = flags;
    item.colour = colour;
    item.value = code;
    // `single` also keeps isprint within 0 to 127, as it is undefined for most values outside an
    // unsigned char.
    if (shown_key && single && std::isprint(key) && select) {
        item.text = " " + rest + "(" + char(key) + ") ";
    } else {
        item.text = " " + rest + " ";
    }
    if (help && *help) item.help = std::string(help);
    const int32_t index = m->AddItem(item);
    if (is_default) st.default_item = index;
    if (single && select) {
        if (!select->hotkeys) select->hotkeys = std::make_unique<SelectHotkeyMap>();
        // Virtual-key codes of letters equal their capitals, hence toupper. emplace keeps the
        // first entry when two ask for the same key. The starting state -1 has bit 0x80 set, so a
        // key already held when the menu appears must be released before it counts.
        select->hotkeys->emplace(uint8_t(std::toupper(key)), SelectHotkey{index, -1});
        // The number pad's codes lie 48 above the digits: "1" is 0x31, its pad key 0x61.
        if (key >= '0' && key <= '9') select->hotkeys->emplace(uint8_t(key + 48), SelectHotkey{index, -1});
    }
    LayoutSelectMenu();
}

int32_t SelectMenuEvent(CMenu* m, int32_t event, intptr_t parameter, int32_t) {
    SelectMenuState& st = SelectMenus();
    switch (event) {
        case CMenu::msg_decide:
            if (parameter < 0) return 0;
            return decide(m, int32_t(parameter));
        case CMenu::msg_cancel: {
            if (!st.cancel_allowed) return 0;
            SetScriptVar("Result", -1);
            SetScriptVar("Code", -1);
            st.history.push_back({-1, -1});
            GetMessageLog().AddEntry(kCancelText, kChoiceName, nullptr, nullptr);
            story_services::scene().PlayInterfaceSound("se002");
            if (live(m)) delete m;
            note_menu_input();
            return 1;
        }
        case CMenu::msg_cursor: {
            if (st.cursor_function.empty()) return 0;
            const int32_t p = int32_t(parameter);
            const int32_t code = p >= 0 && p < m->item_count() ? m->GetItem(p).value : 0;
            if (ScriptHost* host = GetScriptHost()) {
                std::vector<ScriptCallArg> args;
                AppendNumber(args, p);
                AppendNumber(args, code);
                ScriptCallRequest request;
                request.name = st.cursor_function;
                request.arguments = &args;
                (void)host->CallFunction(request);
            }
            return 1;
        }
        case CMenu::msg_draw_item: {
            auto* param = reinterpret_cast<CMenuItemDrawParam*>(parameter);
            if (!param || !m->font) return 0;
            const CMenuItem* item = param->item;
            if (!item && param->index >= 0 && param->index < m->item_count()) item = &m->GetItem(param->index);
            if (!item) return 0;
            // The entries share one font, so the flag has to be set or cleared for each of them.
            if (item->flags & kUnpickable) m->font->draw_flags |= 0x800u;
            else m->font->draw_flags &= ~0x800u;
            m->font->draw_flags &= ~0x7u;
            return 0;
        }
        case CMenu::msg_after_draw:
            // The font outlasts the drawing, so the bits changed for the entries are taken off
            // again.
            if (m->font) m->font->draw_flags &= ~(0x800u | 0x7u);
            return 0;
        case CMenu::msg_advance: {
            auto* select = dynamic_cast<CSelectMenu*>(m);
            if (!select || !select->hotkeys) return 0;
            BYTE keys[256] = {};
            (void)GetKeyboardState(keys);
            const HWND main = dunvel::startup::AppState().main_window;
            const bool foreground = main != nullptr && GetForegroundWindow() == main;
            int32_t found = -1;
            // Goes through every key even after a match or in the background, so each last state
            // stays current; a key pressed in another window does not fire on return.
            for (auto& [vk, entry] : *select->hotkeys) {
                const bool down = (keys[vk] & 0x80) != 0;
                if (foreground && found < 0 && down && !(entry.last_state & 0x80)) {
                    // A negative item stands for the entry under the cursor.
                    const int32_t index = entry.item < 0 ? m->cursor : entry.item;
                    if (index >= 0 && index < m->item_count() && !(m->GetItem(index).flags & kUnpickable))
                        found = index;
                }
                entry.last_state = int8_t(keys[vk]);
            }
            if (found < 0) return 0;
            (void)m->MoveCursor(found - m->cursor);
            // Moving the cursor can run the script's cursor function, which may take the menu
            // away.
            if (!live(m)) return 0;
            return decide(m, found);
        }
        case CMenu::msg_destroy: {
            st.choice_pending = false;
            MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
            // With the speaker cleared below, the text after a choice starts a new message without
            // a name.
            w.line_count = -1;
            // The map is keyed by address, and a later menu may be given the same one.
            st.anchors.erase(m);
            note_menu_input();
            w.speaker_name.clear();
            return 0;
        }
        default:
            return 0;
    }
}
