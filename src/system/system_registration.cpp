#include "system/system_registration.h"

#include "script/script_api.h"
#include "script/script_vars.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"

namespace {

void redefine(const char* name) { (void)redefine_memory_vars(name); }

}  // namespace

void RegisterSystemServices() {
    (void)SetLoadGlobalData(&LoadGlobalData);
    (void)SetRedefineMemoryVars(&redefine);
    dunvel::system_menu::install_toplevel_hooks();
}
