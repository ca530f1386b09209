// The idle breath: slow sine waves added to the head, body and breath
// parameters. A motion sets the weight of the curves; on return to idle the
// breath parameter's own curve fades in over one second.
//
// Main thread only.
#pragma once

#include "morph2d/framework/mph_containers.h"

#include <cstdint>

class MorphId;
class MorphModel;

struct BreathParameterData {
    MorphId* ParameterId = nullptr;
    float Offset = 0.0f;
    float Peak = 0.0f;
    float Cycle = 0.0f;
    float Weight = 0.0f;
};

class BreathEx {
public:
    static BreathEx* Create() { return MorphNew<BreathEx>(); }
    // The five curves of a character ("ParamAngleX", "ParamAngleY",
    // "ParamAngleZ", "ParamBodyAngleX", "ParamBreath") with "ParamBreath" as
    // the breath id.
    static BreathEx* CreateStandard();
    static void Delete(BreathEx* breath);

    BreathEx() = default;
    virtual ~BreathEx() = default;
    BreathEx(const BreathEx&) = delete;
    BreathEx& operator=(const BreathEx&) = delete;

    void SetParameters(const mphVector<BreathParameterData>& parameters) { _breathParameters = parameters; }
    const mphVector<BreathParameterData>& GetParameters() const { return _breathParameters; }
    void SetBreathId(MorphId* id) { _breathId = id; }
    MorphId* GetBreathId() const { return _breathId; }

    // A motion starts: every curve but the breath id's runs at its weight.
    void SetMotionWeight(float weight);
    // Back to idle: the breath id's curve fades in to the weight over one
    // second, the others keep running at it.
    void StartIdleRamp(float weight);

    // Adds the curves' values at the advanced clock.
    void Update(float deltaTimeSeconds, MorphModel* model);

    bool IsFading() const { return _fading; }
    float GetTargetWeight() const { return _targetWeight; }
    float GetClock() const { return _currentTime; }

private:
    mphVector<BreathParameterData> _breathParameters;
    float _currentTime = 0.0f;
    MorphId* _breathId = nullptr;
    bool _fading = false;
    float _targetWeight = 1.0f;
    float _rampSeconds = 0.0f;
    float _rampElapsedSeconds = 0.0f;
};
