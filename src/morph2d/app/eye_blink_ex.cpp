/*
 * Runs blinking as a small state machine and writes one openness factor, 1 for open and 0 for
 * closed, to the model's blink parameters. CaptureOpenValues stores what each parameter holds with
 * the eyes open, and Update scales the factor by it. Update changes state at most once per call,
 * so a long frame cannot skip the closed phase.
 */
#include "morph2d/app/eye_blink_ex.h"

#include "morph2d/app/model_setting_json_ex.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_model.h"

#include "platform/crt.h"

#include <new>

EyeBlinkEx* EyeBlinkEx::Create(ModelSettingJsonEx* setting) {
    if (!setting || setting->GetEyeBlinkParameterCount() <= 0) return nullptr;
    return MorphNew<EyeBlinkEx>(setting);
}

void EyeBlinkEx::Delete(EyeBlinkEx* eyeBlink) { MorphDelete(eyeBlink); }

EyeBlinkEx::EyeBlinkEx(ModelSettingJsonEx* setting) {
    if (!setting) return;
    const int32_t count = setting->GetEyeBlinkParameterCount();
    for (int32_t i = 0; i < count; ++i) _parameterIds.Add(setting->GetEyeBlinkParameterId(i));
}

// Call this while the eyes are open: a value read in mid-blink would become the upper limit of
// later blinks.
void EyeBlinkEx::CaptureOpenValues(MorphModel* model) {
    if (_parameterIds.GetSize() == 0) {
        // Frees the block too, not only the elements.
        _openValues.~mphVector<float>();
        ::new (&_openValues) mphVector<float>();
        return;
    }
    _openValues.Resize(_parameterIds.GetSize(), 0.0f, true);
    for (int32_t i = 0; i < _parameterIds.GetSize(); ++i) {
        _openValues[i] = model->GetParameterValue(_parameterIds[i]);
    }
}

// _nextBlinkingTime can keep its old value, because BlinkState_First draws a new one on the next
// Update.
void EyeBlinkEx::Reset() {
    _blinkingState = BlinkState_First;
    _stateStartTimeSeconds = 0.0f;
    _userTimeSeconds = 0.0f;
}

float EyeBlinkEx::DetermineNextBlinkingTiming() const {
    const float r = static_cast<float>(platform::crt_rand()) / static_cast<float>(platform::CRT_RAND_MAX);
    // r runs from 0 to 1, so with an interval of 4 the blink falls due 0 to 7 seconds from now; r
    // = 0.5 gives 3.5.
    return _userTimeSeconds + r * (2.0f * _blinkingIntervalSeconds - 1.0f);
}

void EyeBlinkEx::Update(float deltaTimeSeconds, MorphModel* model) {
    // While disabled the clock stands still and the parameters are left alone, so a blink resumes
    // where it stopped.
    if (!_enabled) return;
    _userTimeSeconds += deltaTimeSeconds;
    float value = 1.0f;
    float t = 0.0f;
    switch (_blinkingState) {
    case BlinkState_Interval:
        if (_userTimeSeconds > _nextBlinkingTime) {
            _blinkingState = BlinkState_Closing;
            _stateStartTimeSeconds = _userTimeSeconds;
        }
        value = 1.0f;
        break;
    case BlinkState_Closing:
        t = (_userTimeSeconds - _stateStartTimeSeconds) / _closingSeconds;
        if (t >= 1.0f) {
            // Clamped so that a late frame yields 0 and not a negative openness.
            t = 1.0f;
            _blinkingState = BlinkState_Closed;
            _stateStartTimeSeconds = _userTimeSeconds;
        }
        value = 1.0f - t;
        break;
    case BlinkState_Closed:
        t = (_userTimeSeconds - _stateStartTimeSeconds) / _closedSeconds;
        if (t >= 1.0f) {
            _blinkingState = BlinkState_Opening;
            _stateStartTimeSeconds = _userTimeSeconds;
        }
        value = 0.0f;
        break;
    case BlinkState_Opening:
        t = (_userTimeSeconds - _stateStartTimeSeconds) / _openingSeconds;
        if (t >= 1.0f) {
            t = 1.0f;
            _blinkingState = BlinkState_Interval;
            _nextBlinkingTime = DetermineNextBlinkingTiming();
        }
        value = t;
        break;
    case BlinkState_First:
    default:
        _blinkingState = BlinkState_Interval;
        _nextBlinkingTime = DetermineNextBlinkingTiming();
        value = 1.0f;
        break;
    }
    for (int32_t i = 0; i < _parameterIds.GetSize(); ++i) {
        // A parameter without a captured value gets the bare factor. With an open value of 0.8, a
        // quarter of the way into closing gives 0.75 * 0.8 = 0.6.
        const float scaled = i < _openValues.GetSize() ? value * _openValues[i] : value;
        model->SetParameter(_parameterIds[i], scaled, 1.0f);
    }
}
