// The base of one displayed model: it owns the mdl and the model made from
// it, a motion manager and a second one for expressions, the optional eye
// blink and breath controllers, the model matrix, pose, drag point, physics,
// user data and renderer; it loads each kind of file and hit-tests a
// drawable's bounding box.
//
// Promises: every object is made and freed through the Framework allocator;
// a file that is refused leaves its field empty and the rest of the model
// usable; loading a model again releases the previous one first. Without a
// model (none loaded, or refused) there is no model matrix, and the caller
// neither updates nor draws it. Main thread only.
#pragma once

#include "morph2d/framework/mph_string.h"
#include "morph2d/framework/morph_motion_queue.h"

#include <cstdint>

class BreathEx;
class EyeBlinkEx;
class MorphId;
class MorphMdl;
class MorphModel;
class MorphModelMatrix;
class MorphModelUserData;
class MorphMotionManager;
class MorphPhysics;
class MorphPose;
class MorphRenderer_D3D9;
class MorphTargetPoint;

class MorphUserModel {
public:
    MorphUserModel();
    virtual ~MorphUserModel();
    MorphUserModel(const MorphUserModel&) = delete;
    MorphUserModel& operator=(const MorphUserModel&) = delete;

    virtual void SetInitialized(bool value) { _initialized = value; }
    virtual bool IsInitialized() { return _initialized; }
    virtual void SetUpdating(bool value) { _updating = value; }
    virtual bool IsUpdating() { return _updating; }
    virtual void SetDragging(float x, float y);
    virtual void SetAcceleration(float x, float y, float z);
    virtual void SetOpacity(float opacity) { _opacity = opacity; }
    virtual float GetOpacity() { return _opacity; }
    // Makes the mdl (checked when asked), the model and its matrix. A
    // refused mdl or model is logged and leaves neither model nor matrix.
    virtual void LoadModel(const uint8_t* bytes, uint32_t size, bool shouldCheckMdlConsistency = false);
    // A new motion owned by the caller; null when the bytes do not parse.
    // The name is not used.
    virtual AMorphMotion* LoadMotion(const uint8_t* bytes, uint32_t size, const char* name,
                                     AMorphMotion::FinishedCallback onFinished = nullptr);
    // A new expression owned by the caller; null when the bytes do not parse.
    virtual AMorphMotion* LoadExpression(const uint8_t* bytes, uint32_t size, const char* name);
    // Each replaces what was loaded before; bytes that do not parse leave
    // the field empty.
    virtual void LoadPose(const uint8_t* bytes, uint32_t size);
    virtual void LoadPhysics(const uint8_t* bytes, uint32_t size);
    virtual void LoadUserData(const uint8_t* bytes, uint32_t size);
    // Whether the point (in the model matrix's space) lies in the bounding
    // box of the drawable's current vertices, edges included. False for a
    // drawable the model lacks or one without vertices.
    virtual bool IsHit(MorphId* drawableId, float pointX, float pointY);
    virtual void OnMotionEvent(const mphString& eventValue);

    // Replaces the renderer by a new one over the model with that many mask
    // textures.
    void CreateRenderer(int32_t maskBufferCount = 1);
    void DeleteRenderer();

    MorphModel* GetModel() const { return _model; }
    MorphMdl* GetMdl() const { return _mdl; }
    MorphModelMatrix* GetModelMatrix() const { return _modelMatrix; }
    MorphMotionManager* GetMotionManager() const { return _motionManager; }
    MorphMotionManager* GetExpressionManager() const { return _expressionManager; }
    MorphTargetPoint* GetDragManager() const { return _dragManager; }
    MorphPose* GetPose() const { return _pose; }
    MorphPhysics* GetPhysics() const { return _physics; }
    MorphModelUserData* GetUserData() const { return _modelUserData; }
    MorphRenderer_D3D9* GetRenderer() const { return _renderer; }
    // Owned and deleted with the user model when set.
    void SetEyeBlink(EyeBlinkEx* eyeBlink) { _eyeBlink = eyeBlink; }
    void SetBreath(BreathEx* breath) { _breath = breath; }
    EyeBlinkEx* GetEyeBlink() const { return _eyeBlink; }
    BreathEx* GetBreath() const { return _breath; }

    bool IsLipSync() const { return _lipSync; }
    void SetLipSync(bool value) { _lipSync = value; }
    float GetLastLipSyncValue() const { return _lastLipSyncValue; }
    void SetLastLipSyncValue(float value) { _lastLipSyncValue = value; }
    float GetDragX() const { return _dragX; }
    float GetDragY() const { return _dragY; }
    void SetDragPosition(float x, float y) {
        _dragX = x;
        _dragY = y;
    }
    float GetAccelerationX() const { return _accelerationX; }
    float GetAccelerationY() const { return _accelerationY; }
    float GetAccelerationZ() const { return _accelerationZ; }
    bool GetMdlConsistency() const { return _mdlConsistency; }
    void SetMdlConsistency(bool value) { _mdlConsistency = value; }
    bool IsDebugMode() const { return _debugMode; }
    void SetDebugMode(bool value) { _debugMode = value; }

protected:
    // Releases the model, the mdl, the matrix and the renderer drawn from
    // them.
    void ReleaseModel();

    MorphMdl* _mdl = nullptr;
    MorphModel* _model = nullptr;
    MorphMotionManager* _motionManager = nullptr;
    MorphMotionManager* _expressionManager = nullptr;
    EyeBlinkEx* _eyeBlink = nullptr;
    BreathEx* _breath = nullptr;
    MorphModelMatrix* _modelMatrix = nullptr;
    MorphPose* _pose = nullptr;
    MorphTargetPoint* _dragManager = nullptr;
    MorphPhysics* _physics = nullptr;
    MorphModelUserData* _modelUserData = nullptr;
    bool _initialized = false;
    bool _updating = false;
    float _opacity = 1.0f;
    bool _lipSync = true;
    float _lastLipSyncValue = 0.0f;
    float _dragX = 0.0f;
    float _dragY = 0.0f;
    float _accelerationX = 0.0f;
    float _accelerationY = 0.0f;
    float _accelerationZ = 0.0f;
    bool _mdlConsistency = false;
    bool _debugMode = false;
    MorphRenderer_D3D9* _renderer = nullptr;
};

// Hands a motion's user event to the user model given as custom data.
void DefaultMotionEventCallback(const MorphMotionQueueManager* manager, const mphString& eventValue,
                                void* customData);
