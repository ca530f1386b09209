/*
 * Drives a set of model parameters with sine waves that share one running clock and one target
 * weight. CreateStandard fills the curve table and picks the breath curve; SetMotionWeight and
 * StartIdleRamp only record a mode and a weight, which the next Update applies. Neither touches
 * the clock, so a mode change causes no jump in phase.
 */
#include "morph2d/app/breath_ex.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"

#include <cmath>

BreathEx* BreathEx::CreateStandard() {
    struct Curve {
        const char* id;
        float offset, peak, cycle, weight;
    };
    // Offset and peak of 0.5 make the ParamBreath wave span 0 to 1; the angles swing evenly around
    // zero.
    static constexpr Curve kCurves[] = {
        {"ParamAngleX", 0.0f, 15.0f, 6.5345f, 0.5f},     {"ParamAngleY", 0.0f, 8.0f, 3.5345f, 0.5f},
        {"ParamAngleZ", 0.0f, 10.0f, 5.5345f, 0.5f},     {"ParamBodyAngleX", 0.0f, 4.0f, 15.5345f, 0.5f},
        {"ParamBreath", 0.5f, 0.5f, 3.2345f, 0.5f},
    };
    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    mphVector<BreathParameterData> parameters;
    for (const Curve& curve : kCurves) {
        BreathParameterData data;
        data.ParameterId = registry->GetId(curve.id);
        data.Offset = curve.offset;
        data.Peak = curve.peak;
        data.Cycle = curve.cycle;
        data.Weight = curve.weight;
        parameters.Add(data);
    }
    BreathEx* breath = Create();
    breath->SetParameters(parameters);
    breath->SetBreathId(registry->GetId("ParamBreath"));
    return breath;
}

void BreathEx::Delete(BreathEx* breath) { MorphDelete(breath); }

void BreathEx::SetMotionWeight(float weight) {
    _fading = false;
    _targetWeight = weight;
    _rampSeconds = 1.0f;
    _rampElapsedSeconds = 0.0f;
}

void BreathEx::StartIdleRamp(float weight) {
    _fading = true;
    _targetWeight = weight;
    _rampSeconds = 1.0f;
    _rampElapsedSeconds = 0.0f;
}

void BreathEx::Update(float deltaTimeSeconds, MorphModel* model) {
    _currentTime += deltaTimeSeconds;
    float factor = 0.0f;
    if (_fading) {
        _rampElapsedSeconds += deltaTimeSeconds;
        // Held at the full second, the factor stays at the target weight while _fading remains
        // set. For example, 0.25 s into a ramp to 1.0 it is 0.25, and a curve weight of 0.5 then
        // yields 0.125.
        if (_rampElapsedSeconds > _rampSeconds) _rampElapsedSeconds = _rampSeconds;
        factor = _rampElapsedSeconds / _rampSeconds * _targetWeight;
    }
    // The pi of the schedule is the float 3.14159, not a closer one.
    const float phase = _currentTime * 2.0f * 3.14159f;
    for (int32_t i = 0; i < _breathParameters.GetSize(); ++i) {
        const BreathParameterData& data = _breathParameters[i];
        float weight = data.Weight * _targetWeight;
        // Ids are matched by text; if either is null, the curve runs as an ordinary one.
        if (_breathId && data.ParameterId && data.ParameterId->GetString() == _breathId->GetString()) {
            if (!_fading) continue;
            weight = factor * data.Weight;
        }
        const float wave = static_cast<float>(std::sin(static_cast<double>(phase / data.Cycle)));
        model->AddToParameter(data.ParameterId, data.Offset + data.Peak * wave, weight);
    }
}
