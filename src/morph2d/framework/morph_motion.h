// The keyframe motion: one motion file read into tables of curves, segments,
// points and user events, whose curve values are written into the model on
// every update, blended by the queue entry's fade weight. Curves drive
// model-level values (eye blink, lip sync, the model opacity), parameters and
// part opacities, in that order in the file.
//
// Promises: the tables are sized by the file's "Meta" counts and nothing
// beyond them is stored; an unknown segment code ends its curve; a file that
// does not parse gives no motion. Main thread only.
#pragma once

#include "morph2d/framework/morph_json_holder.h"
#include "morph2d/framework/morph_motion_queue.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

class MorphId;
class MorphModel;

enum MorphMotionCurveTarget : int32_t {
    MorphMotionCurveTarget_Model = 0,
    MorphMotionCurveTarget_Parameter = 1,
    MorphMotionCurveTarget_PartOpacity = 2,
};

enum MorphMotionSegmentType : int32_t {
    MorphMotionSegmentType_Linear = 0,
    MorphMotionSegmentType_Bezier = 1,
    MorphMotionSegmentType_Stepped = 2,
    MorphMotionSegmentType_InverseStepped = 3,
};

struct MorphMotionPoint {
    float Time = 0.0f;
    float Value = 0.0f;
};

// Evaluates a segment from its first point at a time.
using MorphMotionSegmentEvaluationFunction = float (*)(const MorphMotionPoint* points, float time);

struct MorphMotionSegment {
    MorphMotionSegmentEvaluationFunction Evaluate = nullptr;
    int32_t BasePointIndex = 0;
    int32_t SegmentType = 0;
};

struct MorphMotionCurve {
    int32_t Type = 0;
    MorphId* Id = nullptr;
    int32_t SegmentCount = 0;
    int32_t BaseSegmentIndex = 0;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
};

struct MorphMotionEvent {
    float FireTime = 0.0f;
    mphString Value;
};

struct MorphMotionData {
    float Duration = 0.0f;
    int16_t Loop = 0;
    int16_t CurveCount = 0;
    int32_t EventCount = 0;
    float Fps = 0.0f;
    mphVector<MorphMotionCurve> Curves;
    mphVector<MorphMotionSegment> Segments;
    mphVector<MorphMotionPoint> Points;
    mphVector<MorphMotionEvent> Events;
};

// The reader of one motion file.
class MorphMotionJson : public MorphJsonHolder {
public:
    MorphMotionJson(const uint8_t* bytes, uint32_t size) : MorphJsonHolder(bytes, size) {}

    float GetMotionDuration() const;
    bool IsMotionLoop() const;
    bool GetEvaluationOptionFlag(int32_t option) const;
    int32_t GetMotionCurveCount() const;
    float GetMotionFps() const;
    int32_t GetMotionTotalSegmentCount() const;
    int32_t GetMotionTotalPointCount() const;
    bool IsExistMotionFadeInTime() const;
    bool IsExistMotionFadeOutTime() const;
    float GetMotionFadeInTime() const;
    float GetMotionFadeOutTime() const;
    const char* GetMotionCurveTarget(int32_t curveIndex) const;
    const char* GetMotionCurveId(int32_t curveIndex) const;
    bool IsExistMotionCurveFadeInTime(int32_t curveIndex) const;
    bool IsExistMotionCurveFadeOutTime(int32_t curveIndex) const;
    float GetMotionCurveFadeInTime(int32_t curveIndex) const;
    float GetMotionCurveFadeOutTime(int32_t curveIndex) const;
    int32_t GetMotionCurveSegmentCount(int32_t curveIndex) const;
    float GetMotionCurveSegment(int32_t curveIndex, int32_t segmentIndex) const;
    int32_t GetEventCount() const;
    int32_t GetEventArraySize() const;
    float GetEventTime(int32_t userDataIndex) const;
    const char* GetEventValue(int32_t userDataIndex) const;

private:
    Utils::Value& Meta() const { return Root()["Meta"]; }
    Utils::Value& Curve(int32_t index) const { return Root()["Curves"][index]; }
    Utils::Value& Event(int32_t index) const { return Root()["UserData"][index]; }
};

class MorphMotion : public AMorphMotion {
public:
    // At most this many eye-blink and lip-sync parameters take part.
    static constexpr int32_t kMaxTargetSize = 64;

    // Null when the bytes do not parse.
    static MorphMotion* Create(const uint8_t* bytes, uint32_t size, FinishedCallback onFinished = nullptr);

    MorphMotion() = default;
    ~MorphMotion() override;

    float GetDuration() override;
    float GetLoopDuration() override;
    const mphVector<const mphString*>& GetFiredEvents(float beforeCheckTimeSeconds, float motionTimeSeconds) override;
    bool HasModelOpacity() override;
    int32_t GetModelOpacityIndex() override;
    MorphId* GetModelOpacityId(int32_t index) override;
    float GetModelOpacityValue() override { return _modelOpacity; }
    void ApplyToModel(MorphModel* model, float userTimeSeconds, float fadeWeight,
                      MorphMotionQueueEntry* entry) override;

    void SetIsLoop(bool loop) { _isLoop = loop; }
    bool IsLoop() const { return _isLoop; }
    void SetIsLoopFadeIn(bool loopFadeIn) { _isLoopFadeIn = loopFadeIn; }
    bool IsLoopFadeIn() const { return _isLoopFadeIn; }
    void SetBlinkAndLipIds(const mphVector<MorphId*>& eyeBlinkParameterIds,
                           const mphVector<MorphId*>& lipSyncParameterIds);
    float GetLastWeight() const { return _lastWeight; }
    const MorphMotionData* GetData() const { return _motionData; }

    // The value of a curve at a time (relative to the motion's start).
    static float EvaluateCurve(const MorphMotionData* data, int32_t index, float time);

private:
    bool Parse(const uint8_t* bytes, uint32_t size);

    float _sourceFrameRate = 30.0f;
    float _loopDurationSeconds = -1.0f;
    bool _isLoop = false;
    bool _isLoopFadeIn = true;
    float _lastWeight = 0.0f;
    MorphMotionData* _motionData = nullptr;
    mphVector<MorphId*> _eyeBlinkParameterIds;
    mphVector<MorphId*> _lipSyncParameterIds;
    MorphId* _modelCurveIdEyeBlink = nullptr;
    MorphId* _modelCurveIdLipSync = nullptr;
    MorphId* _modelCurveIdOpacity = nullptr;
    float _modelOpacity = 1.0f;
};
