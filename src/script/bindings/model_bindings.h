// The scene's model commands and the `_m2d_` bindings that reach them: a
// Morph2D model loaded into a layer, its motions, memo, expression, speed
// and lip sync, the stand models, and the interactions that make a model
// look at the cursor, answer a click or play an idle reaction.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <span>
#include <string>

// The scene object name that picture and model commands use when given an
// empty name; the last one they addressed.
std::string& CurrentTargetName();

void CmdM2DLayer(const char* model, const char* layer, int32_t priority);
void CmdM2DMotion(const char* group, const char* name, int32_t index);
// The memo of the model's motion group (empty: the one played last) in the
// thread's code page; empty without such a model.
const char* CmdM2DMotionMemo(const char* motion, const char* name);
void CmdM2DExpress(const char* expression, const char* name);

// The gallery's record that a picture, model, motion or expression was seen
// (null: none is kept); returns the previous registration.
using seen_flag_t = void (*)(const char* name);
seen_flag_t SetSeenFlagHook(seen_flag_t hook);
// Records `name` as seen through the registered hook.
void RecordSeenFlag(const std::string& name);

// The model bindings' run.
std::span<const script_api::row_t> ModelBindings();
