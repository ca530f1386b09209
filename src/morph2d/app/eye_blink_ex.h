// The idle eye blink: closes and reopens the eye parameters at random
// intervals, each scaled by the value it had when the last motion ended.
// The application switches it off while a motion plays and restarts it from
// its first state when the character is idle again.
//
// Promises: the gaps are drawn from the runtime generator of the calling
// thread (platform::crt_rand), so a reseeded generator repeats the schedule.
// Main thread only.
#pragma once

#include "morph2d/framework/mph_containers.h"

#include <cstdint>

class MorphId;
class MorphModel;
class ModelSettingJsonEx;

class EyeBlinkEx {
public:
    enum BlinkState : int32_t {
        BlinkState_First = 0,
        BlinkState_Interval = 1,
        BlinkState_Closing = 2,
        BlinkState_Closed = 3,
        BlinkState_Opening = 4,
    };

    // Null when the setting names no eye parameters (no "EyeBlink" group, or
    // one whose "Ids" is empty).
    static EyeBlinkEx* Create(ModelSettingJsonEx* setting);
    static void Delete(EyeBlinkEx* eyeBlink);

    // Takes the ids of the setting's eye-blink group (none without one).
    explicit EyeBlinkEx(ModelSettingJsonEx* setting);
    virtual ~EyeBlinkEx() = default;
    EyeBlinkEx(const EyeBlinkEx&) = delete;
    EyeBlinkEx& operator=(const EyeBlinkEx&) = delete;

    // Keeps the current value of every eye parameter as its open value.
    void CaptureOpenValues(MorphModel* model);
    // Back to the first state with the clock at 0.
    void Reset();
    // Advances the clock and writes the eye parameters; nothing while
    // disabled.
    void Update(float deltaTimeSeconds, MorphModel* model);

    void SetEnabled(bool enabled) { _enabled = enabled; }
    bool IsEnabled() const { return _enabled; }
    BlinkState GetState() const { return _blinkingState; }
    float GetClock() const { return _userTimeSeconds; }
    float GetNextBlinkingTime() const { return _nextBlinkingTime; }
    const mphVector<MorphId*>& GetParameterIds() const { return _parameterIds; }
    const mphVector<float>& GetOpenValues() const { return _openValues; }

    static constexpr float kBlinkingInterval = 4.0f;
    static constexpr float kClosingSeconds = 0.1f;
    static constexpr float kClosedSeconds = 0.05f;
    static constexpr float kOpeningSeconds = 0.15f;

private:
    // The next blink time: a gap drawn uniformly from 0 to 2 intervals - 1.
    float DetermineNextBlinkingTiming() const;

    BlinkState _blinkingState = BlinkState_First;
    mphVector<MorphId*> _parameterIds;
    float _nextBlinkingTime = 0.0f;
    float _stateStartTimeSeconds = 0.0f;
    float _blinkingIntervalSeconds = kBlinkingInterval;
    float _closingSeconds = kClosingSeconds;
    float _closedSeconds = kClosedSeconds;
    float _openingSeconds = kOpeningSeconds;
    float _userTimeSeconds = 0.0f;
    mphVector<float> _openValues;
    bool _enabled = true;
};
