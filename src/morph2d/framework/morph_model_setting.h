// What a model setting file tells about one model: its files, its parameter
// groups, hit areas and layout. Texts stay valid while the setting lives.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

class MorphId;

// A pure interface: users depend on these questions and not on how the answers are stored. Indices
// count from 0 up to the matching count.
class IMorphModelSetting {
public:
    IMorphModelSetting() = default;
    // Virtual, so an implementation can be deleted through a pointer to this interface.
    virtual ~IMorphModelSetting() = default;
    IMorphModelSetting(const IMorphModelSetting&) = delete;
    IMorphModelSetting& operator=(const IMorphModelSetting&) = delete;

    virtual const char* GetMdlFileName() = 0;
    virtual int32_t GetTextureCount() = 0;
    virtual const char* GetTextureDirectory() = 0;
    virtual const char* GetTextureFileName(int32_t index) = 0;
    virtual int32_t GetHitAreasCount() = 0;
    virtual MorphId* GetHitAreaId(int32_t index) = 0;
    virtual const char* GetHitAreaName(int32_t index) = 0;
    virtual const char* GetPhysicsFileName() = 0;
    virtual const char* GetPoseFileName() = 0;
    virtual const char* GetDisplayInfoFileName() = 0;
    virtual int32_t GetExpressionCount() = 0;
    virtual const char* GetExpressionName(int32_t index) = 0;
    virtual const char* GetExpressionFileName(int32_t index) = 0;
    virtual int32_t GetMotionGroupCount() = 0;
    virtual const char* GetMotionGroupName(int32_t index) = 0;
    // Motions are addressed in two steps: a group name, which GetMotionGroupName supplies, and
    // then an index inside that group. The index starts again at 0 for each group.
    virtual int32_t GetMotionCount(const char* groupName) = 0;
    virtual const char* GetMotionFileName(const char* groupName, int32_t index) = 0;
    virtual const char* GetMotionSoundFileName(const char* groupName, int32_t index) = 0;
    virtual float GetMotionFadeInTime(const char* groupName, int32_t index) = 0;
    virtual float GetMotionFadeOutTime(const char* groupName, int32_t index) = 0;
    virtual const char* GetUserDataFile() = 0;
    // Fills the caller's map, which has the type MorphModelMatrix::ApplyLayout takes.
    virtual bool GetLayoutMap(mphMap<mphString, float>& outLayoutMap) = 0;
    // The eye blink and lip sync ids collected from here are of the kind
    // MorphMotion::SetBlinkAndLipIds expects, one list for each.
    virtual int32_t GetEyeBlinkParameterCount() = 0;
    virtual MorphId* GetEyeBlinkParameterId(int32_t index) = 0;
    virtual int32_t GetLipSyncParameterCount() = 0;
    virtual MorphId* GetLipSyncParameterId(int32_t index) = 0;
};
