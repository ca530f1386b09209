/*
 * Takes the script's `_save` call from the binding to CmdSavePoint, which gives up during a script
 * load or a nested call, and otherwise resets the reading state before the story system is asked
 * for a save image. SavePointLabel makes the title first. The shared state records whether the
 * last accepted save point had text, and is left alone by refused calls.
 */
#include "script/bindings/save_point.h"

#include "engine/log.h"
#include "script/host/LuaScript.h"
#include "script/message/message_layout.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_restore.h"
#include "script/message/select_menu.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

namespace {

SavePointState g_state;

constexpr size_t kLabelLimit = 63;

void save_binding(const char* label, const char* text, bool write) { CmdSavePoint(label, text, write); }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_save", &save_binding),
};

const char* or_empty(const std::string* s) { return s ? s->c_str() : ""; }

}  // namespace

SavePointState& SavePoint() { return g_state; }

std::span<const script_api::row_t> SaveBindings() { return kRows; }

std::string SavePointLabel(const char* label) {
    std::string_view text = label ? label : "";
    if (!text.empty() && text.front() == '*') text.remove_prefix(1);
    size_t end = 0;
    while (end < text.size()) {
        // With 62 bytes taken, a two-byte character would reach 64, so the title ends at 62. A
        // length of 0 also stops the loop, which could not advance otherwise.
        const size_t n = MessageCharLength(text.data() + end, text.data() + text.size());
        if (n == 0 || end + n > kLabelLimit) break;
        end += n;
    }
    return std::string(text.substr(0, end));
}

void CmdSavePoint(const char* label, const char* text, bool write) {
    if (ScriptLoading()) return;
    const ScriptHost* host = GetScriptHost();
    // Without a host the depth counts as 0 and the save point goes ahead.
    const size_t depth = host ? host->frames.size() : 0;
    if (depth >= 2) {
        DebugPrintA("Save: warning. save nest(%d) \"%s\" [%s]", static_cast<int>(depth), or_empty(GetFrameFileName(0)),
                    or_empty(GetFrameLabel(0)));
        DebugPrintA("                     caller \"%s\" [%s]", or_empty(GetFrameFileName(1)),
                    or_empty(GetFrameLabel(1)));
        return;
    }
    const std::string title = SavePointLabel(label);
    SelectMenus().history.clear();
    PageCommands().page_count = 0;
    const bool no_text = !text || text[0] == '\0';
    g_state.no_text = no_text ? 1 : 0;
    // The history, page count and text flag above are reset even when saving is disabled.
    if (SystemFlagWord(SaveEnable) == 1)
        (void)story_system::system().SaveScriptData(title.c_str(), no_text ? nullptr : text, write);
}
