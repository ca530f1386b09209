#include "system/system_registration.h"

#include "battle/battle_run.h"
#include "battle/party_setup.h"
#include "engine/log.h"
#include "script/battle_link.h"
#include "script/script_api.h"
#include "script/script_vars.h"
#include "script/story_state.h"
#include "script/select_menu.h"
#include "system/save_data.h"
#include "system/save_services.h"
#include "system/toplevel_menu.h"

namespace {

void redefine(const char* name) { (void)redefine_memory_vars(name); }

// The visit's auto save: slot 0, no title, no scene, written.
void battle_auto_save() {
    const int result = SaveScriptData(nullptr, nullptr, true, false, 0);
    DebugPrintA("Battle: auto save (%d)", result);
}

// The script's save status rebuilt in memory, not written; the location
// label has no holder in this program, so the script's own label stands.
void save_status(bool, bool update_save_flags) {
    (void)SaveScriptData(nullptr, nullptr, false, false, 0);
    if (update_save_flags) UpdateSaveFlags();
}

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
    (void)script_api::SetBattleAutoSave(&battle_auto_save);
    (void)dunvel::battle::set_status_saver(&save_status);
    dunvel::battle::party_hooks_t hooks = dunvel::battle::party_hooks();
    hooks.refresh_status_window = [] { dunvel::battle::refresh_status_window(true, true, true); };
    (void)dunvel::battle::set_party_hooks(hooks);
    dunvel::system_menu::install_toplevel_hooks();
    static choice_side side;
    (void)save_services::set_script_side(&side);
}
