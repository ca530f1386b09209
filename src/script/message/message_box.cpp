/*
 * Shows a script text as a framed menu of lines and passes the same text to the message log.
 * ShowMessageBox splits the text into items, makes the menu active and records which menu was
 * active before. After that MessageBoxCallback decides what input does: close the box, or ask for
 * the backlog through the log button's action. The shared state is the map of previous menus,
 * keyed by box; an entry is written on opening and erased by close_box or by the msg_destroy case.
 */
#include "script/message/message_box.h"

#include "engine/input_services.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/message/select_menu.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <algorithm>
#include <map>
#include <string>

namespace message_box {
namespace {

// Item flags of the three line kinds: no line takes the cursor's highlight;
// a highlighted line is told by its colour (a disabled item would be drawn
// grey), a centred one by its place.
constexpr uint32_t kPlainLine = CMenuItem::flag_no_highlight;
constexpr uint32_t kCentredLine = CMenuItem::flag_no_highlight | CMenuItem::flag_centred;
constexpr uint32_t kHighlightedLine = CMenuItem::flag_no_highlight;
constexpr D3DCOLOR kHighlightColour = 0xFF0090FFu;

// The menu that was active before each open box; focus returns to it.
std::map<const CMenu*, CMenu*>& previous_menus() {
    static std::map<const CMenu*, CMenu*> previous;
    return previous;
}

// Compares the address with the toolkit's list and never reads through it, so it can be asked
// about a menu that may already be deleted.
bool live(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

bool backlog_shown() { return GetMessageLog().backlog_open(); }

// Runs both when a box opens and when it is destroyed, so wheel travel gathered on one side of
// that change does not carry over to the other.
void rest_wheel_and_keys() {
    ScriptWheelAccumulator() = dunvel::input_services::devices().wheel_reset;
    dunvel::input_services::devices().RefreshKeyState();
}

// The box stays while the backlog shows or its closing still cools down.
int32_t close_box(CMenu* menu) {
    if (backlog_shown() || Story().wheel_cooldown_timer > 0.0) return 0;
    // The previous menu is taken from the map before the delete, because the msg_destroy case
    // erases the same entry and the focus target would be lost with it.
    CMenu* before = nullptr;
    if (const auto it = previous_menus().find(menu); it != previous_menus().end()) {
        before = it->second;
        previous_menus().erase(it);
    }
    if (live(menu)) delete menu;
    if (before && live(before)) CMenu::SetActive(before);
    return 1;
}

void request_backlog() { (void)ButtonAction(BUTTON_LOG, true); }

}  // namespace
}  // namespace message_box

namespace mb = message_box;

// The base of a ruby group goes as well as its reading: "a{b/c}d" becomes "ad".
std::string MessageBoxLogText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            const size_t end = text.find('}', i + 1);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

CMenu* ShowMessageBox(std::string_view text, bool style, int32_t top) {
    CMenu* before = FramedMenus().active;
    const int32_t item_height = static_cast<int32_t>(GetMessageMeasures().base * 1.2);
    auto* box = CMenu::Initialize(new CMenu(), top, 0, 0, item_height, &MessageBoxCallback, 0,
                                  style ? CMenu::flag_click_outside : CMenu::flag_inactive);
    if (!box) return nullptr;
    // A quarter of a character's room between the text and the frame's edges.
    box->text_inset = std::max(1, GetMessageMeasures().base / 4);
    box->Layout();
    if (BattleReadyForMenus()) box->flags |= CMenu::flag_blur;
    mb::previous_menus()[box] = before;

    std::string log_text;
    size_t start = 0;
    // For "a/b" the passes start at 0 and 2, and the next start, 4, lies past the size of 3 and
    // ends the loop.
    while (start <= text.size()) {
        // A "/" inside a ruby group "{base/reading}" belongs to the group.
        size_t end = start;
        bool in_group = false;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (c == '{') in_group = true;
            else if (c == '}') in_group = false;
            else if (c == '\n' || (c == '/' && !in_group)) break;
        }
        std::string_view token = text.substr(start, end - start);
        start = end + 1;
        // Tested before the marker is cut off: "a//b" gives two lines, while a lone "*" or "+"
        // still adds a line with empty text.
        if (token.empty()) continue;
        CMenuItem item;
        item.flags = mb::kPlainLine;
        if (token.front() == '*') {
            token.remove_prefix(1);
            item.flags = mb::kHighlightedLine;
            item.colour = mb::kHighlightColour;
        } else if (token.front() == '+') {
            token.remove_prefix(1);
            item.flags = mb::kCentredLine;
        }
        item.text = std::string(token);
        (void)box->AddItem(item);
        log_text.append(token);
        log_text.push_back('\n');
    }

    mb::rest_wheel_and_keys();
    CMenu::SetActive(box);
    const std::string logged = MessageBoxLogText(log_text);
    GetMessageLog().AddEntry(logged.c_str(), nullptr, nullptr, nullptr);
    return box;
}

int32_t MessageBoxCallback(CMenu* menu, int32_t event, intptr_t value, int32_t) {
    switch (event) {
        case CMenu::msg_decide:
        case CMenu::msg_cancel: return mb::close_box(menu);
        case CMenu::msg_page_up:
        case CMenu::msg_up:
            if (!mb::backlog_shown() && value == 0) mb::request_backlog();
            return 0;
        case CMenu::msg_down:
            // Down closes the box only from the last item on: with three items a value of 2 closes
            // it, a value of 1 does not.
            if (value >= menu->item_count() - 1) return mb::close_box(menu);
            return 0;
        case CMenu::msg_wheel:
            if (mb::backlog_shown() || value == 0) return 0;
            if (value > 0) return mb::close_box(menu);
            mb::request_backlog();
            return 0;
        // Covers a box destroyed without close_box, whose entry would otherwise stay in the map
        // under a dead address.
        case CMenu::msg_destroy:
            mb::previous_menus().erase(menu);
            mb::rest_wheel_and_keys();
            return 0;
        default: return 0;
    }
}
