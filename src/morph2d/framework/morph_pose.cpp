/*
 * Loads pose groups from JSON and, on each Step, moves the part opacities in the model towards the
 * one wanted part of each group. Create flattens the groups into a single list of parts and keeps
 * the size of each group beside it, so Reset and Step walk both with a running begin index. Step
 * resolves the indices first when the model has changed, then fades group by group. Linked parts
 * are written last, because they copy the opacities that the fades have just set.
 */
#include "morph2d/framework/morph_pose.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json.h"
#include "morph2d/framework/morph_model.h"

void MorphPose::PartData::Initialize(MorphModel* model) {
    ParameterIndex = model->GetParameterIndex(PartId);
    PartIndex = model->GetPartIndex(PartId);
    model->SetParameter(ParameterIndex, 1.0f, 1.0f);
}

MorphPose* MorphPose::Create(const uint8_t* bytes, uint32_t size) {
    MorphJson* json = MorphJson::Create(bytes, size);
    if (!json) return nullptr;
    MorphPose* pose = MorphNew<MorphPose>();
    Utils::Value& root = json->GetRoot();

    Utils::Value& fade = root["FadeInTime"];
    // Without this entry the member's initial default stays. A negative time also falls back to
    // the default, while zero is kept and makes DoFade switch at once.
    if (!fade.IsNull()) {
        pose->_fadeTimeSeconds = fade.ToFloat(kDefaultFadeInSeconds);
        if (pose->_fadeTimeSeconds < 0.0f) pose->_fadeTimeSeconds = kDefaultFadeInSeconds;
    }

    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    Utils::Value& groups = root["Groups"];
    const int32_t groupCount = groups.GetSize();
    for (int32_t g = 0; g < groupCount; ++g) {
        Utils::Value& group = groups[g];
        const int32_t entryCount = group.GetSize();
        for (int32_t k = 0; k < entryCount; ++k) {
            Utils::Value& item = group[k];
            PartData part;
            part.PartId = registry->GetId(item["Id"].ToRawText());
            Utils::Value& links = item["Link"];
            if (!links.IsNull()) {
                const int32_t linkCount = links.GetSize();
                for (int32_t l = 0; l < linkCount; ++l) {
                    PartData link;
                    link.PartId = registry->GetId(links[l].ToRawText());
                    part.Link.Add(link);
                }
            }
            pose->_partGroups.Add(part);
        }
        // The size is stored for an empty group too. Begin indices are running sums of these
        // sizes, so each must equal the number of parts added: sizes 2 and 3 put the second group
        // at indices 2 to 4.
        pose->_partGroupCounts.Add(entryCount);
    }
    MorphJson::Delete(json);
    return pose;
}

void MorphPose::Delete(MorphPose* pose) { MorphDelete(pose); }

void MorphPose::Reset(MorphModel* model) {
    int32_t beginIndex = 0;
    for (int32_t g = 0; g < _partGroupCounts.GetSize(); ++g) {
        const int32_t count = _partGroupCounts[g];
        for (int32_t j = beginIndex; j < beginIndex + count; ++j) {
            PartData& part = _partGroups[j];
            part.Initialize(model);
            if (part.PartIndex < 0) continue;
            // The first part of a group starts shown. Initialize has just set the parameter to 1,
            // so the others must go back to 0, or DoFade would see them as wanted too.
            const float value = j == beginIndex ? 1.0f : 0.0f;
            model->SetPartOpacity(part.PartIndex, value);
            model->SetParameter(part.ParameterIndex, value, 1.0f);
            for (int32_t l = 0; l < part.Link.GetSize(); ++l) part.Link[l].Initialize(model);
        }
        beginIndex += count;
    }
}

void MorphPose::CopyPartOpacities(MorphModel* model) {
    for (int32_t j = 0; j < _partGroups.GetSize(); ++j) {
        PartData& part = _partGroups[j];
        if (part.Link.GetSize() == 0) continue;
        const float opacity = model->GetPartOpacity(part.PartIndex);
        for (int32_t l = 0; l < part.Link.GetSize(); ++l) {
            if (part.Link[l].PartIndex < 0) continue;
            model->SetPartOpacity(part.Link[l].PartIndex, opacity);
        }
    }
}

void MorphPose::DoFade(MorphModel* model, float deltaTimeSeconds, int32_t beginIndex, int32_t partGroupCount) {
    int32_t visiblePartIndex = -1;
    float newOpacity = 1.0f;
    for (int32_t i = beginIndex; i < beginIndex + partGroupCount; ++i) {
        const PartData& part = _partGroups[i];
        if (model->GetParameterValue(part.ParameterIndex) > kEpsilon) {
            // The first part above the threshold wins; a second one ends the search.
            if (visiblePartIndex >= 0) break;
            visiblePartIndex = i;
            // With no fade time the wanted part shows at once, also when no
            // time has passed.
            if (_fadeTimeSeconds == 0.0f) {
                newOpacity = 1.0f;
            } else {
                // The fade continues from the opacity held in the model: 0.2 with a step of 0.1 s
                // and a fade time of 0.5 s gives 0.4.
                newOpacity = model->GetPartOpacity(part.PartIndex) + deltaTimeSeconds / _fadeTimeSeconds;
                if (newOpacity > 1.0f) newOpacity = 1.0f;
            }
        }
    }
    // When no parameter asks for a part, the first of the group is shown in full, without a fade.
    if (visiblePartIndex < 0) {
        visiblePartIndex = beginIndex;
        newOpacity = 1.0f;
    }

    for (int32_t i = beginIndex; i < beginIndex + partGroupCount; ++i) {
        const PartData& part = _partGroups[i];
        if (i == visiblePartIndex) {
            model->SetPartOpacity(part.PartIndex, newOpacity);
            continue;
        }
        // Above the pivot the back part falls with the front one along the
        // same line on either side, so one formula serves both.
        float a = 1.0f - newOpacity;
        const float backOpacity = (1.0f - a) * (1.0f - newOpacity);
        // At newOpacity 0.5 the line gives a = 0.5 and a product of 0.25, above 0.15, so a is
        // raised to 1 - 0.15 / 0.5 = 0.7. At newOpacity 1 the product is 0, so this division is
        // not reached.
        if (backOpacity > kBackOpacityThreshold) a = 1.0f - kBackOpacityThreshold / (1.0f - newOpacity);
        const float opacity = model->GetPartOpacity(part.PartIndex);
        // The limit can only lower a part: one that is already fainter keeps its opacity.
        model->SetPartOpacity(part.PartIndex, opacity > a ? a : opacity);
    }
}

void MorphPose::Step(MorphModel* model, float deltaTimeSeconds) {
    // The stored indices belong to one model, so they must be resolved again before DoFade uses
    // them on another.
    if (model != _lastModel) Reset(model);
    _lastModel = model;
    if (deltaTimeSeconds < 0.0f) deltaTimeSeconds = 0.0f;
    int32_t beginIndex = 0;
    for (int32_t g = 0; g < _partGroupCounts.GetSize(); ++g) {
        DoFade(model, deltaTimeSeconds, beginIndex, _partGroupCounts[g]);
        beginIndex += _partGroupCounts[g];
    }
    CopyPartOpacities(model);
}
