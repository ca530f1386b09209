// The save and load menus and commands, the import and export family (of
// which nothing is available) and the user icons, as the scripts see them.
#include "script/bindings/script_api.h"

#include "device/font_desc.h"
#include "engine/core_services.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_window.h"
#include "script/scene/story_system.h"

#include <array>
#include <string>

namespace save_file_bindings {

// The command id is the base plus the slot, so saves take 40400 to 40510 and loads 40200 to 40310.
// The bases lie 200 apart: a slot count above 200 would let load ids run into save ids.
constexpr int kSaveCommandBase = 40400;
constexpr int kLoadCommandBase = 40200;
constexpr int kSlotCount = 111;

// The command word's high half for a mode: negative, zero or positive.
WORD mode_word(int32_t mode) { return mode < 0 ? 0x7F01 : mode == 0 ? 0 : 0x7F00; }

// Slot 5 with mode 1 on the save base gives id 40405 in the low word and 0x7F00 in the high word.
// A slot outside 0..110 still sends the message, but with id 0, so it can never name a command of
// the other range.
void post_command(int base, int32_t slot, int32_t mode) {
    const WORD id = slot >= 0 && slot < kSlotCount ? static_cast<WORD>(base + slot) : 0;
    dunvel::core_services::shell().PostMainWindowMessage(WM_COMMAND, MAKEWPARAM(id, mode_word(mode)), 0);
}

bool save_menu(bool option) { return story_system::system().open_script_save_menu(option); }
bool load_menu() { return story_system::system().open_script_load_menu(); }
// The import and export names stay bound because calling a missing global is an error in Lua; with
// this stub a script just reads false.
bool nothing_available() { return false; }
void set_import_source(const char*, const char*, int32_t, int32_t) {}
void reset_import_data() {}

void save_game_file(int32_t slot, int32_t mode) { post_command(kSaveCommandBase, slot, mode); }

// Only -1 is replaced by the last used slot. Other negative slots, or a last used slot that is
// itself out of range, go on to post_command and become id 0.
void load_game_file(int32_t slot, int32_t mode) {
    if (slot == -1) slot = story_system::system().last_used_slot();
    post_command(kLoadCommandBase, slot, mode);
}

// Goes straight to the story system instead of through a window command. Unlike load_game_file, it
// takes every negative slot as the last used one, and it drops the request when the resulting slot
// is out of range.
void load_game_data(int32_t slot) {
    if (slot < 0) slot = story_system::system().last_used_slot();
    if (slot >= 0 && slot < kSlotCount) (void)story_system::system().load_slot_now(slot);
}

// The path the icon sheet in use was loaded from; empty without one.
std::string& icon_path() {
    static std::string path;
    return path;
}

// A load that fails leaves no sheet and answers false: a Lua boolean, so a
// script's test of the answer sees the failure.
bool load_user_icon(const char* path, int32_t div_x, int32_t div_y, int32_t size) {
    // Cleared before anything can fail, so each failing path leaves it empty; it is filled again
    // only once the texture has loaded.
    icon_path().clear();
    if (!path || !*path) {
        ReleaseUserIconTexture();
        return false;
    }
    // Only a relative path goes through MakePathA. The result is held in a string of its own,
    // which is what icon_path later keeps.
    const std::string full = PathIsRelativeA(path) ? std::string(MakePathA(17, path)) : std::string(path);
    const bool loaded = LoadUserIconTexture(full.c_str(), div_x, div_y, size);
    if (loaded) icon_path() = full;
    return loaded;
}

void release_user_icon() {
    icon_path().clear();
    ReleaseUserIconTexture();
}

// Each call copies the path into the next of 16 buffers, so a returned pointer outlives a later
// load or release. It stays valid for 15 further calls; the 16th overwrites it.
const char* user_icon_path() {
    static std::array<std::string, 16> buffers;
    static size_t next = 0;
    std::string& out = buffers[next++ % buffers.size()];
    out = icon_path();
    return out.c_str();
}

int get_user_icon_info(lua_State* L) {
    dunvel::lua::bind::check_arguments(L, "_GetUserIconInfo", nullptr, 0);
    auto* info = new USERICONINF;
    {
        // The three values are read under one hold of the font lock so that they describe the same
        // sheet. The script gets a copy: writing its fields does not alter the sheet, and later
        // loads do not alter the copy.
        EnterCriticalSection(FontLock());
        const D3DFont_UserIcon& set = *DefaultUserIcons();
        info->div_x = set.columns;
        info->div_y = set.rows;
        info->size = set.cell_size;
        LeaveCriticalSection(FontLock());
    }
    // The last argument hands the object to Lua, whose collector, CollectUserIconInfo, deletes it.
    dunvel::lua::bind::push_usertype(L, info, "USERICONINF", true);
    return 1;
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_SaveMenu", &save_menu),
    DV_BINDING("_LoadMenu", &load_menu),
    DV_BINDING("_ImportMenu", &nothing_available),
    DV_BINDING("_ExportMenu", &nothing_available),
    DV_BINDING("_SetImportSource", &set_import_source),
    DV_BINDING("_ApplyImportData", &nothing_available),
    DV_BINDING("_ResetImportData", &reset_import_data),
    DV_BINDING("_IsAvailableImport", &nothing_available),
    DV_BINDING("_IsAvailableExport", &nothing_available),
    DV_BINDING("_SaveGameFile", &save_game_file),
    DV_BINDING("_LoadGameFile", &load_game_file),
    DV_BINDING("_LoadGameData", &load_game_data),
    DV_BINDING("_LoadUserIcon", &load_user_icon),
    DV_BINDING("_ReleaseUserIcon", &release_user_icon),
    DV_BINDING("_GetUserIconPath", &user_icon_path),
    script_api::row_t{"_GetUserIconInfo", &get_user_icon_info},
};

// The USERICONINF fields: self is argument 1, the written value argument 2.
USERICONINF& self_of(lua_State* L, const char* name) {
    // The dereference below relies on raise_error not returning, since self is null on that path.
    auto* self = static_cast<USERICONINF*>(dunvel::lua::bind::usertype_of(L, 1, "USERICONINF"));
    if (!self) {
        const std::string text = std::string("invalid 'self' in accessing variable '") + name + "'";
        dunvel::lua::bind::raise_error(L, text.c_str());
    }
    return *self;
}

// The field and its name are template arguments, so each field gets a plain function of its own to
// register, with no context to carry.
template <int32_t USERICONINF::*Field, const char* Name>
int get_field(lua_State* L) {
    dunvel::lua::bind::push_number(L, self_of(L, Name).*Field);
    return 1;
}

template <int32_t USERICONINF::*Field, const char* Name>
int set_field(lua_State* L) {
    USERICONINF& self = self_of(L, Name);
    if (!dunvel::lua::bind::number_test(L, 2)) dunvel::lua::bind::raise_assignment(L, 2, "number");
    self.*Field = dunvel::lua::bind::to_int32(dunvel::lua::bind::number_arg(L, 2));
    return 0;
}

// A string literal cannot be a template argument, while a named constexpr array at namespace scope
// can.
constexpr char kDivX[] = "div_x";
constexpr char kDivY[] = "div_y";
constexpr char kSize[] = "size";

}  // namespace save_file_bindings

std::span<const script_api::row_t> SaveFileBindings() { return save_file_bindings::kRows; }

// Must run between begin_class and end_class of USERICONINF, as OpenScriptBindings does, so that
// the variables land in the class.
void AddUserIconInfoFields(lua_State* state) {
    namespace bind = dunvel::lua::bind;
    using namespace save_file_bindings;
    bind::add_variable(state, kDivX, &get_field<&USERICONINF::div_x, kDivX>, &set_field<&USERICONINF::div_x, kDivX>);
    bind::add_variable(state, kDivY, &get_field<&USERICONINF::div_y, kDivY>, &set_field<&USERICONINF::div_y, kDivY>);
    bind::add_variable(state, kSize, &get_field<&USERICONINF::size, kSize>, &set_field<&USERICONINF::size, kSize>);
}
