// Object timelines: timed keys that move, turn, scale and fade a field
// object, switch its flags, start its motions and save or restore a camera
// view. The timelines live in one process-wide list; every object's update
// runs the step for itself.
//
// A step rebuilds the object's six properties (position, offset, scale,
// pivot, angles, colour) from the timeline's stored base values, the keys and
// the running time, so a timeline never drifts. Keys are evaluated in list
// order against running bases: a moving key starts from where the keys of its
// kind before it end (their curve at 1), so keys of one kind chain.
//
//   kind  effect                                       when
//   1     end: the timeline is removed after the step  reached
//   2     SetTimeScale(payload double)                 trigger
//   3-5   flag bit 0 / 1 / 2 = payload byte bit 0      trigger
//   6     SetValue(payload int 0, payload int 1)       trigger
//   7-12  position, offset, scale, pivot, angles,      reached: base + (target - base) x curve(t)
//         colour move towards the payload floats       per component; a NaN target leaves it alone
//   13    ClearMotion, SetMotion(name, loop, time - start)   trigger
//   14    SaveState                                    trigger
//   15    RestoreState, then the six properties (and   every step it is reached
//         their bases) read back from the object
//
// A key is reached when its start is below the time after the step; it
// triggers in the one step with start >= the time before and start < the
// time after. t = (time - start) / duration, held to 0..1 (a zero duration
// jumps to the target).
//
// The curve is the key's `ease`, else the script function `easeScript` called
// with t (a number result is the value, any other result 0), else t itself
// (no name, no script host, or a failed call).
//
// Main thread only.
#pragma once

#include "engine/hook_slot.h"
#include "field/field_object.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace dunvel::field {

struct TimelineKey {
    int32_t kind = 0;
    double start = 0.0;
    double duration = 0.0;
    float (*ease)(double t) = nullptr;
    char easeScript[36] = {};
    // Up to four floats, a flag byte, two int32, a double or a motion name of
    // at most 15 characters, by kind.
    uint8_t payload[16] = {};
    uint8_t loop = 0;

    [[nodiscard]] float Float(int i) const;
    void SetFloats(float a, float b, float c, float d = 0.0f);
    [[nodiscard]] int32_t Int(int i) const;
    void SetInts(int32_t a, int32_t b);
    [[nodiscard]] double Double() const;
    void SetDouble(double value);
    // The motion name (payload up to its terminator, at most 16 bytes).
    [[nodiscard]] std::string Name() const;
    // At most 15 characters are kept.
    void SetName(const char* name);
};

struct ObjectTimeline {
    ObjectWeak object;
    double time = 0.0;
    float basePosition[3] = {0, 0, 0}, baseOffset[3] = {0, 0, 0}, baseScale[3] = {1, 1, 1},
          basePivot[3] = {0, 0, 0}, baseAngles[3] = {0, 0, 0};
    float baseColor[4] = {1, 1, 1, 1};
    std::vector<TimelineKey> keys;

    // The base values from the object's present properties.
    void TakeBases(const CObject& from);
};

// The timeline list, in insertion order.
std::list<ObjectTimeline>& ObjectTimelineList();

// The step: false when the object has no timeline, or when its timeline has
// no keys (that timeline is removed).
bool RunObjectTimeline(const ObjectHandle& object, double dt);
// The object's first timeline in list order, or null.
ObjectTimeline* FindObjectTimeline(const ObjectHandle& object);
// Removes the object's first timeline; false when there is none.
bool RemoveObjectTimeline(const ObjectHandle& object);

// The script curve: calls the script function `name` with t and one result.
// False when there is no script host or the call fails; otherwise `value` is
// the number result, or 0 for a result of any other type.
using ScriptCurve = bool (*)(const char* name, double t, double* value);
hook_slot<ScriptCurve>& ScriptCurveHook();

}  // namespace dunvel::field
