/*
 * Reads an expression's JSON into a flat parameter list and writes that list onto a model whenever
 * it is applied. Create builds the object and hands the bytes to Parse, which resolves names
 * through the framework's id registry, so MorphFramework::Initialize must have run first.
 * ApplyToModel then works from the list alone and leaves it unchanged.
 */
#include "morph2d/framework/morph_expression_motion.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json_holder.h"
#include "morph2d/framework/morph_model.h"

MorphExpressionMotion* MorphExpressionMotion::Create(const uint8_t* bytes, uint32_t size) {
    MorphExpressionMotion* expression = MorphNew<MorphExpressionMotion>();
    // A failed parse frees the half-made object here, so the caller gets either a usable
    // expression or null.
    if (!expression->Parse(bytes, size)) {
        MorphDelete(expression);
        return nullptr;
    }
    return expression;
}

bool MorphExpressionMotion::Parse(const uint8_t* bytes, uint32_t size) {
    MorphJson* json = MorphJson::Create(bytes, size);
    if (!json) return false;
    Utils::Value& root = json->GetRoot();

    // Both fade times fall back to 1 when the file gives none.
    SetFadeInTime(root["FadeInTime"].ToFloat(1.0f));
    SetFadeOutTime(root["FadeOutTime"].ToFloat(1.0f));

    Utils::Value& list = root["Parameters"];
    const int32_t count = list.GetSize();
    _parameters.Reserve(count);
    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    for (int32_t i = 0; i < count; ++i) {
        Utils::Value& item = list[i];
        ExpressionParameter parameter;
        // The id belongs to the registry, so it must not be used after MorphFramework::Dispose.
        parameter.ParameterId = registry->GetId(item["Id"].ToRawText());
        parameter.Value = item["Value"].ToFloat();
        Utils::Value& blend = item["Blend"];
        if (blend.IsNull() || blend.Equals("Add")) {
            parameter.BlendType = ExpressionBlendType_Add;
        } else if (blend.Equals("Multiply")) {
            parameter.BlendType = ExpressionBlendType_Multiply;
        } else if (blend.Equals("Overwrite")) {
            parameter.BlendType = ExpressionBlendType_Overwrite;
        } else {
            // An unknown blend name counts as Add, like a missing one, and doesn't fail the parse.
            parameter.BlendType = ExpressionBlendType_Add;
        }
        _parameters.Add(parameter);
    }
    // The list holds registry ids and plain numbers, not JSON values, so the document can go now.
    MorphJson::Delete(json);
    return true;
}

// Ignores the time and the queue entry, since the values are constant and only the weight varies.
// Entries apply in file order, so a parameter listed twice is changed twice.
void MorphExpressionMotion::ApplyToModel(MorphModel* model, float, float fadeWeight, MorphMotionQueueEntry*) {
    for (int32_t i = 0; i < _parameters.GetSize(); ++i) {
        const ExpressionParameter& parameter = _parameters[i];
        switch (parameter.BlendType) {
            case ExpressionBlendType_Add:
                model->AddToParameter(parameter.ParameterId, parameter.Value, fadeWeight);
                break;
            case ExpressionBlendType_Multiply:
                model->MultiplyParameter(parameter.ParameterId, parameter.Value, fadeWeight);
                break;
            case ExpressionBlendType_Overwrite:
                model->SetParameter(parameter.ParameterId, parameter.Value, fadeWeight);
                break;
            default: break;
        }
    }
}
