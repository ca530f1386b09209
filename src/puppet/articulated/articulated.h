// One on-screen instance of a jointed sprite figure, and the process-wide
// cache of the SpriteRig projects and cell-map textures it plays from.
//
// Promises:
//   - A figure is created loaded or not at all; its project never changes
//     afterwards. Figures of one project share it and its textures: while any
//     of them lives, a later Create for the same key reads no file.
//   - A project is linked once when it is loaded: name maps (32-bit FNV-1a,
//     upper-cased pack, animation and cell-map names), each part animation's
//     part and nearest animated ancestor, CELL attributes ahead of the others,
//     each pack's cell maps by position, and each cell map's texture and
//     uvScale ((0, 0) without a texture).
//   - Cache entries never keep their objects alive; dead entries go at the
//     first load after the project cache's size drifted by 16 from its size
//     at the last purge.
//   - A cell-map name of 256 bytes or more resolves to no cell map.
//
// Threads: the caches run under one recursive lock held for a whole load;
// figures themselves are used by the main thread only.
#pragma once

#include "puppet/articulated/part_record.h"
#include "puppet/articulated/render_preprocess.h"
#include "puppet/articulated/sr_project.h"

#include "platform/d3dx9.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace articulated {

// A screen rectangle in pixels.
struct Bounds {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The sorted blend codes a drawing or bounds call admits; empty admits all.
using LayerList = std::vector<int>;

class CArticulated;

// What DrawPart draws: one part record through a render context, admitted by
// a layer list.
struct DrawRecord {
    CRenderPreprocess* context = nullptr;
    const LayerList* layers = nullptr;
    PartRecord* part = nullptr;
};

// A blend code through the owner's table (mix, add, sub, mul; 0 keeps the
// code); codes other than 1 to 4 pass unchanged.
int RemapBlendCode(const int* remap, int code);

// A motion: a pack and one of its animations; both are needed to play.
struct AnimationPair {
    SrAnimePack* pack = nullptr;
    SrAnimation* animation = nullptr;
};

class alignas(16) CArticulated {
public:
    using Handle = std::shared_ptr<CArticulated>;
    // (figure, drawing wanted (may be changed), layer list)
    using RenderHook = std::function<void(const Handle&, bool&, const std::vector<int>&)>;
    // (figure, blend code, leaving) -> the code to draw with
    using BlendHook = std::function<int(const Handle&, int, bool)>;
    // (figure, unscaled time step)
    using AdvanceHook = std::function<void(const Handle&, double)>;
    // (figure, time past the end)
    using MotionEndHook = std::function<void(const Handle&, double)>;

    virtual ~CArticulated();

    // A new figure playing the project at `path` (code page 932, relative to
    // the jointed-sprite folder or absolute); empty on failure, logged.
    static Handle Create(const char* path);
    // Attaches the project at the normalised path and picks the first pack
    // with animations, its first animation to start on the first advance.
    bool Load(const std::string& normalisedPath);

    // Playback. Names compare upper-cased: "pack:animation", else the
    // current pack, else a pack of that name with one animation, else the
    // other packs in order.
    AnimationPair FindAnimation(std::string_view name) const;
    AnimationPair FindAnimationInPack(std::string_view packName, std::string_view animationName) const;
    // Starts the pair at `start` seconds (folded into the length when
    // looping; at or past the length without loop, stopped at the end).
    // False, the current motion kept, for an incomplete pair or an animation
    // without a frame rate (logged once per project).
    bool Play(const AnimationPair& pair, bool loop, double start);
    // Moves the time by `step` × speed; with an end hook, in sub-steps of at
    // most 1/15 s. The figure may be destroyed by a hook during the call.
    void Advance(double step);
    // One step; true when stepping is to stop. `slot` keeps the figure alive
    // across an end hook.
    bool AdvanceStep(double step, Handle& slot);
    void SeekToEnd();
    void UpdateFrameIndex();
    // The frame shown at time `t` of the current animation.
    int FrameAt(double t) const;

    // Frame evaluation (frame_evaluation.h): the part records of the pair,
    // parent first; sets frameDirty.
    void BindAnimation(const AnimationPair& pair);
    // The diffuse colours of a record's vertices from the figure's colour and
    // alpha and the record's vertex colour.
    void ComputeVertexColours(PartRecord& record) const;

    // Placement and drawing (placement.cpp). Screen y grows downward; a
    // figure is drawn only while its depth lies in 0 ... 1.
    // Stores the anchor and switches 3D placement on; true when it moved.
    bool SetAnchor3D(float x, float y, float z);
    bool SetSize3D(float x, float y);
    // The anchor's screen point becomes the position; the scale makes
    // size3D the world length that 64 pixels cover at the anchor.
    void ProjectAnchor(const CameraParam& cam);
    // Rebuilds the world matrix when matrixDirty (always with `force`):
    // scale, a turn about the pivot (automatic from the bounds when
    // pivotRatio is NaN), the mirrors, the position.
    void BuildPlacementMatrix(const CameraParam* cam, bool force = false);
    // The draw vertices from the world matrix; in 3D the depth of an upright
    // board through the anchor, lowered to the ground point's depth where the
    // camera's ray meets the ground first.
    void TransformVertices();
    void UpdateGeometry(const CameraParam* cam);
    // The pixel rectangle (+0.5) of the admitted parts; the position when
    // nothing is drawn.
    Bounds GetBounds(const CameraParam* cam, const LayerList& layers);
    // Draws the admitted parts: a depth and stencil pass back to front, then
    // the colour pass (or the silhouette) where the stencil holds the
    // context's reference.
    void Render(CRenderPreprocess& context, const LayerList& layers);
    // flags: 1 snaps to pixel centres under point filtering, 2 sets blend states.
    void DrawPart(const DrawRecord& record, int flags);
    // The vertex colours of every drawn part again (after a colour change).
    void RecolourAll();

    // Hooks.
    RenderHook onRender;
    BlendHook onBlend;
    AdvanceHook onAdvance;
    MotionEndHook onMotionEnd;

    std::shared_ptr<SrProject> project;

    // Placement.
    D3DXMATRIX world;
    D3DXPLANE screenPlane{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 anchor3D{0.0f, 0.0f, 0.0f};
    D3DXVECTOR2 scale{1.0f, 1.0f};
    D3DXVECTOR2 size3D{1.0f, 1.0f};
    float rotation = 0.0f;
    float pivotRatio = 0.0f;  // NaN: the automatic pivot
    bool flipH = false;
    bool flipV = false;
    bool mode3D = false;
    bool matrixDirty = true;

    // Playback.
    SrAnimePack* currentPack = nullptr;
    SrAnimation* currentAnimation = nullptr;
    double speed = 1.0;
    double length = 0.0;
    double time = 0.0;
    int lastFrame = 0;
    int frame = 0;
    bool active = true;
    bool playing = false;
    bool loop = false;
    bool pendingPlay = false;

    // Scene.
    std::vector<PartRecord> parts;
    std::vector<PartRecord*> drawList;  // into `parts`, in draw order
    const int* blendRemap = nullptr;  // the owner's four blend codes, or none
    D3DCOLOR silhouetteColour = 0;    // 0: off
    D3DCOLOR colour = 0xFFFFFFFF;
    float alpha = 1.0f;
    float groundHeight;  // NaN: off
    int cameraStamp = 0;
    bool visible = true;
    bool frameDirty = false;
    bool verticesDirty = false;

    std::weak_ptr<CArticulated> self;

private:
    CArticulated();
};

// The project path as the caches key it: a relative path goes under the
// jointed-sprite folder (path kind 14, which may add the extension); then
// dot segments are resolved and the text upper-cased.
std::string NormaliseProjectPath(const char* path);
// The normalised folder of a path kind, with its trailing backslash (kinds 14
// and 0 are computed once).
std::string FolderOfPathKind(int kind);
// The normalised path less the jointed-sprite folder, or less the program
// folder, or whole.
std::string ProjectCacheKey(const std::string& normalisedPath);
std::string UpperCaseName(std::string_view name);
// Drops the cache entries whose objects are gone.
void PurgeCaches();

namespace shared {

// The project at the normalised path, from the cache or loaded and linked;
// empty on failure (logged).
std::shared_ptr<SrProject> GetProject(const std::string& normalisedPath);

// What the caches hold now, for tests and the showcase: the live project of
// a cache key (no load), and the entry counts.
std::shared_ptr<SrProject> CachedProject(const std::string& key);
size_t ProjectCacheSize();
size_t TextureCacheSize();
// For tests: empties the caches and forgets the folders computed once.
void ResetCaches();

}  // namespace shared

}  // namespace articulated
