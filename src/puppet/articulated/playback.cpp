// Playback of a jointed figure: finding animations by name, starting them,
// and moving the time with the frame step.
#include "puppet/articulated/articulated.h"

#include "engine/log.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace articulated {

namespace {

// An end hook sees the end of its motion within this much of it.
constexpr double kSubStep = 1.0 / 15.0;

// The largest double smaller than x, used to keep times strictly inside the motion.
double below(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

}  // namespace

// Lookups use upper-case keys, so case does not matter. A known pack without the animation still
// returns the pack, with a null animation, so callers must test both.
AnimationPair CArticulated::FindAnimationInPack(std::string_view packName, std::string_view animationName) const {
    if (!project) return {};
    SrAnimePack* pack = project->packsByName.find_value(UpperCaseName(packName));
    if (!pack) return {};
    return {pack, pack->animationsByName.find_value(UpperCaseName(animationName))};
}

AnimationPair CArticulated::FindAnimation(std::string_view name) const {
    if (!project) return {};
    // The first colon outside a double-byte character splits pack and animation.
    for (size_t i = 0; i < name.size(); ++i) {
        // A lead byte at the very end has no partner and is treated as a plain character.
        if (IsDBCSLeadByteEx(932, static_cast<BYTE>(name[i])) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        // A name with a colon is final: if that pack lacks the animation, the other packs are not
        // searched.
        if (name[i] == ':') return FindAnimationInPack(name.substr(0, i), name.substr(i + 1));
    }
    const std::string key = UpperCaseName(name);
    if (currentPack)
        if (SrAnimation* a = currentPack->animationsByName.find_value(key)) return {currentPack, a};
    // A pack's own name stands for its animation only if it holds exactly one; otherwise the
    // remaining packs are searched in project order.
    if (SrAnimePack* pack = project->packsByName.find_value(key); pack && pack->animeList.size() == 1)
        return {pack, pack->animeList.front().get()};
    for (const auto& pack : project->animePacks) {
        if (pack.get() == currentPack) continue;
        if (SrAnimation* a = pack->animationsByName.find_value(key)) return {pack.get(), a};
    }
    return {};
}

// At 30 frames per second, 0.51 s gives 15.3 and so frame 15. Negative times and NaN give 0, and
// the upper limit is tested as a double, before the cast could overflow.
int CArticulated::FrameAt(double t) const {
    if (!currentAnimation) return 0;
    const double f = std::trunc(static_cast<double>(currentAnimation->settings.fps) * t);
    if (!(f > 0.0)) return 0;
    return f >= static_cast<double>(lastFrame) ? lastFrame : static_cast<int>(f);
}

// Checks the motion before touching the playback state, so a refused call leaves the current
// motion running, though a pending play is dropped. Returns whether the motion was taken.
bool CArticulated::Play(const AnimationPair& pair, bool loopFlag, double start) {
    pendingPlay = false;
    if (!pair.pack || !pair.animation) return false;
    const SrAnimationSettings& settings = pair.animation->settings;
    const double motionLength = static_cast<double>(settings.frameCount) / static_cast<double>(settings.fps);
    if (settings.fps <= 0 || !std::isfinite(motionLength)) {
        // A motion without a frame rate has no length; the current one goes on.
        if (project && !project->badFrameRateLogged) {
            project->badFrameRateLogged = true;
            DebugPrintA("%s: error: %s \"%s\"", "articulated::CArticulated::Play", "no frames per second.",
                        pair.animation->name.c_str());
        }
        return false;
    }
    playing = true;
    currentPack = pair.pack;
    currentAnimation = pair.animation;
    // A motion of no frames gets a tiny positive length, so the divisions by length stay defined.
    length = std::max(motionLength, DBL_MIN);
    if (length > start) {
        time = start;
    } else if (loopFlag) {
        // A start of 5 s in a looping motion of 2 s begins at 1 s. Without looping, a start at or
        // past the end shows the last frame and stops.
        time = std::fmod(start, length);
    } else {
        time = length;
        playing = false;
    }
    // Must precede FrameAt, which limits its result to lastFrame.
    lastFrame = std::max(settings.frameCount, 1) - 1;
    loop = loopFlag;
    frame = FrameAt(time);
    BindAnimation(pair);
    return true;
}

// Moves time by step times speed; a product that is zero, negative or NaN does nothing, so motions
// do not run backwards. The advance hook is called even while paused. The handle it receives is
// kept until the end, so the figure outlives the steps below.
void CArticulated::Advance(double step) {
    if (pendingPlay) (void)Play({currentPack, currentAnimation}, true, 0.0);
    Handle slot;
    if (onAdvance) {
        slot = self.lock();
        if (slot) {
            onAdvance(slot, step);
            if (slot.use_count() == 1) return;  // the figure goes with the handle
        }
    }
    if (!active || !playing) return;
    const double d = step * speed;
    if (!(d > 0.0)) return;
    // With an end hook, 0.1 s is taken as 1/15 s and then the remaining 1/30 s.
    if (d > kSubStep && onMotionEnd) {
        for (double remaining = d; remaining > 0.0;) {
            const double sub = std::min(remaining, kSubStep);
            remaining -= sub;
            if (AdvanceStep(sub, slot)) break;
        }
    } else {
        (void)AdvanceStep(d, slot);
    }
}

// Returns true when the caller should take no further sub-steps. A hook that starts another motion
// leaves playing set, and the rest of the step then goes to that motion.
bool CArticulated::AdvanceStep(double d, Handle& slot) {
    time += d;
    // The automatic pivot follows the height of the current pose, so a turned 2D figure needs its
    // matrix rebuilt as it moves.
    if (!mode3D && d > 0.0 && rotation != 0.0f && std::isnan(pivotRatio)) matrixDirty = true;
    if (time < length) {
        UpdateFrameIndex();
        return false;
    }
    if (!loop && !onMotionEnd) {
        SeekToEnd();
        playing = false;
        return true;
    }
    // The time past the last full round: 2.3 s in a motion of 2 s leaves 0.3. The next two lines
    // hold it at zero or above and below length despite rounding.
    double rest = time - length * std::trunc(time / length);
    if (rest >= length) rest = below(length);
    rest = std::max(0.0, rest);
    if (loop) {
        time = rest;
        UpdateFrameIndex();
        return false;
    }
    // The end pose and the stopped state are set before the hook runs, so that a Play made inside
    // it is not undone afterwards.
    SeekToEnd();
    playing = false;
    if (!slot) slot = self.lock();
    // The hook may empty or replace itself (a body that stops empties it):
    // the running callable is a moved-out copy, put back only into an empty slot.
    MotionEndHook hook = std::move(onMotionEnd);
    onMotionEnd = nullptr;
    hook(slot, rest);
    if (!onMotionEnd) onMotionEnd = std::move(hook);
    return slot.use_count() == 1 || !playing || !active;
}

// Time stops just short of length, and the frame is set directly so that rounding in FrameAt
// cannot pick another.
void CArticulated::SeekToEnd() {
    time = std::max(0.0, below(length));
    const int previous = frame;
    frame = lastFrame;
    if (frame != previous) frameDirty = true;
}

// Marks the frame only when its index changes, so UpdateGeometry does not evaluate the same pose
// twice.
void CArticulated::UpdateFrameIndex() {
    const int previous = frame;
    frame = FrameAt(time);
    if (frame != previous) frameDirty = true;
}

}  // namespace articulated
