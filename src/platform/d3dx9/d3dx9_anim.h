// Keyframed animation: sets of scale, rotation and translation keys per
// named output, sets with callback keys, and the controller that mixes the
// sets of its tracks into the registered frame matrices.
//
// Promises:
//   - Rotations slerp, scales and translations lerp between keys; before
//     the first key the first holds, after the last the last.
//   - Compressing is lossless: a compressed set keeps every key.
//   - Key events change a track's enable flag at a time, or its speed or
//     weight linearly over a duration, in global time.
//   - AdvanceTime calls the handler for each callback key a track's
//     position passes, in order, before the outputs are written.
#pragma once

#include "platform/d3dx9/d3dx9_effect.h"
#include "platform/d3dx9/d3dx9_mesh.h"

enum D3DXPLAYBACK_TYPE : DWORD { D3DXPLAY_LOOP = 0, D3DXPLAY_ONCE = 1, D3DXPLAY_PINGPONG = 2 };
enum D3DXTRANSITION_TYPE : DWORD { D3DXTRANSITION_LINEAR = 0, D3DXTRANSITION_EASEINEASEOUT = 1 };
constexpr DWORD D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION = 1;
constexpr DWORD D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION = 2;
using D3DXEVENTHANDLE = DWORD;

struct D3DXKEY_VECTOR3 {
    float Time;
    D3DXVECTOR3 Value;
};
struct D3DXKEY_QUATERNION {
    float Time;
    D3DXQUATERNION Value;
};
struct D3DXKEY_CALLBACK {
    float Time;  // in the set's ticks
    void* pCallbackData;
};
struct D3DXTRACK_DESC {
    DWORD Priority;
    float Weight;
    float Speed;
    double Position;
    BOOL Enable;
};

inline constexpr IID IID_ID3DXAnimationSet = platform::com::layer_guid(0x00000d3c, 1);
inline constexpr IID IID_ID3DXKeyframedAnimationSet = platform::com::layer_guid(0x00000d3c, 2);
inline constexpr IID IID_ID3DXCompressedAnimationSet = platform::com::layer_guid(0x00000d3c, 3);
inline constexpr IID IID_ID3DXAnimationController = platform::com::layer_guid(0x00000d3c, 4);

class ID3DXAnimationSet : public IUnknown {
public:
    virtual const char* GetName() = 0;
    // Seconds.
    virtual double GetPeriod() = 0;
    // A track position mapped into the period by the playback type.
    virtual double GetPeriodicPosition(double position) = 0;
    virtual UINT GetNumAnimations() = 0;
    virtual HRESULT GetAnimationNameByIndex(UINT index, const char** name) = 0;
    virtual HRESULT GetAnimationIndexByName(const char* name, UINT* index) = 0;
    virtual HRESULT GetSRT(double periodic_position, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                           D3DXVECTOR3* translation) = 0;
    // The first callback key at or after `position` (seconds along the
    // track; repeated every period for a looping set); D3DERR_NOTFOUND
    // when none.
    virtual HRESULT GetCallback(double position, DWORD flags, double* callback_position, void** data) = 0;
    virtual D3DXPLAYBACK_TYPE GetPlaybackType() = 0;
    virtual double GetSourceTicksPerSecond() = 0;
};

class ID3DXKeyframedAnimationSet : public ID3DXAnimationSet {
public:
    virtual HRESULT Compress(DWORD flags, float lossiness, D3DXFRAME* hierarchy, ID3DXBuffer** out) = 0;
};

class ID3DXCompressedAnimationSet : public ID3DXAnimationSet {
public:
    virtual HRESULT GetCompressedData(ID3DXBuffer** out) = 0;
    virtual UINT GetNumCallbackKeys() = 0;
    virtual HRESULT GetCallbackKeys(D3DXKEY_CALLBACK* keys) = 0;
};

// One animation of a keyframed set: the output's name and its keys (times
// in ticks, ascending).
struct D3DXANIMATION_KEYS {
    const char* name;
    UINT scale_count;
    const D3DXKEY_VECTOR3* scale;
    UINT rotation_count;
    const D3DXKEY_QUATERNION* rotation;
    UINT translation_count;
    const D3DXKEY_VECTOR3* translation;
};
HRESULT D3DXCreateKeyframedAnimationSet(const char* name, double ticks_per_second, D3DXPLAYBACK_TYPE playback,
                                        UINT animation_count, const D3DXANIMATION_KEYS* animations,
                                        UINT callback_count, const D3DXKEY_CALLBACK* callbacks,
                                        ID3DXKeyframedAnimationSet** out);
HRESULT D3DXCreateCompressedAnimationSet(const char* name, double ticks_per_second, D3DXPLAYBACK_TYPE playback,
                                         ID3DXBuffer* compressed, UINT callback_count,
                                         const D3DXKEY_CALLBACK* callbacks, ID3DXCompressedAnimationSet** out);

class ID3DXAnimationCallbackHandler {
public:
    virtual HRESULT HandleCallback(UINT track, void* data) = 0;

protected:
    ~ID3DXAnimationCallbackHandler() = default;
};

class ID3DXAnimationController : public IUnknown {
public:
    virtual UINT GetMaxNumAnimationOutputs() = 0;
    virtual UINT GetMaxNumAnimationSets() = 0;
    virtual UINT GetMaxNumTracks() = 0;
    virtual UINT GetMaxNumEvents() = 0;
    // Only the matrix output is kept; a name registered again gets the new matrix.
    virtual HRESULT RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix, D3DXVECTOR3* scale,
                                            D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
    virtual HRESULT RegisterAnimationSet(ID3DXAnimationSet* set) = 0;
    virtual HRESULT UnregisterAnimationSet(ID3DXAnimationSet* set) = 0;
    virtual UINT GetNumAnimationSets() = 0;
    virtual HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** out) = 0;
    virtual HRESULT GetAnimationSetByName(const char* name, ID3DXAnimationSet** out) = 0;
    virtual HRESULT AdvanceTime(double elapsed, ID3DXAnimationCallbackHandler* handler) = 0;
    virtual HRESULT ResetTime() = 0;
    virtual double GetTime() = 0;
    virtual HRESULT SetTrackAnimationSet(UINT track, ID3DXAnimationSet* set) = 0;
    virtual HRESULT GetTrackAnimationSet(UINT track, ID3DXAnimationSet** out) = 0;
    virtual HRESULT SetTrackPriority(UINT track, DWORD priority) = 0;
    virtual HRESULT SetTrackSpeed(UINT track, float speed) = 0;
    virtual HRESULT SetTrackWeight(UINT track, float weight) = 0;
    virtual HRESULT SetTrackPosition(UINT track, double position) = 0;
    virtual HRESULT SetTrackEnable(UINT track, BOOL enable) = 0;
    virtual HRESULT SetTrackDesc(UINT track, const D3DXTRACK_DESC* desc) = 0;
    virtual HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) = 0;
    // Handles; 0 when the event table is full or the track does not exist.
    virtual D3DXEVENTHANDLE KeyTrackSpeed(UINT track, float speed, double start, double duration,
                                          D3DXTRANSITION_TYPE transition) = 0;
    virtual D3DXEVENTHANDLE KeyTrackWeight(UINT track, float weight, double start, double duration,
                                           D3DXTRANSITION_TYPE transition) = 0;
    virtual D3DXEVENTHANDLE KeyTrackPosition(UINT track, double position, double start) = 0;
    virtual D3DXEVENTHANDLE KeyTrackEnable(UINT track, BOOL enable, double start) = 0;
    virtual HRESULT UnkeyAllTrackEvents(UINT track) = 0;
    // The copy shares the sets, copies tracks, outputs and the time.
    virtual HRESULT CloneAnimationController(UINT outputs, UINT sets, UINT tracks, UINT events,
                                             ID3DXAnimationController** out) = 0;
};

HRESULT D3DXCreateAnimationController(UINT outputs, UINT sets, UINT tracks, UINT events,
                                      ID3DXAnimationController** out);
// Every named frame's transformation matrix as the controller's output.
HRESULT D3DXFrameRegisterNamedMatrices(D3DXFRAME* root, ID3DXAnimationController* controller);
