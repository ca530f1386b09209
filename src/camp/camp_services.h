// What the camp's list and command menus ask of the rest of the game and of
// the camp menus that stand beside them: message boxes over the camp, the
// organising order of item containers, shortcut keys and their registration
// menu, the balloon viewer, the lists behind the commands, the configuration,
// record and pending-list menus, the save and load layer and the way back to
// the title.
//
// `services()` answers the registered object; without one it answers the
// stand-in defined in camp_services.cpp, which opens the message boxes
// through the registered openers (`open_notice_box`, `open_query_box`), uses
// the save layer, the script host and the main window for what they offer
// (save images, save and load menus, "return_title", command 41036), builds
// the belongings list for commands 33 and 34, the skill (36), deviltry (37),
// repos (58) and shortcuts (48) lists, the refining (42), shop (43, 44, 51),
// storage (45 to 47), build-up (52), youkon (54) and youriki (59) lists, the
// special items' appraisal (90), summon (91) and transfer (92) lists, the
// configuration menu (67), the record menu (73) and the lower menu for the pending lists, reads the
// shortcut keys from the key configuration and opens the shortcut register
// menu (camp/skills/shortcut_register.h), organises in the organising order
// (camp/items/organise.h), reads an item's level action and previews its skill
// from the item's own skill record, and refuses the rest: the lists, menus
// and viewers it cannot make answer null.
//
// The boxes themselves belong to the screen, a layer the camp does not see:
// the program registers openers that make them on a core, and the camp hands
// them its own. A box lives in that core's keep-alive list and goes with the
// camp; what the camp gets back only watches it.
//
// Main thread only.
#pragma once

#include "camp/node.h"
#include "data/item.h"
#include "data/item_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::camp {

class itemlike_plugin_t;

// The camp's balloon viewer (camp/viewers/balloon_viewer.h) as the list menus use
// it: each call returns a handle that keeps what it shows while it is held.
class balloon_view_t {
public:
    virtual ~balloon_view_t() = default;
    // Keeps the balloon shown.
    virtual std::shared_ptr<void> show_token() = 0;
    // Keeps the backdrop blurred (level 0 the lightest).
    virtual std::shared_ptr<void> blur_token(int32_t level) = 0;
    // The help text of a command or own row.
    virtual std::shared_ptr<void> help(int32_t text_id) = 0;
    // The item's status page, compared with a level change of `compare`;
    // `price` in place of the item's sale price (a shop's asking price).
    virtual std::shared_ptr<void> item_status(const data::item_t& item, int32_t compare, int32_t hint,
                                              std::optional<int32_t> price = std::nullopt) = 0;
};

class services_i {
public:
    // ---- message boxes over the camp; null when the box did not open,
    // otherwise a handle that does not keep the box alive
    // A notice; `closed` runs once when the player closes it.
    virtual std::shared_ptr<void> notice_msgbox(const string_t& text, std::function<void()> closed) = 0;
    // A yes/no question; `answer` runs once with the answer.
    virtual std::shared_ptr<void> query_msgbox(const string_t& question, const string_t& yes_text,
                                               std::function<void(bool)> answer) = 0;

    // ---- items
    // Sorts a container in the organising order for the current player.
    virtual void organise(data::item_list_t& container, int32_t player) = 0;
    // The level action of an item's skill (an action of kind 14): the
    // equipment category it raises and by how much; false when it has none.
    virtual bool level_action(const data::item_t& item, int32_t& category, int32_t& amount) = 0;
    // What the item's skill previews in the related viewers, or null.
    virtual std::shared_ptr<void> skill_preview(const data::item_t& item) = 0;

    // ---- shortcut keys
    // The shortcut key pressed in this step (0 to 9), or -1.
    virtual int32_t pressed_shortcut_key() = 0;
    // Opens the registration of shortcut `slot` with the row key for `menu`;
    // true when the registration menu opened.
    virtual bool open_register_menu(menu_node_t& menu, int32_t slot, std::pair<int32_t, int32_t> key) = 0;

    // ---- the menus behind the commands
    // The list of a command id (33 to 92), or null when it cannot be made.
    virtual std::unique_ptr<itemlike_plugin_t> make_command_plugin(int32_t id, system_t& system) = 0;
    // The configuration (67) and record (73) menus; null when not made.
    virtual std::shared_ptr<menu_node_t> make_config_menu(system_t& system, const node_t::lineage_t& lineage) = 0;
    virtual std::shared_ptr<menu_node_t> make_record_menu(system_t& system, const node_t::lineage_t& lineage) = 0;
    virtual std::shared_ptr<menu_node_t> make_pending_menu(const node_t::lineage_t& lineage,
                                                           const std::shared_ptr<void>& pending) = 0;

    // ---- saving and the way out
    // The save layer's save image (normal 0, interrupt 1): its result code.
    virtual int32_t save_script_data(const char* title, const char* label, bool write, bool overwrite,
                                     int32_t interrupt) = 0;
    virtual bool open_save_menu() = 0;
    virtual bool open_load_menu() = 0;
    // Clears the dungeon's unsaved-progress flag.
    virtual void clear_unsaved_progress() = 0;
    // Runs "return_title" of the script "battle", else of the last loaded
    // script; false when none could be run.
    virtual bool call_return_title() = 0;

protected:
    ~services_i() = default;
};

// The lower menu over the camp proper's pending lists (facilities.h) as a
// child of the lineage's last node; null when it cannot be made.
std::shared_ptr<menu_node_t> make_lower_menu(const node_t::lineage_t& lineage, const std::shared_ptr<void>& pending);

// Registers (null: the stand-in) and returns the previous registration. A
// registered object must outlive its registration.
services_i* set_services(services_i* services);
services_i& services();

// How the boxes open on a core: each opener answers a weak reference to the
// box it made, expired when none opened.
struct msgbox_openers_t {
    std::function<std::weak_ptr<void>(core::core_t& core, const string_t& text, std::function<void()> closed)> notice;
    // An empty yes text leaves the yes row its usual text.
    std::function<std::weak_ptr<void>(core::core_t& core, const string_t& question, const string_t& yes_text,
                                      std::function<void(bool)> answer)>
        query;
};
// Registers the openers (empty ones: no box opens) and returns the previous ones.
msgbox_openers_t set_msgbox_openers(msgbox_openers_t openers);

// A notice or a question over the running camp, opened on the camp's core by
// the registered opener. The handle holds a `std::weak_ptr<void>` to the box,
// never the box; null when no camp runs, no opener is registered or the box
// did not open (an empty notice opens none, and its `closed` never runs).
[[nodiscard]] std::shared_ptr<void> open_notice_box(const string_t& text, std::function<void()> closed);
[[nodiscard]] std::shared_ptr<void> open_query_box(const string_t& question, const string_t& yes_text,
                                                   std::function<void(bool)> answer);

// The level-preview requests: status texts show level previews while one of
// the flags is alive and true. Expired entries are dropped by the readers.
[[nodiscard]] std::vector<std::weak_ptr<bool>>& level_preview_requests();

// The script process exists with its scene lock clear.
[[nodiscard]] bool script_unlocked();
// The script process exists.
[[nodiscard]] bool script_running();

}  // namespace dunvel::camp
