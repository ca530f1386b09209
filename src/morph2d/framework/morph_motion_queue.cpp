/*
 * Advances playing motions one update at a time. Advance moves the clock and calls UpdateEntries,
 * which hands entries to their motion's UpdateEntry for timing, weight and the write into the
 * model, then fires events and removes what has finished. Start and end times live in the entry,
 * where a negative end means open-ended. StartMotion only requests fade-outs; the end times move
 * during the next UpdateEntries.
 */
#include "morph2d/framework/morph_motion_queue.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_math.h"

void AMorphMotion::Delete(AMorphMotion* motion) { MorphDelete(motion); }

const mphVector<const mphString*>& AMorphMotion::GetFiredEvents(float, float) { return _firedEventValues; }

MorphId* AMorphMotion::GetModelOpacityId(int32_t) { return nullptr; }

void AMorphMotion::UpdateEntry(MorphModel* model, MorphMotionQueueEntry* entry, float userTimeSeconds) {
    if (!entry->IsAvailable() || entry->IsFinished()) return;

    if (!entry->IsStarted()) {
        entry->SetIsStarted(true);
        // The offset moves the start back so playback begins partway in, while the fade-in still
        // counts from now: at time 10 with offset 2 and duration 5, the start is 8, the end 13 and
        // the fade-in starts at 10.
        entry->SetStartTime(userTimeSeconds - _offsetSeconds);
        entry->SetFadeInStartTime(userTimeSeconds);
        const float duration = GetDuration();
        // An end set before the first update (an early fade-out) stays.
        if (entry->GetEndTime() < 0.0f) {
            entry->SetEndTime(duration <= 0.0f ? -1.0f : entry->GetStartTime() + duration);
        }
    }

    const float fadeIn =
        _fadeInSeconds == 0.0f ? 1.0f
                               : MorphMath::EaseSine((userTimeSeconds - entry->GetFadeInStartTime()) / _fadeInSeconds);
    // The input shrinks as the end nears: with end 12 and a fade of 2 seconds, time 11 passes 0.5
    // to EaseSine. An open-ended entry has nothing to count down to, so its factor stays 1.
    const float fadeOut = (_fadeOutSeconds == 0.0f || entry->GetEndTime() < 0.0f)
                              ? 1.0f
                              : MorphMath::EaseSine((entry->GetEndTime() - userTimeSeconds) / _fadeOutSeconds);
    const float fadeWeight = _weight * fadeIn * fadeOut;
    entry->SetState(userTimeSeconds, fadeWeight);

    ApplyToModel(model, userTimeSeconds, fadeWeight, entry);

    if (entry->GetEndTime() > 0.0f && entry->GetEndTime() < userTimeSeconds) entry->SetIsFinished(true);
}

MorphMotionQueueEntry::~MorphMotionQueueEntry() {
    if (_autoDelete && _motion) AMorphMotion::Delete(_motion);
}

void MorphMotionQueueEntry::ApplyFadeOut(float seconds, float userTimeSeconds) {
    const float newEnd = userTimeSeconds + seconds;
    _isTriggeredFadeOut = true;
    // UpdateEntries calls this on every update once a fade-out is requested, so only an earlier
    // end may win: 3 seconds asked at time 10 give 13, and the 14 computed at time 11 is dropped.
    // Otherwise the end would keep receding.
    if (_endTimeSeconds < 0.0f || newEnd < _endTimeSeconds) _endTimeSeconds = newEnd;
}

MorphMotionQueueManager::~MorphMotionQueueManager() {
    for (int32_t i = 0; i < _motions.GetSize(); ++i) MorphDelete(_motions[i]);
}

MorphMotionQueueEntryHandle MorphMotionQueueManager::StartMotion(AMorphMotion* motion, bool autoDelete, float) {
    if (!motion) return InvalidMotionQueueEntryHandleValue;
    for (int32_t i = 0; i < _motions.GetSize(); ++i) {
        MorphMotionQueueEntry* entry = _motions[i];
        if (entry && entry->GetMotion()) entry->RequestFadeOut(entry->GetMotion()->GetFadeOutTime());
    }
    MorphMotionQueueEntry* entry = MorphNew<MorphMotionQueueEntry>();
    entry->_autoDelete = autoDelete;
    entry->_motion = motion;
    _motions.Add(entry);
    return entry->GetHandle();
}

bool MorphMotionQueueManager::UpdateEntries(MorphModel* model, float userTimeSeconds) {
    bool updated = false;
    for (int32_t i = 0; i < _motions.GetSize();) {
        MorphMotionQueueEntry* entry = _motions[i];
        if (!entry) {
            _motions.Remove(i);
            continue;
        }
        AMorphMotion* motion = entry->GetMotion();
        if (!motion) {
            MorphDelete(entry);
            _motions.Remove(i);
            continue;
        }
        motion->UpdateEntry(model, entry, userTimeSeconds);
        updated = true;

        // Must follow UpdateEntry, which sets the start time on its first call. With start 8, last
        // check 10 and now 10.5, the window is 2 to 2.5.
        const mphVector<const mphString*>& fired = motion->GetFiredEvents(
            entry->GetLastCheckEventTime() - entry->GetStartTime(), userTimeSeconds - entry->GetStartTime());
        // A manager without a callback still plays motions that carry events.
        if (_eventCallback) {
            for (int32_t k = 0; k < fired.GetSize(); ++k) _eventCallback(this, *fired[k], _eventCustomData);
        }
        entry->SetLastCheckEventTime(userTimeSeconds);

        // Deletion waits until the events are out, because it may free the motion that owns the
        // fired list.
        if (entry->IsFinished()) {
            MorphDelete(entry);
            _motions.Remove(i);
            continue;
        }
        if (entry->IsTriggeredFadeOut()) entry->ApplyFadeOut(entry->GetFadeOutTime(), userTimeSeconds);
        ++i;
    }
    return updated;
}

// Also drops null entries and those without a motion as it scans; an empty queue counts as
// finished.
bool MorphMotionQueueManager::AllFinished() {
    for (int32_t i = 0; i < _motions.GetSize();) {
        MorphMotionQueueEntry* entry = _motions[i];
        if (!entry) {
            _motions.Remove(i);
            continue;
        }
        if (!entry->GetMotion()) {
            MorphDelete(entry);
            _motions.Remove(i);
            continue;
        }
        if (!entry->IsFinished()) return false;
        ++i;
    }
    return true;
}

void MorphMotionQueueManager::StopAll() {
    while (_motions.GetSize() > 0) {
        MorphDelete(_motions[0]);
        _motions.Remove(0);
    }
}

bool MorphMotionManager::ReservePriority(int32_t priority) {
    // An equal priority is refused too: with 2 playing and 0 reserved, 2 fails and 3 is taken.
    if (priority <= _reservePriority || priority <= _currentPriority) return false;
    _reservePriority = priority;
    return true;
}

MorphMotionQueueEntryHandle MorphMotionManager::StartWithPriority(AMorphMotion* motion, bool autoDelete,
                                                                  int32_t priority) {
    // Only a matching start uses up the reservation: a reserved 3 survives a start at 2. The
    // current priority is not compared here; that check is in ReservePriority.
    if (priority == _reservePriority) _reservePriority = 0;
    _currentPriority = priority;
    return StartMotion(motion, autoDelete, _userTimeSeconds);
}

bool MorphMotionManager::Advance(MorphModel* model, float deltaTimeSeconds) {
    _userTimeSeconds += deltaTimeSeconds;
    const bool updated = UpdateEntries(model, _userTimeSeconds);
    if (AllFinished()) _currentPriority = 0;
    return updated;
}
