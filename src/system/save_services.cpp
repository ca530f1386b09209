/*
 * Gives saving and loading one way to reach the script engine. script_side() hands out the
 * registered object, at first the story's, and falls back to g_default when null is registered, so
 * callers always get an object to call.
 */
#include "system/save_services.h"

#include "engine/hook_slot.h"
#include "system/system_registration.h"

namespace save_services {

uint32_t script_side_i::SavePointPageCount() { return 0; }
bool script_side_i::SavePointWithoutLabel() { return false; }
std::vector<save_choice_t> script_side_i::SavePointChoices() { return {}; }
void script_side_i::RestoreSceneAfterLoad(uint32_t, const std::vector<save_choice_t>&) {}
bool script_side_i::Replaying() { return false; }
bool script_side_i::WriteSnapshotFile(int) { return true; }
void script_side_i::delete_slot_thumbnail(int) {}
bool script_side_i::AutoThumbnailsStopped() { return false; }
std::vector<int>& script_side_i::AutoThumbnailQueue() { return queue_; }
void script_side_i::RaiseAfterLoadMusicFlag() { after_load_music_ = true; }
bool script_side_i::AfterLoadMusicFlag() { return after_load_music_; }

namespace {

class default_side final : public script_side_i {};

// Has a queue and a music flag of its own, so what another side holds does not carry over when
// null is registered.
default_side g_default;
// The story's side unless a test puts its own in.
dunvel::hook_slot<script_side_i*> g_side{"system/save_services.script_side", &StoryScriptSide()};

}  // namespace

script_side_i* set_script_side(script_side_i* side) { return g_side.set(side); }

script_side_i& script_side() { return g_side.get() ? *g_side.get() : g_default; }

}  // namespace save_services
