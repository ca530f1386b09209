// How motions and expressions are played: the abstract motion turns a queue
// entry's timing into an eased fade weight before the concrete motion writes
// the model; the queue keeps the playing entries in start order, asks the
// running ones to fade out when a new one starts, fires user events and drops
// finished entries; the motion manager adds a running clock and the priority
// bookkeeping that decides whether a requested motion may interrupt.
//
// Promises: nothing throws; entries and (when asked) their motions are freed
// through the Framework allocator. Main thread only.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

class MorphId;
class MorphModel;
class MorphMotionQueueEntry;
class MorphMotionQueueManager;

// A playing entry is addressed by its own address; -1 is no entry.
using MorphMotionQueueEntryHandle = void*;
inline MorphMotionQueueEntryHandle const InvalidMotionQueueEntryHandleValue =
    reinterpret_cast<MorphMotionQueueEntryHandle>(static_cast<intptr_t>(-1));

class AMorphMotion {
public:
    using FinishedCallback = void (*)(AMorphMotion* motion);

    // Destroys and frees a motion; null is ignored.
    static void Delete(AMorphMotion* motion);

    AMorphMotion() = default;
    AMorphMotion(const AMorphMotion&) = delete;
    AMorphMotion& operator=(const AMorphMotion&) = delete;

    // -1: the motion never ends by itself.
    virtual float GetDuration() { return -1.0f; }
    virtual float GetLoopDuration() { return -1.0f; }
    // The texts of the events whose times lie in (before, now], both relative
    // to the entry's start.
    virtual const mphVector<const mphString*>& GetFiredEvents(float beforeCheckTimeSeconds,
                                                               float motionTimeSeconds);
    virtual bool HasModelOpacity() { return false; }
    virtual int32_t GetModelOpacityIndex() { return -1; }
    virtual MorphId* GetModelOpacityId(int32_t index);
    virtual float GetModelOpacityValue() { return 1.0f; }
    virtual ~AMorphMotion() = default;
    virtual void ApplyToModel(MorphModel* model, float userTimeSeconds, float fadeWeight,
                              MorphMotionQueueEntry* entry) = 0;

    // Starts the entry on its first call, computes the fade weight and
    // applies the motion; marks the entry finished once its end has passed.
    void UpdateEntry(MorphModel* model, MorphMotionQueueEntry* entry, float userTimeSeconds);

    void SetFadeInTime(float seconds) { _fadeInSeconds = seconds; }
    void SetFadeOutTime(float seconds) { _fadeOutSeconds = seconds; }
    float GetFadeInTime() const { return _fadeInSeconds; }
    float GetFadeOutTime() const { return _fadeOutSeconds; }
    void SetWeight(float weight) { _weight = weight; }
    float GetWeight() const { return _weight; }
    void SetOffsetTime(float seconds) { _offsetSeconds = seconds; }
    void SetFinishedCallback(FinishedCallback callback) { _onFinished = callback; }
    FinishedCallback GetFinishedCallback() const { return _onFinished; }

protected:
    float _fadeInSeconds = -1.0f;
    float _fadeOutSeconds = -1.0f;
    float _weight = 1.0f;
    float _offsetSeconds = 0.0f;
    mphVector<const mphString*> _firedEventValues;
    FinishedCallback _onFinished = nullptr;
};

class MorphMotionQueueEntry {
public:
    MorphMotionQueueEntry() = default;
    // Deletes the motion when auto delete was asked for.
    virtual ~MorphMotionQueueEntry();
    MorphMotionQueueEntry(const MorphMotionQueueEntry&) = delete;
    MorphMotionQueueEntry& operator=(const MorphMotionQueueEntry&) = delete;

    void RequestFadeOut(float seconds) {
        _fadeOutSeconds = seconds;
        _isTriggeredFadeOut = true;
    }
    // Ends the entry after the given time unless it already ends earlier.
    void ApplyFadeOut(float seconds, float userTimeSeconds);

    MorphMotionQueueEntryHandle GetHandle() const { return _handle; }
    AMorphMotion* GetMotion() const { return _motion; }
    bool IsAutoDelete() const { return _autoDelete; }
    bool IsAvailable() const { return _available; }
    void SetAvailable(bool value) { _available = value; }
    bool IsFinished() const { return _finished; }
    void SetIsFinished(bool value) { _finished = value; }
    bool IsStarted() const { return _started; }
    void SetIsStarted(bool value) { _started = value; }
    float GetStartTime() const { return _startTimeSeconds; }
    void SetStartTime(float seconds) { _startTimeSeconds = seconds; }
    float GetFadeInStartTime() const { return _fadeInStartTimeSeconds; }
    void SetFadeInStartTime(float seconds) { _fadeInStartTimeSeconds = seconds; }
    float GetEndTime() const { return _endTimeSeconds; }
    void SetEndTime(float seconds) { _endTimeSeconds = seconds; }
    float GetLastCheckEventTime() const { return _lastEventCheckSeconds; }
    void SetLastCheckEventTime(float seconds) { _lastEventCheckSeconds = seconds; }
    float GetFadeOutTime() const { return _fadeOutSeconds; }
    bool IsTriggeredFadeOut() const { return _isTriggeredFadeOut; }
    float GetStateTime() const { return _stateTimeSeconds; }
    float GetStateWeight() const { return _stateWeight; }
    void SetState(float timeSeconds, float weight) {
        _stateTimeSeconds = timeSeconds;
        _stateWeight = weight;
    }

private:
    friend class MorphMotionQueueManager;

    bool _autoDelete = false;
    AMorphMotion* _motion = nullptr;
    bool _available = true;
    bool _finished = false;
    bool _started = false;
    float _startTimeSeconds = -1.0f;
    float _fadeInStartTimeSeconds = 0.0f;
    float _endTimeSeconds = -1.0f;
    float _stateTimeSeconds = 0.0f;
    float _stateWeight = 0.0f;
    float _lastEventCheckSeconds = 0.0f;
    float _fadeOutSeconds = 0.0f;
    bool _isTriggeredFadeOut = false;
    MorphMotionQueueEntryHandle _handle = this;
};

class MorphMotionQueueManager {
public:
    using EventCallback = void (*)(const MorphMotionQueueManager* manager, const mphString& eventValue,
                                   void* customData);

    MorphMotionQueueManager() = default;
    // Deletes every entry.
    virtual ~MorphMotionQueueManager();
    MorphMotionQueueManager(const MorphMotionQueueManager&) = delete;
    MorphMotionQueueManager& operator=(const MorphMotionQueueManager&) = delete;

    // Applies every entry at the given time, fires their events and drops
    // the finished ones; true when some entry was applied.
    virtual bool UpdateEntries(MorphModel* model, float userTimeSeconds);

    // Asks every playing entry to fade out and appends a new one; a null
    // motion gives the invalid handle and changes nothing.
    MorphMotionQueueEntryHandle StartMotion(AMorphMotion* motion, bool autoDelete, float userTimeSeconds);
    bool AllFinished();
    void StopAll();
    void SetEventCallback(EventCallback callback, void* customData = nullptr) {
        _eventCallback = callback;
        _eventCustomData = customData;
    }
    int32_t GetEntryCount() const { return _motions.GetSize(); }
    float GetUserTime() const { return _userTimeSeconds; }

protected:
    float _userTimeSeconds = 0.0f;
    mphVector<MorphMotionQueueEntry*> _motions;
    EventCallback _eventCallback = nullptr;
    void* _eventCustomData = nullptr;
};

class MorphMotionManager : public MorphMotionQueueManager {
public:
    MorphMotionManager() = default;
    ~MorphMotionManager() override = default;

    int32_t GetCurrentPriority() const { return _currentPriority; }
    int32_t GetReservePriority() const { return _reservePriority; }
    // Refused (false) unless the priority is above both the reserved and the
    // current one.
    bool ReservePriority(int32_t priority);
    void SetReservePriority(int32_t priority) { _reservePriority = priority; }
    MorphMotionQueueEntryHandle StartWithPriority(AMorphMotion* motion, bool autoDelete, int32_t priority);
    // Advances the clock and updates the entries; the current priority falls
    // back to 0 once every entry has finished.
    bool Advance(MorphModel* model, float deltaTimeSeconds);

private:
    int32_t _currentPriority = 0;
    int32_t _reservePriority = 0;
};
