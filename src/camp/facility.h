// The facility a camp is opened for (the camp proper, a shop, the refinery,
// the storage, the delivery box, the barn, the shortcut facility): it makes
// the camp's viewers and opens the first menu, and its two flags tell the
// camp system which process it keeps running underneath.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::data {
struct item_t;
}

namespace dunvel::camp {

class system_t;
class balloon_view_t;
class io_t;

// What the camp system asks of the status viewer a facility makes: show the
// status of a unit (the current player when the camp opens).
class status_view_t {
public:
    virtual ~status_view_t() = default;
    virtual void show_unit(int32_t unit_id) = 0;
    // A preview of the unit's sheet with `item` put on (flag 1) or as it is
    // held (flag 0); `sign` marks a level change (its sign colours it). The
    // preview lasts while the handle is held; null when nothing is shown.
    virtual std::shared_ptr<void> preview_equipment(const data::item_t& item, int32_t flag, int32_t sign) {
        (void)item, (void)flag, (void)sign;
        return {};
    }
    // Highlights a parameter row of the sheet while the handle is held.
    virtual std::shared_ptr<void> highlight_row(int32_t row) {
        (void)row;
        return {};
    }
};

class facilitator_t {
public:
    virtual ~facilitator_t() = default;
    // Each viewer may stay null: the camp runs without it.
    virtual void make_status_viewer(std::shared_ptr<status_view_t>& out, system_t& system) = 0;
    // The money or youkon viewer.
    virtual void make_money_viewer(std::shared_ptr<void>& out, system_t& system) = 0;
    virtual void make_balloon_viewer(std::shared_ptr<balloon_view_t>& out, system_t& system) = 0;
    // Opens the facility's first menu.
    virtual void open(system_t& system) = 0;
    // Whether the facility greets the player on arrival.
    virtual bool greets() { return true; }

    // The facility was opened by a script that takes the camp's requests
    // (shops and the other facilities the script opens).
    uint8_t script_requests = 0;
    // The camp proper was opened by the script (also called
    // `opened_by_script`): it keeps the "Script" process running underneath. With both flags clear (opened from the
    // dungeon) it keeps the "Battle" process running.
    uint8_t from_script = 0;
};

// A facility whose first menu is the command menu (camp/menus/command_menu.h): it
// lists its commands and keeps the pending lists the command menu offers.
class command_facilitator_t : public facilitator_t {
public:
    // (text id of the command, enabled, colour).
    using row_adder_t = std::function<void(int32_t text_id, bool enabled, uint32_t colour)>;

    // The menus add balloon explanations of the row under the cursor.
    virtual bool shows_balloon_help() { return false; }
    // Calls `add` once per command, in the facility's order.
    virtual void list_commands(io_t& io, bool party_of_many, const row_adder_t& add) = 0;
    // The pending lists, or null when there are none.
    virtual std::shared_ptr<void> pending() { return {}; }
    virtual void clear_pending() {}
    // The camp proper's save/load request to the script (1 save, 2 load);
    // null for every other facility.
    virtual int32_t* script_request() { return nullptr; }
    // The party member's panel (camp/viewers/status_viewer.h).
    void make_status_viewer(std::shared_ptr<status_view_t>& out, system_t& system) override;
    // Puts the command menu up as the camp's first menu (open_command_menu).
    void open(system_t& system) override;
};

}  // namespace dunvel::camp
