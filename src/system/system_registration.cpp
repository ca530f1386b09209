#include "system/system_registration.h"

#include "script/script_api.h"
#include "script/script_vars.h"
#include "script/select_menu.h"
#include "system/save_data.h"
#include "system/save_services.h"
#include "system/toplevel_menu.h"

namespace {

void redefine(const char* name) { (void)redefine_memory_vars(name); }

// The script side of a save: the choices are the choice menu's history,
// and a load gives the history back with its replay starting at the first.
class choice_side final : public save_services::script_side_i {
public:
    std::vector<save_services::save_choice_t> SavePointChoices() override {
        std::vector<save_services::save_choice_t> out;
        for (const ChoicePair& c : SelectMenus().history)
            out.push_back({static_cast<uint32_t>(c.result), static_cast<uint32_t>(c.code)});
        return out;
    }
    void RestoreSceneAfterLoad(uint32_t pages, const std::vector<save_services::save_choice_t>& choices) override {
        script_side_i::RestoreSceneAfterLoad(pages, choices);
        SelectMenuState& st = SelectMenus();
        st.history.clear();
        for (const save_services::save_choice_t& c : choices)
            st.history.push_back({static_cast<int32_t>(c.result), static_cast<int32_t>(c.code)});
        st.replay_index = 0;
    }
};

}  // namespace

void RegisterSystemServices() {
    (void)SetLoadGlobalData(&LoadGlobalData);
    (void)SetRedefineMemoryVars(&redefine);
    dunvel::system_menu::install_toplevel_hooks();
    static choice_side side;
    (void)save_services::set_script_side(&side);
}
