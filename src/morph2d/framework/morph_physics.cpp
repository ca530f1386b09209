/*
 * Turns a physics file into flat tables of inputs, outputs and particles, then simulates the
 * strands in fixed time steps and writes the results to the model's parameters. Create parses the
 * bytes and lays the strands out at rest; after that each Step call adds its time to a backlog and
 * runs as many whole steps as fit. A step moves from blended parameters through the inputs to a
 * strand's root, down its particles, and out through the output functions. Interpolate then blends
 * the last two steps' outputs into the model, so the raw output values are kept between calls.
 */
#include "morph2d/framework/morph_physics.h"

#include "morph2d/core/mph_core.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"

#include <cmath>
#include <cstring>

// ---- reader ----

Vector2 MorphPhysicsJson::GetGravity() const {
    Utils::Value& gravity = Root()["Meta"]["EffectiveForces"]["Gravity"];
    return {gravity["X"].ToFloat(), gravity["Y"].ToFloat()};
}
Vector2 MorphPhysicsJson::GetWind() const {
    Utils::Value& wind = Root()["Meta"]["EffectiveForces"]["Wind"];
    return {wind["X"].ToFloat(), wind["Y"].ToFloat()};
}
// The "Meta" totals size the shared tables, while the per-setting getters below count the entries
// really present. The two can disagree, so Parse reconciles them.
int32_t MorphPhysicsJson::GetSubRigCount() const { return Root()["Meta"]["PhysicsSettingCount"].ToInt(); }
int32_t MorphPhysicsJson::GetTotalInputCount() const { return Root()["Meta"]["TotalInputCount"].ToInt(); }
int32_t MorphPhysicsJson::GetTotalOutputCount() const { return Root()["Meta"]["TotalOutputCount"].ToInt(); }
int32_t MorphPhysicsJson::GetVertexCount() const { return Root()["Meta"]["VertexCount"].ToInt(); }
float MorphPhysicsJson::GetFps() const { return Root()["Meta"]["Fps"].ToFloat(); }

namespace {

MorphPhysicsNormalization read_normalization(Utils::Value& range) {
    MorphPhysicsNormalization n;
    n.Minimum = range["Minimum"].ToFloat();
    n.Maximum = range["Maximum"].ToFloat();
    n.Default = range["Default"].ToFloat();
    return n;
}

}  // namespace

MorphPhysicsNormalization MorphPhysicsJson::GetNormalizationPosition(int32_t s) const {
    return read_normalization(Setting(s)["Normalization"]["Position"]);
}
MorphPhysicsNormalization MorphPhysicsJson::GetNormalizationAngle(int32_t s) const {
    return read_normalization(Setting(s)["Normalization"]["Angle"]);
}
int32_t MorphPhysicsJson::GetInputCount(int32_t s) const { return Setting(s)["Input"].GetSize(); }
float MorphPhysicsJson::GetInputWeight(int32_t s, int32_t i) const { return Input(s, i)["Weight"].ToFloat(); }
bool MorphPhysicsJson::GetInputReflect(int32_t s, int32_t i) const { return Input(s, i)["Reflect"].ToBoolean(); }
const char* MorphPhysicsJson::GetInputType(int32_t s, int32_t i) const { return Input(s, i)["Type"].ToRawText(); }
const char* MorphPhysicsJson::GetInputSourceId(int32_t s, int32_t i) const {
    return Input(s, i)["Source"]["Id"].ToRawText();
}
int32_t MorphPhysicsJson::GetOutputCount(int32_t s) const { return Setting(s)["Output"].GetSize(); }
int32_t MorphPhysicsJson::GetOutputVertexIndex(int32_t s, int32_t i) const {
    return Output(s, i)["VertexIndex"].ToInt();
}
float MorphPhysicsJson::GetOutputAngleScale(int32_t s, int32_t i) const { return Output(s, i)["Scale"].ToFloat(); }
float MorphPhysicsJson::GetOutputWeight(int32_t s, int32_t i) const { return Output(s, i)["Weight"].ToFloat(); }
const char* MorphPhysicsJson::GetOutputDestinationId(int32_t s, int32_t i) const {
    return Output(s, i)["Destination"]["Id"].ToRawText();
}
const char* MorphPhysicsJson::GetOutputType(int32_t s, int32_t i) const { return Output(s, i)["Type"].ToRawText(); }
bool MorphPhysicsJson::GetOutputReflect(int32_t s, int32_t i) const { return Output(s, i)["Reflect"].ToBoolean(); }
int32_t MorphPhysicsJson::GetParticleCount(int32_t s) const { return Setting(s)["Vertices"].GetSize(); }
float MorphPhysicsJson::GetParticleMobility(int32_t s, int32_t i) const { return Vertex(s, i)["Mobility"].ToFloat(); }
float MorphPhysicsJson::GetParticleDelay(int32_t s, int32_t i) const { return Vertex(s, i)["Delay"].ToFloat(); }
float MorphPhysicsJson::GetParticleAcceleration(int32_t s, int32_t i) const {
    return Vertex(s, i)["Acceleration"].ToFloat();
}
float MorphPhysicsJson::GetParticleRadius(int32_t s, int32_t i) const { return Vertex(s, i)["Radius"].ToFloat(); }
Vector2 MorphPhysicsJson::GetParticlePosition(int32_t s, int32_t i) const {
    Utils::Value& position = Vertex(s, i)["Position"];
    return {position["X"].ToFloat(), position["Y"].ToFloat()};
}

// ---- input, output and scale functions ----

namespace {

// Maps a parameter's range onto a normalization range in two halves that meet at the middle of the
// parameter range, which becomes the normalization default. With a range of -30 to 30 and a
// normalization of -10, 0, 10, the value 15 gives 0 + 15 * 10 / 30 = 5. The result is negated
// unless `isInverted` is set, so an ordinary input returns -5.
float normalize_parameter_value(float value, float parameterMinimum, float parameterMaximum,
                                const MorphPhysicsNormalization& normalization, bool isInverted) {
    // Either range may be given with its ends swapped; both are put in order before use.
    const float lo = parameterMinimum < parameterMaximum ? parameterMinimum : parameterMaximum;
    const float hi = parameterMinimum < parameterMaximum ? parameterMaximum : parameterMinimum;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    const float middle = lo + std::fabs(hi - lo) / 2.0f;
    const float d = value - middle;

    const float nmin = normalization.Minimum < normalization.Maximum ? normalization.Minimum : normalization.Maximum;
    const float nmax = normalization.Minimum < normalization.Maximum ? normalization.Maximum : normalization.Minimum;
    const float ndef = normalization.Default;
    float n;
    if (d > 0.0f) {
        const float range = hi - middle;
        n = range == 0.0f ? 0.0f : ndef + d * (nmax - ndef) / range;
    } else if (d < 0.0f) {
        // Both `d` and `range` are negative here, so their quotient is positive: -15 over -30
        // takes half of the way from the default to `nmin`.
        const float range = lo - middle;
        n = range == 0.0f ? 0.0f : ndef + d * (nmin - ndef) / range;
    } else {
        // A parameter whose minimum equals its maximum lands here, because clamping leaves no
        // distance from the middle. So does a NaN value, which fails both comparisons.
        n = ndef;
    }
    return isInverted ? n : -n;
}

// The three input functions share one signature so that Parse can store whichever fits as a
// pointer. Each adds to its target instead of setting it, so a setting's inputs sum up; the weight
// arrives as a fraction, already divided by 100 in Step.
void InputTranslationX(Vector2* translation, float*, float value, float minimum, float maximum, float,
                       const MorphPhysicsNormalization* position, const MorphPhysicsNormalization*, bool isInverted,
                       float weight) {
    translation->X += normalize_parameter_value(value, minimum, maximum, *position, isInverted) * weight;
}

void InputTranslationY(Vector2* translation, float*, float value, float minimum, float maximum, float,
                       const MorphPhysicsNormalization* position, const MorphPhysicsNormalization*, bool isInverted,
                       float weight) {
    translation->Y += normalize_parameter_value(value, minimum, maximum, *position, isInverted) * weight;
}

// Works in degrees, using the angle normalization; Step and UpdateParticles convert the sum to
// radians.
void InputAngle(Vector2*, float* angle, float value, float minimum, float maximum, float,
                const MorphPhysicsNormalization*, const MorphPhysicsNormalization* normalizationAngle, bool isInverted,
                float weight) {
    *angle += normalize_parameter_value(value, minimum, maximum, *normalizationAngle, isInverted) * weight;
}

// The translation passed to the output functions is the vector from the previous particle to the
// chosen one, so this reads a segment's horizontal extent and not a position in the model.
float OutputTranslationX(Vector2 translation, const MorphPhysicsParticle*, int32_t, bool isInverted, Vector2) {
    return isInverted ? -translation.X : translation.X;
}

float OutputTranslationY(Vector2 translation, const MorphPhysicsParticle*, int32_t, bool isInverted, Vector2) {
    return isInverted ? -translation.Y : translation.Y;
}

// Measures how far a segment bends away from the one before it. The first segment has none before
// it, so it is compared with the negated gravity: (0, -1) becomes (0, 1), the direction in which
// Initialize lays the strand out.
float OutputAngle(Vector2 translation, const MorphPhysicsParticle* particles, int32_t particleIndex, bool isInverted,
                  Vector2 parentGravity) {
    Vector2 parent;
    if (particleIndex >= 2) {
        parent = particles[particleIndex - 1].Position - particles[particleIndex - 2].Position;
    } else {
        parent = parentGravity * -1.0f;
    }
    const float value = MorphMath::AngleBetweenDirections(parent, translation);
    return isInverted ? -value : value;
}

float OutputScaleTranslationX(Vector2 translationScale, float) { return translationScale.X; }
float OutputScaleTranslationY(Vector2 translationScale, float) { return translationScale.Y; }
// The factor is the output's "Scale" from the file.
float OutputScaleAngle(Vector2, float angleScale) { return angleScale; }

// Rotates with the y formula taking the already rotated x, which the rigs
// are tuned for.
Vector2 rotate(Vector2 v, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    // The order of these two assignments matters: (0, 1) turned by 90 degrees gives X = -1 first,
    // and Y then uses that -1 and becomes -1 too. Saving the old X would change the motion of
    // every rig.
    v.X = c * v.X - s * v.Y;
    v.Y = s * v.X + c * v.Y;
    return v;
}

// The unit vector of v; a zero-length v keeps the fallback direction.
Vector2 direction_of(Vector2 v, Vector2 fallback) {
    const float length = std::sqrt(v.X * v.X + v.Y * v.Y);
    // Dividing by a zero or overflowed length would put NaN or zero into a particle position, and
    // each later step builds on that position.
    if (length == 0.0f || !std::isfinite(length)) return fallback;
    return {v.X / length, v.Y / length};
}

// Moves one strand by one step, from the root down. Each particle is placed relative to a
// predecessor that has already moved in this pass, so a root movement reaches the tip within a
// single step. The count must be at least 1, because the root is written without a check.
void UpdateParticles(MorphPhysicsParticle* strand, int32_t count, Vector2 translation, float angle, Vector2 wind,
                     float threshold, float step, float airResistance) {
    strand[0].Position = translation;
    // The summed input angle tilts gravity itself, so an angle input makes the strand swing
    // towards a new direction of rest.
    Vector2 gravity = MorphMath::AngleToDirection(MorphMath::DegToRad(angle));
    gravity = direction_of(gravity, gravity);

    for (int32_t i = 1; i < count; ++i) {
        MorphPhysicsParticle& p = strand[i];
        const MorphPhysicsParticle& q = strand[i - 1];
        p.Force = gravity * p.Acceleration + wind;
        // Saved before the position changes, because the velocity below is computed from the
        // difference.
        p.LastPosition = p.Position;
        // The delay is expressed relative to 30 steps a second: a value of 0.8 stays 0.8 at a step
        // of 1/30 and becomes 0.4 at 1/60.
        const float delay = p.Delay * step * 30.0f;

        // The segment follows only part of gravity's turn since the last step. With an air
        // resistance of 5, a turn of 0.5 radians rotates it by 0.1.
        const float r = MorphMath::AngleBetweenDirections(p.LastGravity, gravity) / airResistance;
        const Vector2 direction = rotate(p.Position - q.Position, r);

        p.Position = q.Position + direction;
        // Advances by velocity times time plus force times time squared, which may stretch or
        // shorten the segment until the length is restored below.
        p.Position = p.Position + p.Velocity * delay + p.Force * delay * delay;
        // A particle that lands on its predecessor keeps the direction it had.
        const Vector2 unit = direction_of(p.Position - q.Position, direction_of(direction, gravity));
        // Puts the particle back at exactly `Radius` from its predecessor: with a radius of 10 and
        // an offset of (3, 4), the unit vector (0.6, 0.8) gives an offset of (6, 8).
        p.Position = q.Position + unit * p.Radius;

        // Tiny sideways offsets are snapped to zero so that a settling strand comes to rest. This
        // happens before the velocity is taken, so the snap is part of the measured movement.
        if (std::fabs(p.Position.X) < threshold) p.Position.X = 0.0f;
        // With a zero delay the old velocity stays, since dividing by it is not possible.
        if (delay != 0.0f) {
            Vector2 velocity = p.Position - p.LastPosition;
            velocity /= delay;
            velocity *= p.Mobility;
            p.Velocity = velocity;
        }
        p.Force = Vector2();
        // Kept per particle so that the next step can measure how far gravity has turned.
        p.LastGravity = gravity;
    }
}

// Scales a raw output, limits it to the parameter's range and mixes it into the value already
// there. With a maximum of 30, a scaled value of 45 is recorded as the overshoot and becomes 30;
// at a weight of 60 a parameter holding 10 then ends at 10 * 0.4 + 30 * 0.6 = 22. Step applies it
// to the cached parameters, Interpolate to the model's own.
void UpdateOutputParameterValue(float* parameterValue, float minimum, float maximum, float translation,
                                MorphPhysicsOutput& output) {
    float value = translation * output.GetScale(output.TranslationScale, output.AngleScale);
    if (value < minimum) {
        if (value < output.ValueBelowMinimum) output.ValueBelowMinimum = value;
        value = minimum;
    } else if (value > maximum) {
        if (value > output.ValueExceededMaximum) output.ValueExceededMaximum = value;
        value = maximum;
    }
    const float weight = output.Weight / 100.0f;
    // A weight of 100 percent or more replaces the old value outright, so weights above 100 do not
    // extrapolate.
    if (weight >= 1.0f) {
        *parameterValue = value;
    } else {
        *parameterValue = *parameterValue * (1.0f - weight) + value * weight;
    }
}

}  // namespace

// ---- the physics ----

MorphPhysics::MorphPhysics() {
    // Step and Initialize take gravity and wind from these options; the forces read from the file
    // are stored in the rig.
    _options.Gravity = Vector2(0.0f, -1.0f);
    _options.Wind = Vector2(0.0f, 0.0f);
}

// The rig belongs to this object. Parse allocates it before it knows whether the file is valid, so
// the failure path in Create frees it here as well.
MorphPhysics::~MorphPhysics() { MorphDelete(_physicsRig); }

MorphPhysics* MorphPhysics::Create(const uint8_t* bytes, uint32_t size) {
    MorphPhysics* physics = MorphNew<MorphPhysics>();
    physics->Parse(bytes, size);
    if (!physics->_isValid) {
        MorphDelete(physics);
        return nullptr;
    }
    physics->_physicsRig->Gravity.Y = 0.0f;
    return physics;
}

void MorphPhysics::Delete(MorphPhysics* physics) { MorphDelete(physics); }

void MorphPhysics::Parse(const uint8_t* bytes, uint32_t size) {
    _physicsRig = MorphNew<PhysicsRig>();
    MorphPhysicsJson json(bytes, size);
    _isValid = json.IsValid();
    if (!_isValid) return;
    PhysicsRig& rig = *_physicsRig;

    rig.Gravity = json.GetGravity();
    rig.Wind = json.GetWind();
    // No table needs more entries than the file has bytes, whatever its
    // counts claim.
    const auto limit = [size](int32_t count) {
        // For a 4000-byte file, a claimed count of two billion becomes 4000 and a negative one
        // becomes 0, which bounds the allocations below.
        if (count < 0) return 0;
        return static_cast<uint32_t>(count) > size ? static_cast<int32_t>(size) : count;
    };
    rig.SubRigCount = limit(json.GetSubRigCount());
    rig.Fps = json.GetFps();

    rig.Settings.Resize(rig.SubRigCount, MorphPhysicsSubRig(), true);
    rig.Inputs.Resize(limit(json.GetTotalInputCount()), MorphPhysicsInput(), true);
    rig.Outputs.Resize(limit(json.GetTotalOutputCount()), MorphPhysicsOutput(), true);
    rig.Particles.Resize(limit(json.GetVertexCount()), MorphPhysicsParticle(), true);
    _currentRigOutputs.Clear();
    _previousRigOutputs.Clear();

    // A setting takes only as many entries as the tables have room left.
    const auto room = [](int32_t wanted, int32_t total, int32_t tableSize) {
        // With a table of 5 entries and 4 already taken, a setting that wants 3 gets 1. The
        // running total grows only by what was granted, so the space left does not go negative.
        const int32_t left = tableSize - total;
        return wanted < left ? wanted : left;
    };

    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    // These running indices pack all settings into the shared tables. If the first setting has 2
    // inputs and the second has 3, their base indices are 0 and 2.
    int32_t inputIndex = 0, outputIndex = 0, particleIndex = 0;
    for (int32_t i = 0; i < rig.Settings.GetSize(); ++i) {
        MorphPhysicsSubRig& setting = rig.Settings[i];
        setting.NormalizationPosition = json.GetNormalizationPosition(i);
        setting.NormalizationAngle = json.GetNormalizationAngle(i);

        setting.InputCount = room(json.GetInputCount(i), inputIndex, rig.Inputs.GetSize());
        setting.BaseInputIndex = inputIndex;
        for (int32_t j = 0; j < setting.InputCount; ++j) {
            MorphPhysicsInput& input = rig.Inputs[inputIndex + j];
            // No model is at hand during parsing, so the index is left at -1 and Step looks it up
            // from the id.
            input.SourceParameterIndex = -1;
            input.Weight = json.GetInputWeight(i, j);
            input.Reflect = json.GetInputReflect(i, j) ? 1 : 0;
            const char* type = json.GetInputType(i, j);
            // A type that matches none of the three leaves the function pointer null, and Step
            // passes over the input on that sign. The entry still takes its place in the table, so
            // the indices stay aligned with the file.
            if (std::strcmp(type, "X") == 0) {
                input.Type = MorphPhysicsSource_X;
                input.GetNormalizedParameterValue = InputTranslationX;
            } else if (std::strcmp(type, "Y") == 0) {
                input.Type = MorphPhysicsSource_Y;
                input.GetNormalizedParameterValue = InputTranslationY;
            } else if (std::strcmp(type, "Angle") == 0) {
                input.Type = MorphPhysicsSource_Angle;
                input.GetNormalizedParameterValue = InputAngle;
            }
            input.Source.TargetType = 0;
            input.Source.Id = registry->GetId(json.GetInputSourceId(i, j));
        }
        inputIndex += setting.InputCount;

        setting.OutputCount = room(json.GetOutputCount(i), outputIndex, rig.Outputs.GetSize());
        setting.BaseOutputIndex = outputIndex;
        // Both state lists run parallel to the settings, with one float per granted output. Step
        // and Interpolate index them by setting and by output position within it, so these sizes
        // must match `OutputCount`. Zeros are what the first blend starts from.
        PhysicsOutput zeros;
        zeros.Output.Resize(setting.OutputCount, 0.0f, true);
        _currentRigOutputs.Add(zeros);
        _previousRigOutputs.Add(zeros);
        for (int32_t j = 0; j < setting.OutputCount; ++j) {
            MorphPhysicsOutput& output = rig.Outputs[outputIndex + j];
            output.DestinationParameterIndex = -1;
            output.VertexIndex = json.GetOutputVertexIndex(i, j);
            output.AngleScale = json.GetOutputAngleScale(i, j);
            output.Weight = json.GetOutputWeight(i, j);
            output.Destination.TargetType = 0;
            output.Destination.Id = registry->GetId(json.GetOutputDestinationId(i, j));
            const char* type = json.GetOutputType(i, j);
            // `GetValue` and `GetScale` are set as a pair: Step tests the first and Interpolate
            // the second, and both must skip the same outputs.
            if (std::strcmp(type, "X") == 0) {
                output.Type = MorphPhysicsSource_X;
                output.GetValue = OutputTranslationX;
                output.GetScale = OutputScaleTranslationX;
            } else if (std::strcmp(type, "Y") == 0) {
                output.Type = MorphPhysicsSource_Y;
                output.GetValue = OutputTranslationY;
                output.GetScale = OutputScaleTranslationY;
            } else if (std::strcmp(type, "Angle") == 0) {
                output.Type = MorphPhysicsSource_Angle;
                output.GetValue = OutputAngle;
                output.GetScale = OutputScaleAngle;
            }
            output.Reflect = json.GetOutputReflect(i, j) ? 1 : 0;
        }
        outputIndex += setting.OutputCount;

        setting.ParticleCount = room(json.GetParticleCount(i), particleIndex, rig.Particles.GetSize());
        setting.BaseParticleIndex = particleIndex;
        for (int32_t j = 0; j < setting.ParticleCount; ++j) {
            MorphPhysicsParticle& particle = rig.Particles[particleIndex + j];
            particle.Mobility = json.GetParticleMobility(i, j);
            particle.Delay = json.GetParticleDelay(i, j);
            particle.Acceleration = json.GetParticleAcceleration(i, j);
            particle.Radius = json.GetParticleRadius(i, j);
            // Initialize replaces this for every particle but the first, and UpdateParticles
            // places the first at the strand's root.
            particle.Position = json.GetParticlePosition(i, j);
        }
        particleIndex += setting.ParticleCount;
    }
    // Has to come last, since the layout needs each strand's base index, count and radii.
    Initialize();
}

void MorphPhysics::Initialize() {
    PhysicsRig& rig = *_physicsRig;
    for (int32_t s = 0; s < rig.Settings.GetSize(); ++s) {
        const MorphPhysicsSubRig& setting = rig.Settings[s];
        // An empty strand may have a base index equal to the table size, so its first element must
        // not be addressed.
        if (setting.ParticleCount <= 0) continue;
        MorphPhysicsParticle* strand = &rig.Particles[setting.BaseParticleIndex];
        strand[0].InitialPosition = Vector2(0.0f, 0.0f);
        strand[0].LastPosition = strand[0].InitialPosition;
        strand[0].LastGravity = Vector2(0.0f, -_options.Gravity.Y);
        strand[0].Velocity = Vector2(0.0f, 0.0f);
        strand[0].Force = Vector2(0.0f, 0.0f);
        for (int32_t i = 1; i < setting.ParticleCount; ++i) {
            // The strand is laid out in a straight line with each radius added to the previous
            // position: radii of 0, 10 and 8 put the particles at Y = 0, 10 and 18.
            strand[i].InitialPosition = strand[i - 1].InitialPosition + Vector2(0.0f, strand[i].Radius);
            strand[i].Position = strand[i].InitialPosition;
            strand[i].LastPosition = strand[i].InitialPosition;
            // Gives the first step a direction to measure gravity's turn from; the default gravity
            // of (0, -1) makes it (0, 1).
            strand[i].LastGravity = Vector2(0.0f, -_options.Gravity.Y);
            strand[i].Velocity = Vector2(0.0f, 0.0f);
            strand[i].Force = Vector2(0.0f, 0.0f);
        }
    }
}

int32_t MorphPhysics::Resolve(MorphModel* model, MorphId* id, int32_t& cached) {
    // The result is stored in the input or output itself, so later calls no longer consult the
    // model. An instance must therefore stay with models that order their parameters alike. An id
    // that is not found remains -1 and is looked up again on the next step.
    if (cached == -1) {
        // An id the model lacks gets a stand-by index beyond the Core's
        // arrays: it stays unresolved.
        const int32_t index = model->GetParameterIndex(id);
        if (index >= 0 && index < model->GetParameterCount()) cached = index;
    }
    return cached;
}

void MorphPhysics::Step(MorphModel* model, float deltaTimeSeconds) {
    // Written as a negation so that NaN is turned away along with zero and negative times; the
    // parameters are then left untouched.
    if (!(deltaTimeSeconds > 0.0f)) return;
    PhysicsRig& rig = *_physicsRig;

    _currentRemainTime += deltaTimeSeconds;
    // A long stall is forgotten, not caught up: a backlog of 4.9 seconds plus a frame of 0.2
    // exceeds 5 and restarts at 0. No step runs then, but Interpolate still writes the stored
    // outputs.
    if (_currentRemainTime > kMaximumRemainingTime) _currentRemainTime = 0.0f;

    mphModel* core = model->GetCoreModel();
    float* parameterValues = mphGetParameterValues(core);
    const float* parameterMaximums = mphGetParameterMaximumValues(core);
    const float* parameterMinimums = mphGetParameterMinimumValues(core);
    const float* parameterDefaults = mphGetParameterDefaultValues(core);
    const int32_t parameterCount = model->GetParameterCount();

    if (_parameterCaches.GetSize() < parameterCount) _parameterCaches.Resize(parameterCount, 0.0f, true);
    // Seeded from the model's current values, so the first steps do not blend inputs up from zero.
    // The seeding repeats if the parameter count grows.
    if (_parameterInputCaches.GetSize() < parameterCount) {
        _parameterInputCaches.Resize(parameterCount, 0.0f, true);
        for (int32_t j = 0; j < parameterCount; ++j) _parameterInputCaches[j] = parameterValues[j];
    }

    // A file rate of 60 gives steps of 1/60 second. Without a positive rate the frame time itself
    // is the step length, so a frame normally runs one step.
    float physicsDeltaTime = rig.Fps > 0.0f ? 1.0f / rig.Fps : deltaTimeSeconds;
    // An extreme rate can make the reciprocal zero or infinite. A zero step would never use up the
    // backlog, and an infinite one would never let a step run.
    if (!(physicsDeltaTime > 0.0f) || !std::isfinite(physicsDeltaTime)) physicsDeltaTime = deltaTimeSeconds;
    int32_t steps = 0;
    while (_currentRemainTime >= physicsDeltaTime) {
        // At a rate of 1,000,000 a frame of 0.02 seconds would need about 20000 steps; the loop
        // stops after 10000 and discards the rest.
        if (++steps > kMaximumStepsPerCall) {
            _currentRemainTime = 0.0f;
            break;
        }
        // The old results move aside before any setting is simulated, so the two lists hold
        // consecutive states when the loop ends.
        for (int32_t s = 0; s < rig.Settings.GetSize(); ++s) {
            mphVector<float>& current = _currentRigOutputs[s].Output;
            mphVector<float>& previous = _previousRigOutputs[s].Output;
            for (int32_t j = 0; j < current.GetSize(); ++j) previous[j] = current[j];
        }

        // Spreads the change of an input evenly over the backlog. With 0.05 seconds left, a step
        // of 0.02 and an input going from 0 to 10, the weight 0.4 gives 4; with 0.03 left, the
        // weight 2/3 gives 8. The loop condition keeps the divisor at least one step long, so the
        // weight stays at or below 1.
        const float inputWeight = physicsDeltaTime / _currentRemainTime;
        for (int32_t j = 0; j < parameterCount; ++j) {
            _parameterCaches[j] = _parameterInputCaches[j] * (1.0f - inputWeight) + parameterValues[j] * inputWeight;
            // Copied before the strands run, because they write their outputs into
            // `_parameterCaches`. The next step's input blend thus starts from values without
            // those outputs.
            _parameterInputCaches[j] = _parameterCaches[j];
        }

        for (int32_t s = 0; s < rig.Settings.GetSize(); ++s) {
            MorphPhysicsSubRig& setting = rig.Settings[s];
            Vector2 totalTranslation;
            float totalAngle = 0.0f;

            for (int32_t i = 0; i < setting.InputCount; ++i) {
                MorphPhysicsInput& input = rig.Inputs[setting.BaseInputIndex + i];
                if (!input.GetNormalizedParameterValue) continue;
                const int32_t index = Resolve(model, input.Source.Id, input.SourceParameterIndex);
                if (index < 0) continue;
                input.GetNormalizedParameterValue(&totalTranslation, &totalAngle, _parameterCaches[index],
                                                  parameterMinimums[index], parameterMaximums[index],
                                                  parameterDefaults[index], &setting.NormalizationPosition,
                                                  &setting.NormalizationAngle, input.Reflect != 0,
                                                  input.Weight / 100.0f);
            }

            // Expresses the root's movement in the frame tilted by the summed angle, so it must
            // wait until all inputs have been added.
            totalTranslation = rotate(totalTranslation, MorphMath::DegToRad(-totalAngle));

            // UpdateParticles writes the root unconditionally, so a setting without particles
            // stops here, outputs included.
            if (setting.ParticleCount <= 0) continue;
            MorphPhysicsParticle* strand = &rig.Particles[setting.BaseParticleIndex];
            // The snap threshold grows with the position range: a normalization maximum of 10
            // gives 0.001 * 10 = 0.01.
            UpdateParticles(strand, setting.ParticleCount, totalTranslation, totalAngle, _options.Wind,
                            kMovementThreshold * setting.NormalizationPosition.Maximum, physicsDeltaTime,
                            kAirResistance);

            for (int32_t i = 0; i < setting.OutputCount; ++i) {
                MorphPhysicsOutput& output = rig.Outputs[setting.BaseOutputIndex + i];
                // An output outside the strand stays unresolved, so that the
                // interpolation never writes it either.
                const int32_t vertex = output.VertexIndex;
                if (!output.GetValue || vertex < 1 || vertex >= setting.ParticleCount) continue;
                const int32_t index = Resolve(model, output.Destination.Id, output.DestinationParameterIndex);
                if (index < 0) continue;
                // The displacement of the segment that ends at this vertex, which is why vertex 0
                // cannot serve as an output.
                const Vector2 translation = strand[vertex].Position - strand[vertex - 1].Position;
                const float value =
                    output.GetValue(translation, strand, vertex, output.Reflect != 0, _options.Gravity);
                // Stored unscaled and unclamped, because Interpolate blends the raw values and
                // applies scale, limits and weight afterwards.
                _currentRigOutputs[s].Output[i] = value;
                // Writing into the cache lets settings later in the list use this result as an
                // input within the same step, so the order of settings matters.
                UpdateOutputParameterValue(&_parameterCaches[index], parameterMinimums[index],
                                           parameterMaximums[index], value, output);
            }
        }
        _currentRemainTime -= physicsDeltaTime;
    }

    // The loop leaves less than one step in the backlog, so the weight is at least 0 and below 1:
    // 0.005 seconds left of a 0.02 step gives 0.25. This runs even when no step fitted into the
    // frame, which keeps the motion smooth at high display rates.
    Interpolate(model, _currentRemainTime / physicsDeltaTime);
}

// Writes to the model a state between the last two simulated ones, which places the shown motion
// up to one step behind the simulation.
void MorphPhysics::Interpolate(MorphModel* model, float weight) {
    PhysicsRig& rig = *_physicsRig;
    mphModel* core = model->GetCoreModel();
    float* parameterValues = mphGetParameterValues(core);
    const float* parameterMaximums = mphGetParameterMaximumValues(core);
    const float* parameterMinimums = mphGetParameterMinimumValues(core);
    const int32_t parameterCount = model->GetParameterCount();

    for (int32_t s = 0; s < rig.Settings.GetSize(); ++s) {
        const MorphPhysicsSubRig& setting = rig.Settings[s];
        for (int32_t i = 0; i < setting.OutputCount; ++i) {
            MorphPhysicsOutput& output = rig.Outputs[setting.BaseOutputIndex + i];
            // Reads the cached index without looking it up: -1 means that Step has not resolved
            // this output, so there is no simulated value to write. The upper bound covers an
            // index cached from a model with more parameters.
            const int32_t index = output.DestinationParameterIndex;
            if (index < 0 || index >= parameterCount || !output.GetScale) continue;
            // With a previous output of 0.2, a current one of 0.4 and a weight of 0.25, the value
            // is 0.15 + 0.1 = 0.25.
            const float value = _previousRigOutputs[s].Output[i] * (1.0f - weight) +
                                _currentRigOutputs[s].Output[i] * weight;
            UpdateOutputParameterValue(&parameterValues[index], parameterMinimums[index], parameterMaximums[index],
                                       value, output);
        }
    }
}
