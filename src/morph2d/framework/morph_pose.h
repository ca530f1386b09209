// Pose groups: the parts of a group are alternatives of which exactly one is
// shown. The wanted part is the one whose parameter of the same id is above
// a small threshold; a change is cross-faded so that the two parts'
// transparencies multiply to at most a fixed limit, and linked parts copy
// their part's opacity.
//
// Promises: a file that does not parse gives no pose; the opacities live in
// the model, the pose keeps only the last model it saw. Main thread only.
#pragma once

#include "morph2d/framework/mph_containers.h"

#include <cstdint>

class MorphId;
class MorphModel;

class MorphPose {
public:
    struct PartData {
        PartData() = default;
        PartData(const PartData& other) = default;
        PartData& operator=(const PartData& other) = default;
        virtual ~PartData() = default;

        // Resolves the indices for the model and sets the part's parameter to 1.
        void Initialize(MorphModel* model);

        MorphId* PartId = nullptr;
        int32_t ParameterIndex = 0;
        int32_t PartIndex = 0;
        mphVector<PartData> Link;
    };

    static constexpr float kEpsilon = 0.001f;
    static constexpr float kPhi = 0.5f;
    static constexpr float kBackOpacityThreshold = 0.15f;
    static constexpr float kDefaultFadeInSeconds = 0.5f;

    // Null when the bytes do not parse.
    static MorphPose* Create(const uint8_t* bytes, uint32_t size);
    static void Delete(MorphPose* pose);

    MorphPose() = default;
    virtual ~MorphPose() = default;
    MorphPose(const MorphPose&) = delete;
    MorphPose& operator=(const MorphPose&) = delete;

    void Step(MorphModel* model, float deltaTimeSeconds);

    float GetFadeTime() const { return _fadeTimeSeconds; }
    int32_t GetGroupCount() const { return _partGroupCounts.GetSize(); }

private:
    void Reset(MorphModel* model);
    void CopyPartOpacities(MorphModel* model);
    void DoFade(MorphModel* model, float deltaTimeSeconds, int32_t beginIndex, int32_t partGroupCount);

    mphVector<PartData> _partGroups;
    mphVector<int32_t> _partGroupCounts;
    float _fadeTimeSeconds = kDefaultFadeInSeconds;
    MorphModel* _lastModel = nullptr;
};
