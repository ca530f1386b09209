// A saved page count and choice history from any bytes, replayed through a
// fixture story with pages, two choices, a branch that returns, one that
// fails and one that waits forever: every replay ends, and the replay state
// is clear afterwards.
//
// Input: byte 0 is the page count; every following pair of bytes is one
// choice (result, code), each as a signed byte.
#include "fuzz_folder.h"
#include "engine/process.h"
#include "script/host/LuaScript.h"
#include "script/message/page_commands.h"
#include "script/scene/scene_restore.h"
#include "script/message/select_menu.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* kGlobal = R"(
function wait() coroutine.yield() end
function page(n) _text("Line " .. n .. "."); _page(n, 0, false); wait() end
function labels(stem, list)
  local running = {}
  _G["_" .. stem .. "_exist_"] = function(label) return list[label] ~= nil end
  _G["_" .. stem .. "_jump_"] = function(label)
    running[label] = list[label] and coroutine.create(list[label]) or nil
  end
  _G["_" .. stem .. "_loop_"] = function(label)
    local co = running[label]
    if not co or coroutine.status(co) == "dead" then return nil, nil, nil end
    local ok, command, script, target = coroutine.resume(co)
    if not ok then error(command, 0) end
    return command, script or "", target or ""
  end
end
function reload() end
function init() return "" end
)";

constexpr const char* kStory = R"(
labels("story", {
  top = function()
    for i = 1, 3 do page(i) end
    _param("Left", 1, ""); _param("Right", 2, "")
    _select(1, true, 0, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "")
    wait()
    local r = GetVar("Result")
    if r == 1 then for i = 1, 2 do page(10 + i) end
    elseif r < 0 then return "r"
    elseif r > 5 then while true do wait() end
    else page(20) end
    _select(2, true, 0, "Up", "Down", "Stay", "", "", "", "", "", "", "", "", "", "", "", "", "")
    wait()
    if GetVar("Code") % 7 == 3 then error("the fixture fails here") end
    if GetVar("Code") == 2 then return "j", "", "more" end
    for i = 1, 4 do page(30 + i) end
  end,
  more = function()
    for i = 1, 6 do page(40 + i) end
    return "r"
  end,
})
)";

fuzzsupport::fuzz_folder& folder() {
    static fuzzsupport::fuzz_folder f;
    static const bool written = [] {
        std::filesystem::create_directories(f.root() / "program" / "script");
        const std::string g = kGlobal, s = kStory;
        fuzzsupport::fuzz_folder::write(f.root() / "program" / "script" / "_global.scb",
                                        reinterpret_cast<const uint8_t*>(g.data()), g.size());
        fuzzsupport::fuzz_folder::write(f.root() / "program" / "script" / "story.scb",
                                        reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return true;
    }();
    (void)written;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)folder();
    if (size == 0) return 0;
    ResetSelectMenuState();
    ResetReplayState();
    PageCommands() = PageCommandState{};
    InitScriptHost();
    if (!ExecScript(ScriptPath("story"), "top")) std::abort();
    SelectMenuState& menus = SelectMenus();
    for (size_t i = 1; i + 1 < size; i += 2)
        menus.history.push_back({int32_t(int8_t(data[i])), int32_t(int8_t(data[i + 1]))});
    PageCommands().page_count = data[0];
    if (!RestoreSceneAfterLoad()) std::abort();
    if (ScriptLoading() || Replay().target != 0 || menus.load_until_stop) std::abort();
    ShutdownScriptHost();
    ScriptErrorCount() = 0;
    while (!ProcessStack().empty()) ProcessStack().back()->Release();
    // The replay ends on a live choice whose menu stays open; each input starts without.
    ResetFramedMenusForTest();
    ResetSelectMenuState();
    Story() = StoryState{};
    return 0;
}
