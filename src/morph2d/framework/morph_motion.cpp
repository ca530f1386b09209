/*
 * Loads a motion file into flat tables of curves, segments, points and events, and plays it onto a
 * model. Create calls Parse, which bounds each count, sizes the tables once and gives every
 * segment its evaluation function. ApplyToModel turns the user time into a position in the motion,
 * evaluates the curves there through EvaluateCurve and blends the results into the model. It walks
 * the curves once in the order model, parameter, part opacity, so the file must list them grouped
 * that way. Start, fade and end times live in the queue entry, not in the motion.
 */
#include "morph2d/framework/morph_motion.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_model.h"

#include <cmath>
#include <cstring>

// ---- reader ----

float MorphMotionJson::GetMotionDuration() const { return Meta()["Duration"].ToFloat(); }
bool MorphMotionJson::IsMotionLoop() const { return Meta()["Loop"].ToBoolean(); }
// Option 0 is the only one known; any other number gives false.
bool MorphMotionJson::GetEvaluationOptionFlag(int32_t option) const {
    return option == 0 ? Meta()["AreBeziersRestricted"].ToBoolean() : false;
}
int32_t MorphMotionJson::GetMotionCurveCount() const { return Meta()["CurveCount"].ToInt(); }
float MorphMotionJson::GetMotionFps() const { return Meta()["Fps"].ToFloat(); }
int32_t MorphMotionJson::GetMotionTotalSegmentCount() const { return Meta()["TotalSegmentCount"].ToInt(); }
int32_t MorphMotionJson::GetMotionTotalPointCount() const { return Meta()["TotalPointCount"].ToInt(); }
// Absent and zero differ: Parse gives a missing fade time a default of one second, while a zero
// means no fade.
bool MorphMotionJson::IsExistMotionFadeInTime() const { return !IsMissing(Meta()["FadeInTime"]); }
bool MorphMotionJson::IsExistMotionFadeOutTime() const { return !IsMissing(Meta()["FadeOutTime"]); }
float MorphMotionJson::GetMotionFadeInTime() const { return Meta()["FadeInTime"].ToFloat(); }
float MorphMotionJson::GetMotionFadeOutTime() const { return Meta()["FadeOutTime"].ToFloat(); }
const char* MorphMotionJson::GetMotionCurveTarget(int32_t curveIndex) const {
    return Curve(curveIndex)["Target"].ToRawText();
}
const char* MorphMotionJson::GetMotionCurveId(int32_t curveIndex) const { return Curve(curveIndex)["Id"].ToRawText(); }
bool MorphMotionJson::IsExistMotionCurveFadeInTime(int32_t curveIndex) const {
    return !IsMissing(Curve(curveIndex)["FadeInTime"]);
}
bool MorphMotionJson::IsExistMotionCurveFadeOutTime(int32_t curveIndex) const {
    return !IsMissing(Curve(curveIndex)["FadeOutTime"]);
}
float MorphMotionJson::GetMotionCurveFadeInTime(int32_t curveIndex) const {
    return Curve(curveIndex)["FadeInTime"].ToFloat();
}
float MorphMotionJson::GetMotionCurveFadeOutTime(int32_t curveIndex) const {
    return Curve(curveIndex)["FadeOutTime"].ToFloat();
}
// Counts the numbers in the flat array, not the segments: a start point followed by one linear
// segment counts as 5.
int32_t MorphMotionJson::GetMotionCurveSegmentCount(int32_t curveIndex) const {
    return Curve(curveIndex)["Segments"].GetSize();
}
float MorphMotionJson::GetMotionCurveSegment(int32_t curveIndex, int32_t segmentIndex) const {
    return Curve(curveIndex)["Segments"][segmentIndex].ToFloat();
}
// What the file claims; GetEventArraySize tells what it holds, and Parse takes the smaller.
int32_t MorphMotionJson::GetEventCount() const { return Meta()["UserDataCount"].ToInt(); }
int32_t MorphMotionJson::GetEventArraySize() const { return Root()["UserData"].GetSize(); }
float MorphMotionJson::GetEventTime(int32_t userDataIndex) const { return Event(userDataIndex)["Time"].ToFloat(); }
const char* MorphMotionJson::GetEventValue(int32_t userDataIndex) const {
    return Event(userDataIndex)["Value"].ToRawText();
}

// ---- segment evaluation ----

namespace {

// A segment whose end lies at its start has no length: it is at its end.
float segment_t(float time, float start, float end) {
    // Also keeps the division below from dividing by zero.
    if (end == start) return 1.0f;
    const float t = (time - start) / (end - start);
    // A time before the segment holds its start value. No upper bound is needed, because
    // EvaluateCurve picks a segment that ends after the time, which keeps t below 1.
    return t < 0.0f ? 0.0f : t;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Repeated interpolation between neighbours: four values give three, then two, then one. Values 0,
// 0, 1, 1 at t 0.5 give 0, 0.5, 1, then 0.25 and 0.75, then 0.5.
float bezier_value(const MorphMotionPoint* p, float t) {
    const float a = lerp(p[0].Value, p[1].Value, t);
    const float b = lerp(p[1].Value, p[2].Value, t);
    const float c = lerp(p[2].Value, p[3].Value, t);
    const float d = lerp(a, b, t);
    const float e = lerp(b, c, t);
    return lerp(d, e, t);
}

float EvaluateLinear(const MorphMotionPoint* points, float time) {
    const float t = segment_t(time, points[0].Time, points[1].Time);
    return points[0].Value + (points[1].Value - points[0].Value) * t;
}

// Takes t as the plain share of the time passed, which is exact only when the two handles sit at
// one and two thirds of the segment's time.
float EvaluateBezier(const MorphMotionPoint* points, float time) {
    return bezier_value(points, segment_t(time, points[0].Time, points[3].Time));
}

// Handles may lie at uneven times here, so the t at which the curve's time equals the wanted time
// is solved for first, and the value is then read at that t.
float EvaluateBezierSolved(const MorphMotionPoint* points, float time) {
    const float x0 = points[0].Time, x1 = points[1].Time, x2 = points[2].Time, x3 = points[3].Time;
    // The Bezier formula for time, sorted by powers of t and set to zero. Times 0, 1, 2, 3 give a
    // = 0, b = 0, c = 3 and d = -time, so t is time / 3.
    const float a = x3 - 3.0f * x2 + 3.0f * x1 - x0;
    const float b = 3.0f * x2 - 6.0f * x1 + 3.0f * x0;
    const float c = 3.0f * x1 - 3.0f * x0;
    const float d = x0 - time;
    return bezier_value(points, MorphMath::SolveCubicForBezier(a, b, c, d));
}

// Holds the start value for the whole segment; the inverse form below takes the end value from the
// beginning.
float EvaluateStepped(const MorphMotionPoint* points, float) { return points[0].Value; }
float EvaluateInverseStepped(const MorphMotionPoint* points, float) { return points[1].Value; }

// The eased factor of a fade measured over the given time.
float ease_over(float elapsed, float fadeSeconds) { return MorphMath::EaseSine(elapsed / fadeSeconds); }

// Looks at the first limit ids only, so that the position can serve as a bit number in a 64-bit
// mask. The position is written only on a match.
bool contains_first(const mphVector<MorphId*>& ids, int32_t limit, MorphId* id, int32_t& position) {
    for (int32_t i = 0; i < ids.GetSize() && i < limit; ++i) {
        if (ids[i] == id) {
            position = i;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- the motion ----

MorphMotion* MorphMotion::Create(const uint8_t* bytes, uint32_t size, FinishedCallback onFinished) {
    MorphMotion* motion = MorphNew<MorphMotion>();
    // Parse has already allocated the data by the time it can fail; the motion's destructor frees
    // it.
    if (!motion->Parse(bytes, size)) {
        MorphDelete(motion);
        return nullptr;
    }
    motion->_sourceFrameRate = motion->_motionData->Fps;
    motion->_loopDurationSeconds = motion->_motionData->Duration;
    motion->_onFinished = onFinished;
    return motion;
}

MorphMotion::~MorphMotion() { MorphDelete(_motionData); }

// Sizes all tables from the bounded counts first and then fills them. Segments refer to points by
// index, and one pair of running totals serves all curves, so each curve's segments lie next to
// each other.
bool MorphMotion::Parse(const uint8_t* bytes, uint32_t size) {
    _motionData = MorphNew<MorphMotionData>();
    MorphMotionJson json(bytes, size);
    if (!json.IsValid()) return false;
    MorphMotionData& data = *_motionData;

    data.Duration = json.GetMotionDuration();
    data.Loop = json.IsMotionLoop() ? 1 : 0;
    // No table needs more entries than the file has bytes, whatever its
    // counts claim; the curve count is kept in 16 bits.
    const auto limit = [size](int32_t count) {
        // A negative count becomes 0, and a claim of 1000000 in a file of 500 bytes becomes 500.
        // This keeps a false count from asking for huge tables.
        if (count < 0) return 0;
        return static_cast<uint32_t>(count) > size ? static_cast<int32_t>(size) : count;
    };
    const int32_t curveCount = limit(json.GetMotionCurveCount());
    data.CurveCount = static_cast<int16_t>(curveCount > 32767 ? 32767 : curveCount);
    data.Fps = json.GetMotionFps();
    // Events the file counts but does not hold would fire as error texts.
    data.EventCount = limit(json.GetEventCount());
    if (data.EventCount > json.GetEventArraySize()) data.EventCount = json.GetEventArraySize();
    const bool areBeziersRestricted = json.GetEvaluationOptionFlag(0);

    // A missing or negative time falls back to one second; zero is kept and switches the fade off.
    _fadeInSeconds = json.IsExistMotionFadeInTime() && json.GetMotionFadeInTime() >= 0.0f
                         ? json.GetMotionFadeInTime()
                         : 1.0f;
    _fadeOutSeconds = json.IsExistMotionFadeOutTime() && json.GetMotionFadeOutTime() >= 0.0f
                          ? json.GetMotionFadeOutTime()
                          : 1.0f;

    const int32_t segmentCount = limit(json.GetMotionTotalSegmentCount());
    const int32_t pointCount = limit(json.GetMotionTotalPointCount());
    data.Curves.Resize(data.CurveCount, MorphMotionCurve(), true);
    data.Segments.Resize(segmentCount, MorphMotionSegment(), true);
    data.Points.Resize(pointCount, MorphMotionPoint(), true);
    data.Events.Resize(data.EventCount, MorphMotionEvent(), true);

    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    int32_t totalPointCount = 0;
    int32_t totalSegmentCount = 0;
    for (int32_t curveIndex = 0; curveIndex < data.CurveCount; ++curveIndex) {
        MorphMotionCurve& curve = data.Curves[curveIndex];
        const char* target = json.GetMotionCurveTarget(curveIndex);
        if (std::strcmp(target, "Model") == 0) {
            curve.Type = MorphMotionCurveTarget_Model;
        } else if (std::strcmp(target, "Parameter") == 0) {
            curve.Type = MorphMotionCurveTarget_Parameter;
        } else if (std::strcmp(target, "PartOpacity") == 0) {
            curve.Type = MorphMotionCurveTarget_PartOpacity;
        } else {
            // The curve keeps its default type and loading goes on.
            MORPH_LOG_WARNING(
                "Warning : Unable to get segment type from Curve! The number of \"CurveCount\" may be incorrect!\n");
        }
        curve.Id = registry->GetId(json.GetMotionCurveId(curveIndex));
        // The curve's segments start here; with SegmentCount this marks its range in the shared
        // table.
        curve.BaseSegmentIndex = totalSegmentCount;
        // -1 means the curve has no fade of its own, which ApplyToModel tests with a comparison
        // below zero.
        curve.FadeInTime =
            json.IsExistMotionCurveFadeInTime(curveIndex) ? json.GetMotionCurveFadeInTime(curveIndex) : -1.0f;
        curve.FadeOutTime =
            json.IsExistMotionCurveFadeOutTime(curveIndex) ? json.GetMotionCurveFadeOutTime(curveIndex) : -1.0f;

        // Decoding stops at a segment that is unknown, cut short in the file,
        // or would not fit the tables the "Meta" counts sized.
        const int32_t numbers = json.GetMotionCurveSegmentCount(curveIndex);
        // The array opens with the time and value of the start point. Each segment then adds a
        // type code and its new points, two numbers each: 3 numbers in all, or 7 for a Bezier.
        for (int32_t position = 0; position < numbers;) {
            int32_t basePointIndex;
            if (position == 0) {
                if (numbers < 2 || totalPointCount >= pointCount) break;
                data.Points[totalPointCount].Time = json.GetMotionCurveSegment(curveIndex, 0);
                data.Points[totalPointCount].Value = json.GetMotionCurveSegment(curveIndex, 1);
                basePointIndex = totalPointCount;
                ++totalPointCount;
                position = 2;
                if (position >= numbers) break;
            } else {
                // A segment starts at the last point of the one before it, so neighbours share
                // that point and only new points are stored.
                basePointIndex = totalPointCount - 1;
            }

            const float code = json.GetMotionCurveSegment(curveIndex, position);
            // The range is tested before the cast, since converting a float that does not fit an
            // int is undefined in C++. A NaN fails the comparison and becomes -1 too.
            const int32_t segmentType = code >= 0.0f && code < 4.0f ? static_cast<int32_t>(code) : -1;
            MorphMotionSegmentEvaluationFunction evaluate = nullptr;
            int32_t newPoints = 1;
            switch (segmentType) {
                case MorphMotionSegmentType_Linear: evaluate = EvaluateLinear; break;
                case MorphMotionSegmentType_Bezier:
                    // The choice is made once at load time, so playback just calls the stored
                    // function.
                    evaluate = areBeziersRestricted ? EvaluateBezier : EvaluateBezierSolved;
                    newPoints = 3;
                    break;
                case MorphMotionSegmentType_Stepped: evaluate = EvaluateStepped; break;
                case MorphMotionSegmentType_InverseStepped: evaluate = EvaluateInverseStepped; break;
                default: break;
            }
            if (!evaluate) break;
            // A Bezier at position 2 needs the code and six numbers, so the array must hold at
            // least 9.
            if (position + 1 + 2 * newPoints > numbers) break;
            // Tested before anything is written, so a segment is stored whole or not at all. The
            // curve keeps the segments decoded so far.
            if (totalSegmentCount >= segmentCount || totalPointCount + newPoints > pointCount) break;

            MorphMotionSegment& segment = data.Segments[totalSegmentCount];
            segment.Evaluate = evaluate;
            segment.BasePointIndex = basePointIndex;
            segment.SegmentType = segmentType;
            for (int32_t k = 0; k < newPoints; ++k) {
                data.Points[totalPointCount].Time = json.GetMotionCurveSegment(curveIndex, position + 1 + 2 * k);
                data.Points[totalPointCount].Value = json.GetMotionCurveSegment(curveIndex, position + 2 + 2 * k);
                ++totalPointCount;
            }
            position += 1 + 2 * newPoints;
            // Raised only after the points are in place, so evaluation sees complete segments
            // only.
            ++curve.SegmentCount;
            ++totalSegmentCount;
        }
    }

    for (int32_t i = 0; i < data.EventCount; ++i) {
        data.Events[i].FireTime = json.GetEventTime(i);
        data.Events[i].Value = json.GetEventValue(i);
    }
    return true;
}

// Finds the first segment that ends after the given time and evaluates it. Past the last segment
// the curve holds its final point's value.
float MorphMotion::EvaluateCurve(const MorphMotionData* data, int32_t index, float time) {
    const MorphMotionCurve& curve = data->Curves[index];
    int32_t target = -1;
    int32_t lastPointIndex = 0;
    const int32_t end = curve.BaseSegmentIndex + curve.SegmentCount;
    for (int32_t i = curve.BaseSegmentIndex; i < end; ++i) {
        const MorphMotionSegment& segment = data->Segments[i];
        // The end point lies three places after the base for a Bezier, which has two handles
        // between, and one place after it for the other types.
        lastPointIndex = segment.BasePointIndex + (segment.SegmentType == MorphMotionSegmentType_Bezier ? 3 : 1);
        // Strictly later: at exactly the end of a segment the next one takes over, at its start.
        if (data->Points[lastPointIndex].Time > time) {
            target = i;
            break;
        }
    }
    if (target == -1) return data->Points.GetSize() > 0 ? data->Points[lastPointIndex].Value : 0.0f;
    const MorphMotionSegment& segment = data->Segments[target];
    return segment.Evaluate(&data->Points[segment.BasePointIndex], time);
}

// A looping motion has no end, reported as -1; GetLoopDuration gives the length of one round in
// both cases.
float MorphMotion::GetDuration() { return _isLoop ? -1.0f : _loopDurationSeconds; }
float MorphMotion::GetLoopDuration() { return _loopDurationSeconds; }

// Order matters: ApplyToModel uses a list position as a bit number and ignores ids from
// kMaxTargetSize on.
void MorphMotion::SetBlinkAndLipIds(const mphVector<MorphId*>& eyeBlinkParameterIds,
                                    const mphVector<MorphId*>& lipSyncParameterIds) {
    _eyeBlinkParameterIds = eyeBlinkParameterIds;
    _lipSyncParameterIds = lipSyncParameterIds;
}

// Model curves come first because their eye blink and lip sync values feed the parameter curves
// after them. Parameters that these values target but no curve touched follow, then part
// opacities. The index c runs on from pass to pass, so a curve out of group order ends the passes
// early.
void MorphMotion::ApplyToModel(MorphModel* model, float userTimeSeconds, float fadeWeight,
                               MorphMotionQueueEntry* entry) {
    // Looked up on the first call and kept, so the loop below compares pointers.
    if (!_modelCurveIdEyeBlink) {
        MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
        _modelCurveIdEyeBlink = registry->GetId("EyeBlink");
        _modelCurveIdLipSync = registry->GetId("LipSync");
        _modelCurveIdOpacity = registry->GetId("Opacity");
    }
    const MorphMotionData& data = *_motionData;

    // An entry that starts in the future is played from time 0.
    float timeOffset = userTimeSeconds - entry->GetStartTime();
    if (timeOffset < 0.0f) timeOffset = 0.0f;

    if (_eyeBlinkParameterIds.GetSize() > kMaxTargetSize) {
        MORPH_LOG_DEBUG("too many eye blink targets : %d\n", _eyeBlinkParameterIds.GetSize());
    }
    if (_lipSyncParameterIds.GetSize() > kMaxTargetSize) {
        MORPH_LOG_DEBUG("too many lip sync targets : %d\n", _lipSyncParameterIds.GetSize());
    }

    // These two factors serve only curves with one fade time of their own that leave the other
    // unset. A negative end time means no end is set, so there is no fade out.
    const float fadeIn =
        _fadeInSeconds <= 0.0f ? 1.0f : ease_over(userTimeSeconds - entry->GetFadeInStartTime(), _fadeInSeconds);
    const float fadeOut = (_fadeOutSeconds <= 0.0f || entry->GetEndTime() < 0.0f)
                              ? 1.0f
                              : ease_over(entry->GetEndTime() - userTimeSeconds, _fadeOutSeconds);

    // Only a positive duration can loop: a shorter one plays once.
    const bool loops = _isLoop && data.Duration > 0.0f;
    float time = timeOffset;
    // With a duration of 2, an offset of 5 gives 1. An offset of exactly 2 stays 2 and shows the
    // last frame.
    if (loops && time > data.Duration) {
        // Far past the end, subtracting one duration at a time may not
        // move the time at all in float precision.
        if (time / data.Duration > 4096.0f) {
            time = std::fmod(time, data.Duration);
            // The subtraction below stops at the duration for an exact multiple, while fmod gives
            // 0; this makes both agree.
            if (time == 0.0f) time = data.Duration;
        }
        while (time > data.Duration) time -= data.Duration;
    }

    const int32_t curveCount = data.Curves.GetSize();
    // The largest float stands for "no such curve", since 0 is a valid curve value.
    constexpr float kNone = 3.4028235e38f;
    float eyeBlinkValue = kNone;
    float lipSyncValue = kNone;

    int32_t c = 0;
    for (; c < curveCount && data.Curves[c].Type == MorphMotionCurveTarget_Model; ++c) {
        const float value = EvaluateCurve(&data, c, time);
        MorphId* id = data.Curves[c].Id;
        if (id == _modelCurveIdEyeBlink) {
            eyeBlinkValue = value;
        } else if (id == _modelCurveIdLipSync) {
            lipSyncValue = value;
        } else if (id == _modelCurveIdOpacity) {
            // The opacity is handed on without fadeWeight.
            _modelOpacity = value;
            model->SetOpacity(GetModelOpacityValue());
        }
    }

    // Bit i records that target i had a curve of its own, so the loops after this pass leave it
    // alone.
    uint64_t eyeBlinkSet = 0;
    uint64_t lipSyncSet = 0;
    for (; c < curveCount && data.Curves[c].Type == MorphMotionCurveTarget_Parameter; ++c) {
        const MorphMotionCurve& curve = data.Curves[c];
        const int32_t index = model->GetParameterIndex(curve.Id);
        if (index == -1) continue;
        // What the model holds now, which may come from motions applied earlier; the fade blends
        // from it towards the curve's value.
        const float source = model->GetParameterValue(index);
        float value = EvaluateCurve(&data, c, time);
        int32_t position = 0;
        if (eyeBlinkValue != kNone && contains_first(_eyeBlinkParameterIds, kMaxTargetSize, curve.Id, position)) {
            // Eye blink scales the curve while lip sync is added to it: a curve at 0.8 with a
            // blink value of 0.5 gives 0.4.
            value *= eyeBlinkValue;
            eyeBlinkSet |= uint64_t{1} << position;
        }
        if (lipSyncValue != kNone && contains_first(_lipSyncParameterIds, kMaxTargetSize, curve.Id, position)) {
            value += lipSyncValue;
            lipSyncSet |= uint64_t{1} << position;
        }

        float result;
        // Without fade times of its own the curve follows the weight the caller worked out for the
        // whole motion.
        if (curve.FadeInTime < 0.0f && curve.FadeOutTime < 0.0f) {
            result = source + (value - source) * fadeWeight;
        } else {
            float curveFadeIn;
            if (curve.FadeInTime < 0.0f) {
                curveFadeIn = fadeIn;
            } else if (curve.FadeInTime == 0.0f) {
                curveFadeIn = 1.0f;
            } else {
                curveFadeIn = ease_over(userTimeSeconds - entry->GetFadeInStartTime(), curve.FadeInTime);
            }
            float curveFadeOut;
            if (curve.FadeOutTime < 0.0f) {
                curveFadeOut = fadeOut;
            } else if (curve.FadeOutTime == 0.0f || entry->GetEndTime() < 0.0f) {
                curveFadeOut = 1.0f;
            } else {
                curveFadeOut = ease_over(entry->GetEndTime() - userTimeSeconds, curve.FadeOutTime);
            }
            // Built from the motion's weight and this curve's two fades; fadeWeight is left out
            // here, as it would add the motion's own fade on top.
            const float curveWeight = _weight * curveFadeIn * curveFadeOut;
            result = source + (value - source) * curveWeight;
        }
        // Weight 1, because the blend is already done and a second one would weaken it. The model
        // still clamps the result.
        model->SetParameter(index, result, 1.0f);
    }

    // Blink targets without their own curve take the blink value itself, blended by the motion's
    // weight. The lip sync loop below works the same way.
    if (eyeBlinkValue != kNone) {
        for (int32_t i = 0; i < _eyeBlinkParameterIds.GetSize() && i < kMaxTargetSize; ++i) {
            if (eyeBlinkSet & (uint64_t{1} << i)) continue;
            const float source = model->GetParameterValue(_eyeBlinkParameterIds[i]);
            model->SetParameter(_eyeBlinkParameterIds[i], source + (eyeBlinkValue - source) * fadeWeight, 1.0f);
        }
    }
    if (lipSyncValue != kNone) {
        for (int32_t i = 0; i < _lipSyncParameterIds.GetSize() && i < kMaxTargetSize; ++i) {
            if (lipSyncSet & (uint64_t{1} << i)) continue;
            const float source = model->GetParameterValue(_lipSyncParameterIds[i]);
            model->SetParameter(_lipSyncParameterIds[i], source + (lipSyncValue - source) * fadeWeight, 1.0f);
        }
    }

    // Part opacity curves address the parameter of the same id.
    for (; c < curveCount && data.Curves[c].Type == MorphMotionCurveTarget_PartOpacity; ++c) {
        const int32_t index = model->GetParameterIndex(data.Curves[c].Id);
        if (index == -1) continue;
        // Set at full weight, so these curves do not fade with the motion.
        model->SetParameter(index, EvaluateCurve(&data, c, time), 1.0f);
    }

    // Compares the time before wrapping, since the wrapped time never exceeds the duration.
    if (timeOffset >= data.Duration) {
        if (loops) {
            // The next round counts from the current time. The fade in starts over only if asked
            // for; otherwise it goes on from its first start.
            entry->SetStartTime(userTimeSeconds);
            if (_isLoopFadeIn) entry->SetFadeInStartTime(userTimeSeconds);
        } else {
            // The callback runs before the entry is marked finished, so it still finds the entry
            // unfinished.
            if (_onFinished) _onFinished(this);
            entry->SetIsFinished(true);
        }
    }
    _lastWeight = fadeWeight;
}

const mphVector<const mphString*>& MorphMotion::GetFiredEvents(float beforeCheckTimeSeconds,
                                                              float motionTimeSeconds) {
    // The list is a member that each call refills, so a result holds only until the next call. Its
    // pointers lead into the motion's events.
    _firedEventValues.Clear();
    for (int32_t i = 0; i < _motionData->Events.GetSize(); ++i) {
        const MorphMotionEvent& event = _motionData->Events[i];
        // The start of the window is excluded and its end included, so adjoining windows report an
        // event once: one at 1.0 fires for 0.9 to 1.0 but not for 1.0 to 1.1.
        if (event.FireTime > beforeCheckTimeSeconds && event.FireTime <= motionTimeSeconds) {
            _firedEventValues.Add(&event.Value);
        }
    }
    return _firedEventValues;
}

bool MorphMotion::HasModelOpacity() { return GetModelOpacityIndex() != -1; }

// Compares the text and not the cached id, which is not set until ApplyToModel has run. Gives the
// first match, or -1.
int32_t MorphMotion::GetModelOpacityIndex() {
    for (int32_t i = 0; i < _motionData->Curves.GetSize(); ++i) {
        const MorphMotionCurve& curve = _motionData->Curves[i];
        if (curve.Type == MorphMotionCurveTarget_Model && curve.Id && curve.Id->GetString() == "Opacity") return i;
    }
    return -1;
}

MorphId* MorphMotion::GetModelOpacityId(int32_t index) {
    // Covers the -1 that GetModelOpacityIndex gives when there is no such curve.
    if (index < 0 || index >= _motionData->Curves.GetSize()) return nullptr;
    const MorphMotionCurve& curve = _motionData->Curves[index];
    // An index of any other curve gives null as well, so the result is either the opacity id or
    // nothing.
    if (curve.Type != MorphMotionCurveTarget_Model || !curve.Id || !(curve.Id->GetString() == "Opacity")) {
        return nullptr;
    }
    return MorphFramework::GetIdRegistry()->GetId("Opacity");
}
