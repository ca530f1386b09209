// Physics of hair and clothing: each setting of a physics file is a strand of
// particles (a pendulum chain) pushed by a weighted sum of model parameters
// and read back into other parameters as the displacement or angle of one of
// its segments. The simulation runs at the file's fixed rate and the
// parameters are written with a blend between the last two simulated states,
// so the result does not depend on the display frame rate.
//
// Promises: the tables are bounded by the file's "Meta" counts; entries of an
// unknown "Type" and parameters the model lacks are skipped; a file that
// does not parse gives no physics. Main thread only.
#pragma once

#include "morph2d/framework/morph_json_holder.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/mph_containers.h"

#include <cstdint>

class MorphId;
class MorphModel;

enum MorphPhysicsSource : int32_t {
    MorphPhysicsSource_X = 0,
    MorphPhysicsSource_Y = 1,
    MorphPhysicsSource_Angle = 2,
};

struct MorphPhysicsNormalization {
    float Minimum = 0.0f;
    float Maximum = 0.0f;
    float Default = 0.0f;
};

struct MorphPhysicsParameter {
    MorphId* Id = nullptr;
    int32_t TargetType = 0;  // always a parameter
};

struct MorphPhysicsParticle {
    Vector2 InitialPosition;
    float Mobility = 0.0f;
    float Delay = 0.0f;
    float Acceleration = 0.0f;
    float Radius = 0.0f;
    Vector2 Position;
    Vector2 LastPosition;
    Vector2 LastGravity;
    Vector2 Force;
    Vector2 Velocity;
};

struct MorphPhysicsSubRig {
    int32_t InputCount = 0;
    int32_t OutputCount = 0;
    int32_t ParticleCount = 0;
    int32_t BaseInputIndex = 0;
    int32_t BaseOutputIndex = 0;
    int32_t BaseParticleIndex = 0;
    MorphPhysicsNormalization NormalizationPosition;
    MorphPhysicsNormalization NormalizationAngle;
};

using PhysicsNormalizedParameterValueGetter = void (*)(Vector2* targetTranslation, float* targetAngle, float value,
                                                       float parameterMinimumValue, float parameterMaximumValue,
                                                       float parameterDefaultValue,
                                                       const MorphPhysicsNormalization* normalizationPosition,
                                                       const MorphPhysicsNormalization* normalizationAngle,
                                                       bool isInverted, float weight);
using PhysicsValueGetter = float (*)(Vector2 translation, const MorphPhysicsParticle* particles, int32_t particleIndex,
                                     bool isInverted, Vector2 parentGravity);
using PhysicsScaleGetter = float (*)(Vector2 translationScale, float angleScale);

struct MorphPhysicsInput {
    MorphPhysicsParameter Source;
    int32_t SourceParameterIndex = -1;
    float Weight = 0.0f;
    int16_t Type = 0;
    int16_t Reflect = 0;
    PhysicsNormalizedParameterValueGetter GetNormalizedParameterValue = nullptr;
};

struct MorphPhysicsOutput {
    MorphPhysicsParameter Destination;
    int32_t DestinationParameterIndex = -1;
    int32_t VertexIndex = 0;
    Vector2 TranslationScale;
    float AngleScale = 0.0f;
    float Weight = 0.0f;
    int32_t Type = 0;
    int16_t Reflect = 0;
    float ValueBelowMinimum = 0.0f;
    float ValueExceededMaximum = 0.0f;
    PhysicsValueGetter GetValue = nullptr;
    PhysicsScaleGetter GetScale = nullptr;
};

struct PhysicsRig {
    int32_t SubRigCount = 0;
    mphVector<MorphPhysicsSubRig> Settings;
    mphVector<MorphPhysicsInput> Inputs;
    mphVector<MorphPhysicsOutput> Outputs;
    mphVector<MorphPhysicsParticle> Particles;
    Vector2 Gravity;
    Vector2 Wind;
    float Fps = 0.0f;
};

// The reader of one physics file.
class MorphPhysicsJson : public MorphJsonHolder {
public:
    MorphPhysicsJson(const uint8_t* bytes, uint32_t size) : MorphJsonHolder(bytes, size) {}

    Vector2 GetGravity() const;
    Vector2 GetWind() const;
    int32_t GetSubRigCount() const;
    int32_t GetTotalInputCount() const;
    int32_t GetTotalOutputCount() const;
    int32_t GetVertexCount() const;
    float GetFps() const;
    MorphPhysicsNormalization GetNormalizationPosition(int32_t physicsSettingIndex) const;
    MorphPhysicsNormalization GetNormalizationAngle(int32_t physicsSettingIndex) const;
    int32_t GetInputCount(int32_t physicsSettingIndex) const;
    float GetInputWeight(int32_t physicsSettingIndex, int32_t inputIndex) const;
    bool GetInputReflect(int32_t physicsSettingIndex, int32_t inputIndex) const;
    const char* GetInputType(int32_t physicsSettingIndex, int32_t inputIndex) const;
    const char* GetInputSourceId(int32_t physicsSettingIndex, int32_t inputIndex) const;
    int32_t GetOutputCount(int32_t physicsSettingIndex) const;
    int32_t GetOutputVertexIndex(int32_t physicsSettingIndex, int32_t outputIndex) const;
    float GetOutputAngleScale(int32_t physicsSettingIndex, int32_t outputIndex) const;
    float GetOutputWeight(int32_t physicsSettingIndex, int32_t outputIndex) const;
    const char* GetOutputDestinationId(int32_t physicsSettingIndex, int32_t outputIndex) const;
    const char* GetOutputType(int32_t physicsSettingIndex, int32_t outputIndex) const;
    bool GetOutputReflect(int32_t physicsSettingIndex, int32_t outputIndex) const;
    int32_t GetParticleCount(int32_t physicsSettingIndex) const;
    float GetParticleMobility(int32_t physicsSettingIndex, int32_t vertexIndex) const;
    float GetParticleDelay(int32_t physicsSettingIndex, int32_t vertexIndex) const;
    float GetParticleAcceleration(int32_t physicsSettingIndex, int32_t vertexIndex) const;
    float GetParticleRadius(int32_t physicsSettingIndex, int32_t vertexIndex) const;
    Vector2 GetParticlePosition(int32_t physicsSettingIndex, int32_t vertexIndex) const;

private:
    Utils::Value& Setting(int32_t index) const { return Root()["PhysicsSettings"][index]; }
    Utils::Value& Input(int32_t setting, int32_t index) const { return Setting(setting)["Input"][index]; }
    Utils::Value& Output(int32_t setting, int32_t index) const { return Setting(setting)["Output"][index]; }
    Utils::Value& Vertex(int32_t setting, int32_t index) const { return Setting(setting)["Vertices"][index]; }
};

class MorphPhysics {
public:
    struct Options {
        Vector2 Gravity;
        Vector2 Wind;
    };

    static constexpr float kMaximumRemainingTime = 5.0f;
    static constexpr float kAirResistance = 5.0f;
    static constexpr float kMovementThreshold = 0.001f;
    // No call runs more fixed steps than this; a longer backlog is dropped
    // like a stall.
    static constexpr int32_t kMaximumStepsPerCall = 10000;

    // Null when the bytes do not parse.
    static MorphPhysics* Create(const uint8_t* bytes, uint32_t size);
    static void Delete(MorphPhysics* physics);

    MorphPhysics();
    virtual ~MorphPhysics();
    MorphPhysics(const MorphPhysics&) = delete;
    MorphPhysics& operator=(const MorphPhysics&) = delete;

    void Step(MorphModel* model, float deltaTimeSeconds);

    const PhysicsRig* GetRig() const { return _physicsRig; }
    const Options& GetOptions() const { return _options; }

private:
    struct PhysicsOutput {
        mphVector<float> Output;
    };

    void Parse(const uint8_t* bytes, uint32_t size);
    void Initialize();
    void Interpolate(MorphModel* model, float weight);
    // The parameter index of an input or output, resolved on first use; -1
    // while the model has no such parameter.
    static int32_t Resolve(MorphModel* model, MorphId* id, int32_t& cached);

    PhysicsRig* _physicsRig = nullptr;
    Options _options;
    mphVector<PhysicsOutput> _currentRigOutputs;
    mphVector<PhysicsOutput> _previousRigOutputs;
    float _currentRemainTime = 0.0f;
    mphVector<float> _parameterCaches;
    mphVector<float> _parameterInputCaches;
    bool _isValid = false;
};
