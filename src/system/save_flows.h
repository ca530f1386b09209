// The save and load flows every save or load the player starts goes
// through: the confirmation question when one is due, the scripts' voice
// hooks, the save or load itself, the notice or the warning, and the
// outcome handed to the caller.
//
// | flow | question due when                       | hooks                            | success notice |
// |------|-----------------------------------------|----------------------------------|----------------|
// | save | ask >= 0, Normal slot, record used      | pre_save / pre_save_no_ask, post_save ("se001") | notice >= 0 |
// | load | ask >= 0, Normal slot (used or not)     | pre_load / pre_load_no_ask, post_load           | notice >= 1 |
//
// A declined question gives the callback -1 and plays "se002"; a failed
// save or load plays "se003" and opens its warning (closing the load's sends
// the game back to the title, command 41036). A load that replaced the game
// state (result 0 or 3) sets the open menus' caller flag. The questions are
// silent boxes (type 0x10000004), so only the flow plays a sound.
//
// Callers of `run_save_load_command`:
// | caller                                      | key          | ask | notice |
// |---------------------------------------------|--------------|-----|--------|
// | the main window's Save or Load item         | command id   | 0   | 0      |
// | a load posted with high word 0x7F00 / 0x7F01| command id   | 1 / -1 | 0   |
// | quick save                                  | 40400        | -1  | -1     |
// | quick load                                  | 40200        | 1   | -1     |
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

// -1 when the player declined; otherwise the save or load result code.
enum SAVELOAD_RESULT : int32_t { SAVELOAD_DECLINED = -1 };

using saveload_callback_t = std::function<void(SAVELOAD_RESULT)>;

// `key` 0: the slot's own key. `flag` and `flag2` are carried and have no
// effect.
void SaveAndNotify(int slot, int key, bool system_menu_flag, int ask, int notice, bool flag,
                   const saveload_callback_t& callback);
void LoadAndNotify(int slot, int key, bool system_menu_flag, int ask, int notice, bool flag,
                   const saveload_callback_t& callback, bool flag2);

// The warning of a save that failed or is not whole ("se003" and the box):
// a save the player started, and an automatic one alike. `cause` is the
// system error that kept it from the disk (0 unknown): a full disk
// (ERROR_DISK_FULL) and a folder that cannot be written (ERROR_ACCESS_DENIED,
// ERROR_WRITE_PROTECT) are told as such.
void WarnSaveFailed(bool system_menu_flag, uint32_t cause = 0);

// A save key or a load key of the slot maps; true when it started a load.
// Any other key plays "se003".
bool run_save_load_command(int key, int ask, int notice);
