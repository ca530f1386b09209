// Effect records of any content (NaN, infinities, huge values, any variant
// and start) for the numbers with recipes, through the real dispatch with
// the program's real creators: nothing may crash, and one call makes a
// bounded number of effects and quads, when it is made and as it runs for
// 1.5 s. Input: two bytes of number (taken modulo 725, plus 1), then the
// record's fields as raw bits.
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "effect/skills/skill_creators.h"
#include "effect/vertex_mgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    template <class T>
    T take() {
        T value{};
        const size_t n = size < sizeof value ? size : sizeof value;
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

size_t quads() {
    size_t n = 0;
    for (int32_t pass = 0; pass < kEffectPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        efEffect::RegisterSkillEffectCreators();
        return true;
    }();
    static_cast<void>(registered);
    reader in{data, size};
    EffectParam record;
    record.number = static_cast<int32_t>(in.take<uint16_t>() % static_cast<uint32_t>(kEffectNumberCount)) + 1;
    record.start = in.take<double>();
    for (float* f : {&record.position.x, &record.position.y, &record.position.z, &record.target.x, &record.target.y,
                     &record.target.z, &record.rotation.x, &record.rotation.y, &record.rotation.z, &record.scale.x,
                     &record.scale.y, &record.scale.z})
        *f = in.take<float>();
    record.variant = in.take<int32_t>();
    record.value.bits = in.take<uint32_t>();
    record.value2.bits = in.take<uint32_t>();

    CEffect* kept = play_effect_by_number(record);
    if (kept && !(kept->flags & CEffect::flag_registered)) delete kept;
    // The largest row makes 256 breaths or 256 bursts; quads a few hundred.
    // Many effects spawn as they run (a revival's crosses at 1.2 s): a
    // looser bound holds through the first second and a half, where the
    // plain thunder's 35 strikes, each with a ball of sparks, reach some
    // 1,400 effects.
    double at = 0.0;
    for (const double dt : {0.0, 0.3, 0.3, 0.3, 0.3, 0.3}) {
        if (dt > 0.0) static_cast<void>(UpdateAllEffects(dt));  // always true
        at += dt;
        size_t effects = 0;
        for (CEffect* e : GetEffectTable().entries) effects += e != nullptr;
        const size_t made = quads();
        const bool running = at > 0.0;
        if (effects > (running ? 4096u : 1024u) || made > (running ? 16384u : 4096u)) {
            std::fprintf(stderr, "number %d after %g s: %zu effects, %zu quads\n", static_cast<int>(record.number),
                         at, effects, made);
            __builtin_trap();
        }
    }
    ReleaseAllEffects();
    return 0;
}
