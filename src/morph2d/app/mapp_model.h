// The system's character model: a user model built from a model setting
// file, with its motions in named groups played under the system's idle and
// sequence rules (jump index, end delay, ordered or random idle),
// expressions stacked in numbered layers, eye blink, breath, look-at from
// its drag point and lip sync in timed windows; drawn into an offscreen
// frame and put on the screen by the view's sprite, placed by pivot, scale,
// rotation and position in screen pixels.
//
// Play modes of PlayMotionByName: 1 plays the group once as the sequence
// group and returns to idle; 2 makes it the idle group played in order; 3
// the idle group played at random; any other value the idle group starting
// at motion 0 and continuing at random.
//
// Promises: a model is neither updated nor drawn until a motion group was
// started; a released model is not drawn. Expression layers ("PartsNo") lie
// in 0..64; any other value is logged and taken as layer 0. A lip-sync
// window whose start timer is missing never opens. Objects and blocks come
// from the Framework allocator. Main thread only.
#pragma once

#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/morph_user_model.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ModelSettingJsonEx;

class MAppModel : public MorphUserModel {
public:
    // The highest expression layer a setting may name.
    static constexpr int32_t kMaxExpressionLayer = 64;

    MAppModel();
    ~MAppModel() override;

    // Models live in blocks of the Framework allocator.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    bool LoadAssets(const char* path, int32_t mipLevels);
    void SetupModel(ModelSettingJsonEx* setting);
    void SetupTextures();
    int32_t LoadMotionGroup(const char* group);
    MorphMotionQueueEntryHandle PlayMotion(const char* group, int32_t index, int32_t priority);
    MorphMotionQueueEntryHandle PlayRandomMotion(const char* group, int32_t priority);
    MorphMotionQueueEntryHandle PlayMotionByName(const char* group, int32_t mode);
    // The "Memo" of the group's first entry; with no group, that of the
    // sequence group, else of the idle group, else empty.
    const char* GetMotionMemo(const char* group);
    void SetExpression(const char* name);
    void ApplyExpression(const char* name, int32_t layer);
    void Update();
    bool CloneModel(MAppModel* target);
    virtual bool HitTest(const char* areaName, float x, float y);
    void OnMotionEvent(const mphString& eventValue) override;

    void ComputeDrawMatrix(float* out);
    void Draw();
    bool GetHitAreaRect(const char* areaName, float* left, float* top, float* right, float* bottom);

    // Placement (screen pixels, radians) and the whole-model alpha.
    void SetPivot(float x, float y) { _pivotX = x, _pivotY = y; }
    void SetPosition(float x, float y) { _positionX = x, _positionY = y; }
    void SetScale(float x, float y) { _scaleX = x, _scaleY = y; }
    void SetRotation(float radians) { _rotation = radians; }
    void SetAlpha(float alpha) { _alpha = alpha; }
    float GetPivotX() const { return _pivotX; }
    float GetPivotY() const { return _pivotY; }
    float GetPositionX() const { return _positionX; }
    float GetPositionY() const { return _positionY; }
    float GetScaleX() const { return _scaleX; }
    float GetScaleY() const { return _scaleY; }
    float GetRotation() const { return _rotation; }
    float GetAlpha() const { return _alpha; }

    // The model's own multiplier of the registry's step (the script's
    // speed command for a named model).
    void SetSpeed(double speed) { _speed = speed; }
    double GetSpeed() const { return _speed; }
    // The scene's switch for the voice level (the script's lip-sync
    // command); this model does not read it.
    void SetVoiceLipSync(bool value) { _voiceLipSync = value; }
    bool GetVoiceLipSync() const { return _voiceLipSync; }
    void SetLookWeight(float weight) { _lookWeight = weight; }
    float GetLookWeight() const { return _lookWeight; }

    void SetReleasing(bool value) { _releasing = value; }
    bool IsReleasing() const { return _releasing; }

    ModelSettingJsonEx* GetSetting() const { return _setting; }
    const char* GetFileName() const { return _fileName.c_str(); }
    const char* GetHomeFolder() const { return _homeFolder.GetText(); }
    MorphOffscreenFrame_D3D9& GetOffscreenFrame() { return _offscreenFrame; }
    const mphVector<uint64_t>& GetBoundTextureIds() const { return _boundTextureIds; }
    float GetModelClock() const { return _modelClock; }
    float GetMotionClock() const { return _motionClock; }
    const std::string& GetIdleGroup() const { return _idleGroup; }
    const std::string& GetSequenceGroup() const { return _sequenceGroup; }
    const std::string& GetLastGroup() const { return _lastGroup; }
    int32_t GetPlayMode() const { return _playMode; }
    int32_t GetLastIndex() const { return _lastIndex; }
    int32_t GetLastPriority() const { return _lastPriority; }
    float GetEndDelayDeadline() const { return _endDelayDeadline; }
    int32_t GetLayerCount() const { return static_cast<int32_t>(_layerExpressionNames.size()); }
    const std::string& GetLayerExpressionName(int32_t layer) const { return _layerExpressionNames[layer]; }
    MorphMotionManager* GetLayerManager(int32_t layer) {
        return layer < _layerManagers.GetSize() ? _layerManagers[layer] : nullptr;
    }
    int32_t GetExpressionLayer(const char* name);
    AMorphMotion* FindMotion(const char* group, int32_t index);
    const mphVector<MorphId*>& GetLipSyncIds() const { return _lipSyncIds; }
    const mphVector<float>& GetLipTimers() const { return _lipTimers; }

protected:
    // The file's bytes through ReadModelFile (null and size 0 when missing).
    uint8_t* ReadFile(const char* relative, uint32_t* size);
    mphString FilePath(const char* relative) const;
    void ReleaseMotions();
    void ReleaseExpressions();
    // projection × view × draw matrix, as the draw hands it to the renderer.
    void ComputeProjection(const float* drawMatrix, float* out);

    ModelSettingJsonEx* _setting = nullptr;
    mphString _homeFolder;
    float _modelClock = 0.0f;
    mphVector<MorphId*> _eyeBlinkIds;
    mphVector<MorphId*> _lipSyncIds;
    mphMap<mphString, AMorphMotion*> _motions;
    mphMap<mphString, AMorphMotion*> _expressions;
    MorphId* _idParamAngleX = nullptr;
    MorphId* _idParamAngleY = nullptr;
    MorphId* _idParamAngleZ = nullptr;
    MorphId* _idParamBodyAngleX = nullptr;
    MorphId* _idParamBreath = nullptr;
    MorphId* _idParamEyeBallX = nullptr;
    MorphId* _idParamEyeBallY = nullptr;
    mphVector<uint64_t> _boundTextureIds;
    bool _releasing = false;
    MorphOffscreenFrame_D3D9 _offscreenFrame;
    std::string _fileName;
    int32_t _textureMipLevels = 1;
    float _alpha = 1.0f;
    std::string _idleGroup, _sequenceGroup, _lastGroup;
    int32_t _playMode = 2;
    int32_t _lastIndex = 0;
    float _endDelayDeadline = 0.0f;
    int32_t _lastPriority = 0;
    bool _idleStarted = false;
    float _motionClock = 0.0f;
    double _speed = 1.0;
    std::vector<std::string> _layerExpressionNames;
    int32_t _lastExpressionLayer = 0;
    mphMap<mphString, int32_t> _expressionLayers;
    mphVector<MorphMotionManager*> _layerManagers;
    float _lookWeight = 1.0f;
    float _breathWeight = 1.0f;
    bool _voiceLipSync = true;
    mphVector<float> _lipWeights;
    mphVector<float> _lipTimers;
    float _pivotX = 0.0f, _pivotY = 0.0f;
    float _positionX = 0.0f, _positionY = 0.0f;
    float _scaleX = 1.0f, _scaleY = 1.0f;
    float _rotation = 0.0f;
};
