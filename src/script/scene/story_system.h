// What the story's button bar, save points, snapshots and scene reset ask of
// the save layer and the top-level menus, which sit above the script engine:
// the questions about open menus, the system, save and load menus, the save
// and load commands of the game window, the save point's write, the slot
// thumbnails and the game data reset.
//
// Without a registration the story sees what the main window's and the frame
// step's seams report (open menus, the system menu toggle, the quick-load
// slot, the save and load commands) and nothing else: no save or load menu
// opens, no save point is written, no thumbnail is written or deleted and the
// game data stays as it is.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <cstdint>
#include <string>

class D3DTexture;

namespace story_system {

class system_i {
public:
    [[nodiscard]] virtual bool toplevel_menu_open();
    [[nodiscard]] virtual bool save_load_menu_open();
    [[nodiscard]] virtual bool can_open_system_menu();
    // True when the system menu opened or closed.
    virtual bool toggle_system_menu();
    virtual void open_save_menu() {}
    virtual void open_load_menu() {}
    // The quick-save slot holds a save.
    [[nodiscard]] virtual bool quick_save_slot_exists();
    // A save (40400 + slot) or load (40200 + slot) command of the game window.
    virtual void run_save_load_command(UINT command, int mode, int argument);
    // Closes the open save and load menus, then every top-level menu.
    virtual void dismiss_menus() {}
    // The save point's image (title, resume label or null, write); the save
    // layer's result code, -1 when there is none.
    virtual int SaveScriptData(const char* title, const char* label, bool write) {
        (void)title; (void)label; (void)write;
        return -1;
    }
    // The slot's thumbnail from a picture, its small-mode byte and caption.
    virtual bool SaveSnapshotFile(int slot, D3DTexture* texture, uint8_t small, const std::string& text) {
        (void)slot; (void)texture; (void)small; (void)text;
        return false;
    }
    virtual void delete_slot_thumbnail(int slot) { (void)slot; }
    // An automatic save whose thumbnail could not be written is not whole:
    // the save layer tells the player.
    virtual void automatic_save_incomplete(int slot) { (void)slot; }
    virtual void reset_game_data() {}
    // A save menu (handed `option`) or a load menu a script opens; false when
    // a save or load menu opened so is open already.
    virtual bool open_script_save_menu(bool option) { (void)option; return false; }
    virtual bool open_script_load_menu() { return false; }
    // The slot used last, the slot list read first when none is known; -1
    // when no slot is used.
    [[nodiscard]] virtual int last_used_slot() { return -1; }
    // Loads a slot at once through its load command; the save layer's result.
    virtual int load_slot_now(int slot) { (void)slot; return 0; }

protected:
    ~system_i() = default;
};

// Register (null: the defaults) and return the previous registration. A
// registered object must outlive its registration.
system_i* set_system(system_i* system);
system_i& system();

}  // namespace story_system
