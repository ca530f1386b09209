// Field objects: the things a field scene is populated with (its camera, its
// sprite and model figures, the field itself). `CObject` holds what every
// object has: a description, an id, a list of integer values, state flags, a
// transform (position, offset, scale, pivot, angles), a colour and a time
// scale, and declares the operations through which the scene, the timelines
// and the render stages treat every object alike.
//
// Objects are owned by shared handles and listed, in creation order, in one
// process-wide field object list; every other holder keeps a weak handle.
//
// Promises:
//   - The loose-float setters always go through the vector setter of the same
//     property, so a class that overrides the vector setter changes both.
//   - `SetAngles` takes (yaw, pitch, roll) and stores (pitch, yaw, roll):
//     angles are x pitch, y heading, z roll, radians.
//   - `SetHeadingIndex` faces index i modulo 8 (a negative index too) times
//     45 degrees; `HeadingToIndex8` rounds a heading to the nearest of the
//     eight directions.
//   - `DrawShadow` draws a flat blob 0.2 above `shadowLift` under the object
//     with the shared shadow texture, or nothing at all: no texture, a radius
//     of 0, or any corner outside the viewport's depth range.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class D3DTexture;

namespace dunvel::field {

struct ObjectDesc {
    int32_t userA = 0, userB = 0;  // carried unchanged
    int32_t kind = 0;              // 2 sprite, 3 model, 5 field, 6 camera; 0 bare
    char name[64] = {};
    char label[32] = {};  // carried unchanged
    int32_t directions = 0;  // direction set of a sprite's motion names
    float sizeFactor = 1.0f;  // on scale, shadow and extent
    float shadowRadius = 0.0f;  // half size of the shadow blob before scaling; 0: none
    float shadowLift = 0.0f;    // the blob's height above the object's y, less 0.2
    float baseHeight = 0.0f;    // added to y when figures are placed, and to the extent height
    float height = 0.0f;        // before sizeFactor; extent only
};

class CObject {
public:
    static constexpr uint8_t kActive = 1, kVisible = 2, kRemove = 4, kHoldsShadow = 8;

    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Releases the object's count of the shared shadow texture when it holds one.
    virtual ~CObject();
    virtual void Release() {}
    // Logs "<class> Loading."; true.
    virtual bool Load(const char* source);
    // (sizeFactor x shadowRadius, sizeFactor x height + baseHeight, 0).
    virtual void GetExtent(float out[3]) const;
    virtual void SetPosition(float x, float y, float z);
    virtual void SetPositionV(const float v[3]);
    virtual void SetOffset(float x, float y, float z);
    virtual void SetOffsetV(const float v[3]);
    virtual void SetScale(float x, float y, float z);
    virtual void SetScaleV(const float v[3]);
    virtual void SetPivot(float x, float y, float z);
    virtual void SetPivotV(const float v[3]);
    virtual void SetAngles(float yaw, float pitch, float roll);
    virtual void SetAnglesV(const float v[3]);
    virtual void SetColor(float r, float g, float b, float a);
    virtual void SetColorV(const float v[4]);
    virtual const float* GetPosition() const { return position; }
    virtual const float* GetOffset() const { return offset; }
    virtual const float* GetScale() const { return scale; }
    virtual const float* GetPivot() const { return pivot; }
    virtual const float* GetAngles() const { return angles; }
    virtual const float* GetColor() const { return color; }
    // Changes the heading only.
    virtual void SetHeading(float yaw);
    virtual void SetHeadingIndex(int index);
    virtual float GetHeading() const { return angles[1]; }
    virtual int GetHeadingIndex() const;
    virtual void ClearMotion() {}
    virtual void SetMotion(const char* name, bool loop, double start);
    virtual double GetMotionLength(const char* name) const;
    virtual void SetTimeScale(double value) { timeScale = value; }
    virtual double GetTimeScale() const { return timeScale; }
    // While active: the object's timeline steps by dt x timeScale when that is above 0.
    virtual void Update(double dt);
    virtual void DrawPass(int pass, int layer);
    virtual void DrawShadow();
    virtual void SaveState() {}
    virtual void RestoreState() {}

    void SetDesc(const ObjectDesc& d) { desc = d; }
    // Grows `values` with zeros up to index + 1 entries, then stores the value.
    void SetValue(int index, int value);

    ObjectDesc desc;
    int32_t id = 0;
    std::vector<int32_t> values;
    uint8_t flags = kActive | kVisible;
    float position[3] = {0, 0, 0};
    float offset[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float pivot[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    float color[4] = {1, 1, 1, 1};
    double timeScale = 1.0;

protected:
    // The class name that `Load` logs; each class sets its own.
    const char* className = "CObject";

    // The timeline step of the base update; derived updates start with it.
    void StepTimeline(double dt);
};

using ObjectHandle = std::shared_ptr<CObject>;
using ObjectWeak = std::weak_ptr<CObject>;

// The field object list, in creation order.
std::vector<ObjectHandle>& FieldObjectList();
// The shared shadow texture that DrawShadow binds (empty at start). An object
// with flag bit 3 holds one count of it.
D3DTexture*& ShadowTexture();

// The first listed object with this id, or empty.
ObjectHandle FindObjectById(int id);
// The list's own handle of `object`, or empty.
ObjectHandle FindObject(const CObject* object);
// Kind 2 makes a sprite object, kind 3 a model object (the model leaves the
// model clock); the object is loaded from `source` and listed. Empty for any
// other kind or a failed load.
ObjectHandle CreateFieldObject(int kind, const char* source);

// 0 faces 0 degrees, 1 faces 45, ... (rounded to the nearest, 0..7).
int HeadingToIndex8(float radians);
// x in [0, period): a negative x is raised by whole periods first.
float WrapAngle(float x, float period);

}  // namespace dunvel::field
