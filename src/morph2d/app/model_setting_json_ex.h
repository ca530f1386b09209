// The reader of a model setting file: the model's files, motion groups,
// expressions, parameter groups, hit areas and layout, plus the keys the
// application adds (per motion a jump index, an end delay, a breath weight,
// a memo and lip-sync tracks; per expression a layer and lip-sync tracks;
// per hit area an offset and a scale).
//
// Promises: missing keys give the documented defaults, never a null node; a
// file that does not parse is logged once, holds no nodes, and every reader
// then answers its "missing" default. Texts are the bytes the document
// holds and stay valid while the setting lives. Main thread only.
#pragma once

#include "morph2d/framework/morph_json_holder.h"
#include "morph2d/framework/morph_model_setting.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

class MorphId;

class ModelSettingJsonEx : public IMorphModelSetting, public MorphJsonHolder {
public:
    // The nodes looked up once at construction, in this order.
    enum FrequentNode : int32_t {
        FrequentNode_Groups = 0,
        FrequentNode_Mdl = 1,
        FrequentNode_Motions = 2,
        FrequentNode_DisplayInfo = 3,
        FrequentNode_Expressions = 4,
        FrequentNode_Textures = 5,
        FrequentNode_Physics = 6,
        FrequentNode_Pose = 7,
        FrequentNode_Layout = 8,
        FrequentNode_HitAreas = 9,
        FrequentNode_Count = 10,
    };

    ModelSettingJsonEx(const uint8_t* bytes, uint32_t size);
    ~ModelSettingJsonEx() override;

    const char* GetMdlFileName() override;
    int32_t GetTextureCount() override;
    const char* GetTextureDirectory() override;
    const char* GetTextureFileName(int32_t index) override;
    int32_t GetHitAreasCount() override;
    MorphId* GetHitAreaId(int32_t index) override;
    const char* GetHitAreaName(int32_t index) override;
    const char* GetPhysicsFileName() override;
    const char* GetPoseFileName() override;
    const char* GetDisplayInfoFileName() override;
    int32_t GetExpressionCount() override;
    const char* GetExpressionName(int32_t index) override;
    const char* GetExpressionFileName(int32_t index) override;
    int32_t GetMotionGroupCount() override;
    // Null when there are no motion groups or the index is beyond them.
    const char* GetMotionGroupName(int32_t index) override;
    int32_t GetMotionCount(const char* groupName) override;
    const char* GetMotionFileName(const char* groupName, int32_t index) override;
    const char* GetMotionSoundFileName(const char* groupName, int32_t index) override;
    // -1 when the entry has no fade time: the motion keeps its own.
    float GetMotionFadeInTime(const char* groupName, int32_t index) override;
    float GetMotionFadeOutTime(const char* groupName, int32_t index) override;
    // Empty only when the key is absent; any other value comes back as its
    // text.
    const char* GetUserDataFile() override;
    // Copies every "Layout" entry of "FileReferences" into the map (floats,
    // 0 for non-numbers); false when there is none.
    bool GetLayoutMap(mphMap<mphString, float>& outLayoutMap) override;
    int32_t GetEyeBlinkParameterCount() override;
    MorphId* GetEyeBlinkParameterId(int32_t index) override;
    int32_t GetLipSyncParameterCount() override;
    MorphId* GetLipSyncParameterId(int32_t index) override;

    bool HasEyeBlinkGroup();
    bool HasLipSyncGroup();
    // -1 when absent.
    int32_t GetMotionJumpIndex(const char* groupName, int32_t index);
    // 0 when absent.
    float GetMotionEndDelay(const char* groupName, int32_t index);
    // The lip-sync tracks of a motion or an expression; each clears its
    // vector first and returns the count. Weights that are not numbers read
    // 1, timers -1.
    int32_t GetMotionLipIds(const char* groupName, int32_t index, mphVector<MorphId*>& ids);
    int32_t GetMotionLipWeights(const char* groupName, int32_t index, mphVector<float>& weights);
    int32_t GetMotionLipTimers(const char* groupName, int32_t index, mphVector<float>& timers);
    int32_t GetExpressionLipIds(int32_t index, mphVector<MorphId*>& ids);
    int32_t GetExpressionLipWeights(int32_t index, mphVector<float>& weights);
    int32_t GetExpressionLipTimers(int32_t index, mphVector<float>& timers);

    // The keys read straight from the entries. Layer 0 when absent; breath
    // weight 1 when absent; memo empty when absent; offsets 0 and scales 1
    // when absent (present values that are not numbers read 0).
    int32_t GetExpressionPartsNo(int32_t index);
    float GetMotionBreathWeight(const char* groupName, int32_t index);
    const char* GetMotionMemo(const char* groupName, int32_t index);
    float GetHitAreaOffsetX(int32_t index);
    float GetHitAreaOffsetY(int32_t index);
    float GetHitAreaScaleX(int32_t index);
    float GetHitAreaScaleY(int32_t index);

    // A frequent node; the shared null value when the document did not
    // parse.
    Utils::Value& GetFrequentNode(FrequentNode node);

private:
    Utils::Value& MotionGroup(const char* groupName);
    Utils::Value& Motion(const char* groupName, int32_t index);
    Utils::Value& Expression(int32_t index);
    Utils::Value& HitArea(int32_t index);
    // The first group named so, or null.
    Utils::Value* FindGroup(const char* name);
    bool HasGroup(const char* name);
    int32_t GroupIdCount(const char* name);
    MorphId* GroupId(const char* name, int32_t index);
    static int32_t ReadIds(Utils::Value& list, mphVector<MorphId*>& ids);
    static int32_t ReadFloats(Utils::Value& list, float defaultValue, mphVector<float>& values);
    static const char* TextOrEmpty(Utils::Value& value);
    static float HitAreaNumber(Utils::Value& value, float absent);

    mphVector<Utils::Value*> _jsonFrequencyNodes;
    mphString _textureDirectory;
};
