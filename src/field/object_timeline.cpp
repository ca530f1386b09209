/*
 * Plays timed keys on field objects from one shared list that takes no lock. RunObjectTimeline
 * finds the object's entry, advances its clock, folds the reached keys over the stored bases in
 * local copies, and writes the six properties once after the loop. Of the timeline itself a step
 * changes only the time, so bases other than the defaults must be set beforehand, as TakeBases
 * does. TimelineKey packs its arguments into raw bytes, so a key must be read with the accessor
 * that matches its writer.
 */
#include "field/object_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunvel::field {

namespace {

std::list<ObjectTimeline> g_timelines;
hook_slot<ScriptCurve> g_script_curve{"field/object_timeline.ScriptCurve"};

// The six properties of a step: 0 position, 1 offset, 2 scale, 3 pivot, 4 angles, 5 colour.
struct timeline_property_set {
    float v[6][4];

    void from_timeline(const ObjectTimeline& tl) {
        const float* sources[6] = {tl.basePosition, tl.baseOffset, tl.baseScale,
                                   tl.basePivot,    tl.baseAngles, tl.baseColor};
        for (int p = 0; p < 6; ++p) std::copy(sources[p], sources[p] + (p == 5 ? 4 : 3), v[p]);
    }
    void from_object(const CObject& o) {
        const float* sources[6] = {o.GetPosition(), o.GetOffset(), o.GetScale(),
                                   o.GetPivot(),    o.GetAngles(), o.GetColor()};
        for (int p = 0; p < 6; ++p) std::copy(sources[p], sources[p] + (p == 5 ? 4 : 3), v[p]);
    }
};

// Runs twice for each reached key in every step, at t and at 1, whatever the kind, so a script
// curve is called that often too. The result is not clamped: a curve value of 1.2 overshoots the
// target by a fifth of the span.
double timeline_curve(const TimelineKey& key, double t) {
    if (key.ease) return key.ease(t);
    if (key.easeScript[0] == '\0') return t;
    // easeScript may fill all its bytes without a terminator; the zeroed copy is one byte longer
    // and so ends in one.
    char name[sizeof key.easeScript + 1] = {};
    std::memcpy(name, key.easeScript, sizeof key.easeScript);
    double value = 0.0;
    return g_script_curve.call_or(false, name, t, &value) ? value : t;
}

// An expired timeline locks to null, so an empty handle matches any timeline whose object is gone.
bool timeline_same_object(const ObjectTimeline& tl, const CObject* object) { return tl.object.lock().get() == object; }

}  // namespace

// i must be 0 to 3 to stay inside the 16 bytes. memcpy reads the raw bytes without breaking the
// aliasing rules.
float TimelineKey::Float(int i) const {
    float f;
    std::memcpy(&f, payload + 4 * i, sizeof f);
    return f;
}
void TimelineKey::SetFloats(float a, float b, float c, float d) {
    const float f[4] = {a, b, c, d};
    std::memcpy(payload, f, sizeof f);
}
int32_t TimelineKey::Int(int i) const {
    int32_t n;
    std::memcpy(&n, payload + 4 * i, sizeof n);
    return n;
}
void TimelineKey::SetInts(int32_t a, int32_t b) {
    std::memcpy(payload, &a, sizeof a);
    std::memcpy(payload + 4, &b, sizeof b);
}
double TimelineKey::Double() const {
    double d;
    std::memcpy(&d, payload, sizeof d);
    return d;
}
void TimelineKey::SetDouble(double value) { std::memcpy(payload, &value, sizeof value); }
std::string TimelineKey::Name() const {
    const auto* text = reinterpret_cast<const char*>(payload);
    return std::string(text, strnlen(text, sizeof payload));
}
void TimelineKey::SetName(const char* name) {
    std::memset(payload, 0, sizeof payload);
    if (name) std::memcpy(payload, name, strnlen(name, sizeof payload - 1));
}

void ObjectTimeline::TakeBases(const CObject& from) {
    std::copy(from.GetPosition(), from.GetPosition() + 3, basePosition);
    std::copy(from.GetOffset(), from.GetOffset() + 3, baseOffset);
    std::copy(from.GetScale(), from.GetScale() + 3, baseScale);
    std::copy(from.GetPivot(), from.GetPivot() + 3, basePivot);
    std::copy(from.GetAngles(), from.GetAngles() + 3, baseAngles);
    std::copy(from.GetColor(), from.GetColor() + 4, baseColor);
}

std::list<ObjectTimeline>& ObjectTimelineList() { return g_timelines; }
hook_slot<ScriptCurve>& ScriptCurveHook() { return g_script_curve; }

ObjectTimeline* FindObjectTimeline(const ObjectHandle& object) {
    for (ObjectTimeline& tl : g_timelines) {
        if (timeline_same_object(tl, object.get())) return &tl;
    }
    return nullptr;
}

bool RemoveObjectTimeline(const ObjectHandle& object) {
    for (auto it = g_timelines.begin(); it != g_timelines.end(); ++it) {
        if (timeline_same_object(*it, object.get())) {
            g_timelines.erase(it);
            return true;
        }
    }
    return false;
}

bool RunObjectTimeline(const ObjectHandle& object, double dt) {
    ObjectTimeline* tl = FindObjectTimeline(object);
    if (!tl) return false;
    // Removal goes by address, since several timelines may share an object or have expired.
    const auto erase = [](const ObjectTimeline* which) {
        g_timelines.remove_if([which](const ObjectTimeline& t) { return &t == which; });
    };
    if (tl->keys.empty()) {
        erase(tl);
        return false;
    }
    // An expired object (the empty handle) still has its time run and its
    // end reached, with nothing to apply to.
    CObject* o = object.get();
    // prev and time bound this step. With steps of 0.5, a key at 1.0 is not reached by the step
    // that ends at 1.0; it triggers in the next one, where prev is 1.0 and time is 1.5.
    const double prev = tl->time;
    tl->time += dt;
    const double time = tl->time;
    timeline_property_set current, base;
    current.from_timeline(*tl);
    base.from_timeline(*tl);
    bool ended = false;

    for (size_t k = 0; k < tl->keys.size(); ++k) {
        const TimelineKey key = tl->keys[k];
        if (!(key.start < time)) continue;
        const bool triggered = key.start >= prev && time > key.start;
        double t = (time - key.start) / key.duration;
        if (t > 1.0) t = 1.0;
        if (!(t >= 0.0)) t = 0.0;  // a negative duration, or NaN
        const double e = timeline_curve(key, t), e1 = timeline_curve(key, 1.0);
        // Only noted here, so later keys still act in this step. It comes before the object check
        // so that the timeline of an expired object ends too.
        if (key.kind == 1) ended = true;
        if (!o) continue;
        switch (key.kind) {
            case 2:
                if (triggered) o->SetTimeScale(key.Double());
                break;
            case 3:
            case 4:
            case 5:
                if (triggered) {
                    const auto bit = static_cast<uint8_t>(1u << (key.kind - 3));
                    o->flags = static_cast<uint8_t>((o->flags & ~bit) | ((key.payload[0] & 1) ? bit : 0));
                }
                break;
            case 6:
                if (triggered) o->SetValue(key.Int(0), key.Int(1));
                break;
            case 7:
            case 8:
            case 9:
            case 10:
            case 11:
            case 12: {
                const int p = key.kind - 7;
                const int n = p == 5 ? 4 : 3;
                for (int c = 0; c < n; ++c) {
                    const float target = key.Float(c);
                    if (std::isnan(target)) continue;
                    // In double: the distance between two floats can overflow a float.
                    const double b = base.v[p][c], span = static_cast<double>(target) - b;
                    // From a base of 0, a finished key to 10 moves the base to 10, and a second
                    // key to 20 at curve 0.5 then gives 10 + 10 x 0.5 = 15. If the second is
                    // reached while the first still runs, it starts from 10 all the same and its
                    // value replaces the first's.
                    current.v[p][c] = static_cast<float>(b + span * e);
                    base.v[p][c] = static_cast<float>(b + span * e1);
                }
                break;
            }
            case 13:
                if (triggered) {
                    o->ClearMotion();
                    o->SetMotion(key.Name().c_str(), key.loop != 0, time - key.start);
                }
                break;
            case 14:
                if (triggered) o->SaveState();
                break;
            case 15:
                // The properties are written only after the loop, so reading the object back drops
                // what earlier keys computed in this step; later keys move on from the restored
                // values.
                o->RestoreState();
                current.from_object(*o);
                base.from_object(*o);
                break;
            default:
                break;
        }
    }

    if (o) {
        o->SetPositionV(current.v[0]);
        o->SetOffsetV(current.v[1]);
        o->SetScaleV(current.v[2]);
        o->SetPivotV(current.v[3]);
        o->SetAnglesV(current.v[4]);
        o->SetColorV(current.v[5]);
    }
    if (ended) erase(tl);
    return true;
}

}  // namespace dunvel::field
