// Any bytes as a field object timeline: keys of kinds 0 to 16 with raw
// payloads (NaN and infinite floats, negative and zero durations), run over
// a few steps of raw time. The step never crashes, and where every time,
// duration and moving target that a step reads is finite (or a NaN
// target, which moves nothing), so is every
// property it writes back.
#include "field/object_timeline.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool take(void* out, size_t n) {
        if (size - at < n) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
};

bool finite_properties(const dunvel::field::CObject& o) {
    const float* sets[6] = {o.position, o.offset, o.scale, o.pivot, o.angles, o.color};
    for (int p = 0; p < 6; ++p) {
        for (int c = 0; c < (p == 5 ? 4 : 3); ++c) {
            if (!std::isfinite(sets[p][c])) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel::field;
    reader in{data, size};
    auto object = std::make_shared<CObject>();
    ObjectTimeline tl;
    tl.object = object;
    tl.TakeBases(*object);
    bool finite = true;
    uint8_t count = 0;
    (void)in.take(&count, 1);
    for (int k = 0; k < count % 17; ++k) {
        TimelineKey key;
        uint8_t kind = 0;
        if (!in.take(&kind, 1) || !in.take(&key.start, 8) || !in.take(&key.duration, 8) ||
            !in.take(key.payload, sizeof key.payload) || !in.take(&key.loop, 1))
            break;
        key.kind = kind % 17;
        // Values are indexes into a list that grows to them: kept small here.
        if (key.kind == 6) key.payload[1] = key.payload[2] = key.payload[3] = 0;
        finite = finite && std::isfinite(key.start) && std::isfinite(key.duration);
        // A NaN target leaves its component alone; an infinite one is no finite input.
        if (key.kind >= 7 && key.kind <= 12) {
            for (int c = 0; c < (key.kind == 12 ? 4 : 3); ++c) finite = finite && !std::isinf(key.Float(c));
        }
        tl.keys.push_back(key);
    }
    ObjectTimelineList().clear();
    ObjectTimelineList().push_back(tl);
    for (int step = 0; step < 4; ++step) {
        double dt = 0.0;
        if (!in.take(&dt, 8)) break;
        finite = finite && std::isfinite(dt);
        (void)RunObjectTimeline(object, dt);
        if (finite && !finite_properties(*object)) __builtin_trap();
    }
    ObjectTimelineList().clear();
    return 0;
}
