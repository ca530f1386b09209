// The motion that plays an expression file: a fixed list of parameters, each
// added to, multiplied into or written over the model's current value with
// the queue entry's fade weight. An expression never ends by itself and fires
// no events; a newer expression on the same manager fades it out.
#pragma once

#include "morph2d/framework/morph_motion_queue.h"
#include "morph2d/framework/mph_containers.h"

#include <cstdint>

class MorphId;
class MorphModel;

class MorphExpressionMotion : public AMorphMotion {
public:
    enum ExpressionBlendType : int32_t {
        ExpressionBlendType_Add = 0,
        ExpressionBlendType_Multiply = 1,
        ExpressionBlendType_Overwrite = 2,
    };

    struct ExpressionParameter {
        MorphId* ParameterId = nullptr;
        int32_t BlendType = ExpressionBlendType_Add;
        float Value = 0.0f;
    };

    // Null when the bytes do not parse. The caller owns the result.
    static MorphExpressionMotion* Create(const uint8_t* bytes, uint32_t size);

    MorphExpressionMotion() = default;
    ~MorphExpressionMotion() override = default;

    void ApplyToModel(MorphModel* model, float userTimeSeconds, float fadeWeight,
                      MorphMotionQueueEntry* entry) override;

    const mphVector<ExpressionParameter>& GetParameters() const { return _parameters; }

private:
    bool Parse(const uint8_t* bytes, uint32_t size);

    mphVector<ExpressionParameter> _parameters;
};
