// The story's choice menu: a framed text menu of the GUI toolkit built by
// `_param` (one item with prefix characters for the default item, a hotkey,
// a colour and flags) and shown by `_select` (up to sixteen plain texts).
// Deciding writes the script variables "Result" (the position) and "Code"
// (the item's code), records the pair in the choice history, notes the
// choice as seen, logs the item's text under "選択" and plays "se001";
// cancelling writes -1 to both and plays "se002". While a saved game is
// replayed, `_select` answers from the history instead of showing a menu.
//
// Main thread only: the script step and the menu callbacks run in the frame.
#pragma once

#include "script/bindings/binding.h"
#include "ui/framed_menu.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

struct SelectHotkey {
    int32_t item;
    int8_t last_state;  // -1 reads as held: a key held at creation waits for a release
};
using SelectHotkeyMap = std::map<uint8_t, SelectHotkey>;

class CSelectMenu final : public CMenu {
public:
    ~CSelectMenu() override = default;
    std::unique_ptr<SelectHotkeyMap> hotkeys;
};

struct SelectAnchor {
    float x = 0.5f, y = 0.5f;
};

struct ChoicePair {
    int32_t result;
    int32_t code;
};

struct SelectMenuState {
    CMenu* building = nullptr;  // the menu under construction
    int32_t default_item = -1;
    int32_t select_id = 0;
    bool cancel_allowed = false;
    bool choice_pending = false;
    std::string cursor_function;
    SelectAnchor pending_anchor;
    std::map<const CMenu*, SelectAnchor> anchors;
    uint32_t pending_colour = 0xFFFFFFFFu;
    std::vector<ChoicePair> history;
    int32_t replay_index = 0;
    // The replay after a load: run until the next command that needs the
    // player, which sets the second flag and is shown.
    bool load_until_stop = false;
    bool load_stop_reached = false;
    int32_t last_menu_input_frame = 0;
};
SelectMenuState& SelectMenus();
// Forgets the menu under construction, the history and the anchors (menus
// themselves belong to the toolkit).
void ResetSelectMenuState();

// A battle is set up and ready: new choice menus ask for the blurred
// background. Registered by the battle side; none: no battle.
using battle_ready_query_t = bool (*)();
battle_ready_query_t SetBattleReadyQuery(battle_ready_query_t query);
// The registered answer; false without one.
[[nodiscard]] bool BattleReadyForMenus();

// Deletes the menu under construction and every choice menu on screen: a
// story that is reset or left waits for none of them.
void DiscardChoiceMenus();
[[nodiscard]] bool ChoicePending();
void CmdSelect(int32_t select_id, bool cancel_allowed, int32_t default_position,
               const std::vector<std::string>& texts);
void CmdParamItem(const char* text, int32_t code, const char* help);
void DiscardSelectMenu();
void LayoutSelectMenu();
// A new choice menu, or null when the toolkit refused it.
CSelectMenu* CreateSelectMenu();
int32_t SelectMenuEvent(CMenu* menu, int32_t event, intptr_t parameter, int32_t user);
[[nodiscard]] std::map<const CMenu*, SelectAnchor>::iterator FindSelectAnchor(const CMenu* menu);

// The current message window is shown with laid-out lines, no fade runs
// and the backlog is closed.
[[nodiscard]] bool MessageWindowAcceptsInput();

// `_select` and `_param`.
std::span<const script_api::row_t> ChoiceBindings();
