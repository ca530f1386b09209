// Effect records of any content (NaN, infinities, huge values, any variant
// and start) for the numbers with recipes, through the real dispatch with
// the program's real creators: nothing may crash, and one call makes a
// bounded number of effects and quads. Input: two bytes of number (taken
// modulo 725, plus 1), then the record's fields as raw bits.
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "effect/skills/skill_creators.h"
#include "effect/vertex_mgr.h"

#include <cstddef>
#include <cstdint>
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
    size_t effects = 0;
    for (CEffect* e : GetEffectTable().entries) effects += e != nullptr;
    if (effects > 1024 || quads() > 4096) __builtin_trap();
    ReleaseAllEffects();
    return 0;
}
