// `CFieldObj`: the field object that holds the field itself, one or more
// loaded X-file maps placed in the world, viewed through the field view of
// the field objects (camera_object.h, `FieldView`). Each frame it advances
// the models and the effects, renders the field into a viewport through the
// field renderer, and, through the renderer's stage callback, lets every
// listed field object and the effects draw between the material passes:
//
//   stage  work
//   8      effect pass 1
//   9      opaque sprites and models: fog off, depth test and writes on,
//          effect pass 0; objects pass 0 with alpha test >= 96; objects
//          pass 1 (depth writes off, the states saved before back); effect
//          pass 2; fog back
//   12     effect pass 4
//   13     objects pass 2, effect pass 5
//   14     for each object pass 3 and its shadow, then effect pass 6
//   15     2D states (no blending tests, no depth, no fog or lights), effect pass 8
//   other  nothing
//
// Every stage runs with an identity world transform and puts the kept world
// matrix back; a stage of the shadow sub-passes (flag bits 28 and 29) is
// skipped whole.
//
// The trail: with `trailAlpha` above 0 the frame is copied into a texture of
// the back buffer's size at most 60 times a second, and the copy is laid
// over the next frame, enlarged by `trailZoom` about the pivot and
// translucent. The game leaves it off; the setters are there for an owner
// that wants it, and for tests.
//
// Main thread only.
#pragma once

#include "device/texture.h"
#include "field/field_map.h"
#include "field/field_object.h"

#include <memory>
#include <vector>


namespace dunvel::field {

class CFieldObj : public CObject {
public:
    static constexpr int32_t kKind = 5;
    // `renderFlags` bits: a frame has been copied since the last overlay;
    // then what the render skips of the field view's set-up.
    static constexpr uint8_t kTrailCopied = 1, kSkipView = 2, kSkipProjection = 4, kSkipLights = 8,
                             kSkipAmbient = 16, kSkipSpecular = 32, kSkipFog = 64;

    CFieldObj();
    ~CFieldObj() override;

    // Empties `maps` and drops the trail texture.
    void Release() override;
    // The main field (relative: in the mesh folder) with its material
    // extension file; false, keeping nothing, when the mesh does not load.
    bool Load(const char* source) override;
    // While active with a map: timeline, shake, models, effects, trail copy.
    void Update(double dt) override;
    // Asked before each stage by the pass hook; true here.
    virtual bool AcceptStage(int stage, int flags, int extra);
    // The field into `viewport` (null: the whole back buffer) of `target`
    // (null: the back buffer), with the objects and effects at the stages
    // and the trail overlay.
    virtual void Render(const RECT* viewport, D3DTexture* target);

    // A further map placed by `placement` (no extension file); empty when
    // the mesh does not load.
    std::weak_ptr<CFieldMap> AddMap(const char* path, const D3DXMATRIX* placement);

    // The trail and render switches (see the header comment).
    void SetTrail(float alpha, float zoom, float pivotX, float pivotY);
    void SetRenderFlags(uint8_t skipBits) { renderFlags = static_cast<uint8_t>((renderFlags & 1) | (skipBits & 0x7E)); }
    void SetShake(float amplitude) { shake = amplitude; }

    // The work of one renderer stage for this object; answers 1.
    int RunStage(int stage, unsigned flags);

    std::vector<std::shared_ptr<CFieldMap>> maps;
    D3DTexture* trailTexture = nullptr;  // one reference
    uint8_t renderFlags = 0;
    float trailZoom = 1.02f;
    float trailAlpha = 0.0f;
    float trailPivotX = 0.5f, trailPivotY = 0.5f;
    float shake = 0.0f;

private:
    std::shared_ptr<CFieldMap> LoadMap(const char* source, bool withExtension, const D3DXMATRIX* placement);
    void DropTrail();
    void CaptureTrail(double dt);
    void DrawTrail();
};

// Resets the field view and loads the settings file of the field at `path`
// ("abc.x" -> "abc_env.txt" beside it; relative: in the mesh folder) into
// it; false, the view reset again, when it cannot be loaded.
bool LoadSettingsForField(const char* path);
// The settings file name of a field path: drive, folder and base name with
// "_env" and the extension "txt".
std::string FieldSettingsPath(const char* path);

// Where the trail copy of a w x h frame is drawn for a zoom and pivot.
RECTF TrailRect(float w, float h, float zoom, float pivotX, float pivotY);

// The pace of the trail copies (seconds), shared by every field object.
double& TrailClock();
// The field object the pass hook serves (set by Render).
CFieldObj*& PassHookObject();

}  // namespace dunvel::field
