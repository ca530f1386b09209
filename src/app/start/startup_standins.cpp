/*
 * Fills the table of start-up services, joining the sound, input and font services kept elsewhere
 * with four small objects defined here. Two of these pass calls on to the cursor, menu and update
 * code; their remaining methods and the other two objects log a line, do nothing or return a fixed
 * or preset answer. standin_answers() holds the preset answers, and services() holds the one table
 * that callers share.
 */
#include "app/frame/cursor.h"
#include "app/start/input_system.h"
#include "app/settings.h"
#include "app/start/sound_system.h"
#include "app/start/startup_services.h"
#include "app/net/update.h"

#include "engine/log.h"
#include "engine/path.h"
#include "ui/framed_menu.h"

namespace dunvel::startup {
namespace {

void note(const char* what) { DebugPrintA("(stand-in) %s", what); }

struct standin_dialogs final : dialogs_i {
    int EmergencyDialog() override {
        note("emergency dialog");
        return standin_answers().emergency_answer;
    }
    // The real check, on its own thread; it asks the user once the game runs.
    void UpdateCheck() override { update::StartUpdateCheck(); }
    int RuntimeNotice() override { return 1; }
    int StartDialog() override {
        note("start dialog");
        // No dialog appears, yet the device settings are still read, before the preset answer goes
        // back.
        settings::ReadDeviceSettings();
        return standin_answers().start_answer;
    }
};

struct standin_interface final : interface_i {
    void LoadCursorTable() override { cursor::LoadCursorTable(); }
    void ReleaseCursors() override { cursor::ReleaseCursorResources(); }
    void LoadDefaultMenuFrame() override { (void)CMenu::LoadDefaultFrame(MakePathA(17, "frame.png")); }
};

struct standin_morph final : morph_i {
    void StartUp(IDirect3DDevice9*) override { note("Morph2D"); }
    void Release() override {}
};

struct standin_script final : script_host_i {
    void InitScriptVariables() override { note("script variables"); }
    std::string MissingStartScript() override { return {}; }
    void InitScriptHost() override { note("script host"); }
    void Shutdown() override { note("script host released"); }
};

standin_dialogs g_dialogs;
standin_interface g_interface;
standin_morph g_morph;
standin_script g_script;

}  // namespace

services_t standin_services() {
    return {&g_dialogs, &real_sound_system(), &real_input_system(), &font_service(), &g_interface, &g_morph, &g_script};
}

services_t& services() {
    // Built on the first call and handed out by reference, so an entry replaced through it stays
    // replaced for later callers.
    static services_t s = standin_services();
    return s;
}

standin_answers_t& standin_answers() {
    static standin_answers_t answers;
    return answers;
}

}  // namespace dunvel::startup
