// A recorder in every creator slot of the effect catalogue: it notes each
// call (the creator, a copy of the record, the row's constants) and answers
// what the test asked of that creator: nothing, a registered stand-in effect
// or an unregistered one (which the test deletes). The slots held before are
// put back when it goes.
//
// Inline on purpose: the support library comes before the module libraries
// on a test's link line.
#pragma once

#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"

#include <array>
#include <cstddef>
#include <vector>

namespace testsupport {

// What a recorder's creator makes: a pass-16 effect that lives until deleted.
class recorded_effect final : public CEffect {
public:
    recorded_effect(EffectCreator made_by, int mode) : CEffect(16, 1, 1, 0.0, mode), made_by(made_by) {}
    bool Update(double) override { return true; }
    EffectCreator made_by;
};

class effect_creator_recorder {
public:
    enum class answer { none, registered, unregistered };

    struct call {
        EffectCreator which;
        EffectParam record;
        EffectCreatorArgs args;
    };

    effect_creator_recorder() {
        current() = this;
        for (size_t i = 0; i < count; ++i) saved_[i] = SetEffectCreator(static_cast<EffectCreator>(i), record);
    }
    ~effect_creator_recorder() {
        for (size_t i = 0; i < count; ++i) SetEffectCreator(static_cast<EffectCreator>(i), saved_[i]);
        current() = nullptr;
    }
    effect_creator_recorder(const effect_creator_recorder&) = delete;
    effect_creator_recorder& operator=(const effect_creator_recorder&) = delete;

    void answer_with(EffectCreator which, answer a) { answers_[static_cast<size_t>(which)] = a; }
    // The calls of one creator.
    std::vector<call> calls_of(EffectCreator which) const {
        std::vector<call> out;
        for (const call& c : calls)
            if (c.which == which) out.push_back(c);
        return out;
    }

    std::vector<call> calls;

private:
    static constexpr size_t count = static_cast<size_t>(EffectCreator::count);

    static effect_creator_recorder*& current() {
        static effect_creator_recorder* recorder = nullptr;
        return recorder;
    }
    static CEffect* record(EffectCreator which, const EffectParam& r, const EffectCreatorArgs& args) {
        effect_creator_recorder* self = current();
        self->calls.push_back({which, r, args});
        switch (self->answers_[static_cast<size_t>(which)]) {
            case answer::registered: return new recorded_effect(which, 1);
            case answer::unregistered: return new recorded_effect(which, 0);
            default: return nullptr;
        }
    }

    std::array<answer, count> answers_{};
    std::array<EffectCreatorFunction, count> saved_{};
};

}  // namespace testsupport
