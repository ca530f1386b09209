// The field test scene: a 3D field with one walking figure, an orbiting
// camera and any extra placed maps, run as a process of its own ("EffTest")
// on the process stack. Scripts create it for a field and a figure, add placed
// maps, bring it to the top, switch it on and off, capture it into a picture
// layer and release it through the operations at the end of this header;
// while it is the top process the player walks the figure, plays its motions
// and turns the camera (`CEffTest::ControlPlayer`), and a cancel gesture
// hands control back to the "Script" process with the script variable
// "Result" set to 1.
//
// The scene keeps its objects in the field object list (ids: field -1,
// figure -10, camera -20) and holds weak handles to them.
//
// Promises:
//   - One test process at a time: the current-test-process slot names it;
//     creating a new one drops the old one, and a destroyed process empties
//     the slot. Every operation without a current process does nothing and
//     answers false.
//   - A new process stays below "Script" until `EffTestBegin` raises it.
//   - The scene's frame step is at most 1/12 s (Ctrl or pad action 2 run it
//     four times as fast up to that bound); a scene that loses the top waits
//     until every input is released before it obeys input again.
//   - Effects handed to the scene (`AddEffect`) belong to it alone: they are
//     taken out of the global effect table, stepped by the scene and deleted
//     when they end or with the scene.
//   - Without a figure the control step does nothing.
//   - The motion choice (`actionIndex`, `actionLoop`) and the test mode the
//     typed keyword toggles outlive every scene (`EffTestControl`).
//
// Main thread only.
#pragma once

#include "engine/process.h"
#include "field/camera_object.h"
#include "field/collision_body.h"
#include "field/field_obj.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CEffect;

namespace dunvel::field {

// The scene base of a process of the test scene kind.
class CGameMain {
public:
    CGameMain() = default;
    CGameMain(const CGameMain&) = delete;
    CGameMain& operator=(const CGameMain&) = delete;
    virtual ~CGameMain() = default;

    // Called when a script brings the scene to the front.
    virtual void Begin() {}
    virtual int Update(double dt) = 0;
    virtual int Draw() = 0;
    virtual int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called before each Update, Draw and OnMessage.
    virtual void Prepare() {}
    // Called for an activation message that activates.
    virtual void OnActivate() {}
    // Forwarded from the process's release notice.
    virtual void ProcessHook() {}

    std::string name;
    // What the mouse orbit keeps between frames.
    OrbitState orbit;
};

// The test scene's field object: it draws the scene's debug rectangles at
// stage 13.
class CEffFieldObj : public CFieldObj {
public:
    ~CEffFieldObj() override = default;
    bool AcceptStage(int stage, int flags, int extra) override;
};

// The process-wide control state of the test scene.
struct EffTestControlState {
    int32_t actionIndex = 0;  // 1..10 chosen with Shift and a number key, 0 none
    bool actionLoop = false;  // Z was held when the number key was pressed
    bool testMode = false;    // toggled by the typed keyword
};
EffTestControlState& EffTestControl();

class CEffTest : public CGameMain {
public:
    // An effect the scene owns; a following one stays at the figure.
    struct SceneEffect {
        CEffect* effect = nullptr;
        bool follow = false;
    };

    static constexpr double kStepLimit = 1.0 / 12.0;
    static constexpr float kCameraLift = 8.0f / 3.0f;
    static constexpr float kWalkSpeed = 24.0f;  // units a second

    CEffTest();
    // Empties the object and timeline lists, releases every effect, then the
    // scene's own effects and the collision mesh.
    ~CEffTest() override;

    // The field (`field`: a name in the mesh folder, without extension), its
    // collision mesh (the name with "wayB"), the figure (`figure`: a sprite
    // when the sprite folder has it, else a model) and the camera, then 30
    // warm-up steps. False, logged, when the field or the figure is missing.
    bool Create(const char* field, const char* figure);
    // A further map of the mesh folder placed by scale, rotation (radians;
    // yaw about y, pitch about x, roll about z) and translation; false when
    // the field object is gone or the map does not load.
    bool AddObject(const char* file, float x, float y, float z, float sx, float sy, float sz, float pitch,
                   float yaw, float roll);
    int Update(double dt) override;
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // The player's control step (eff_test_control.cpp).
    void ControlPlayer(double step);
    // The effects' screen rectangles as red outlines, while switched on.
    void DrawDebugRects();
    // Takes the effect over (see the header's promises).
    void AddEffect(CEffect* effect, bool follow);

    int32_t cancelX = -1, cancelY = -1;
    bool rightDragLatch = false;
    bool inputIdle = false;
    bool waitRelease = false;
    double actionTimer = 0.0;
    CollisionMesh* collision = nullptr;  // one count
    CollisionBody body;
    bool bodyDirty = false;
    std::weak_ptr<CEffFieldObj> field;
    ObjectWeak player;
    double playerSpeed = 1.0;
    bool moved = false;
    int32_t jumpState = 0;  // 0 none, 1 low jump, 2 high jump
    double jumpTime = 0.0;
    float jumpBase = 0.0f;
    std::weak_ptr<CCameraObj> camera;
    std::vector<SceneEffect> effects;
    bool debugRects = false;

private:
    void StepEffects(double step, const ObjectHandle& figure);
    void FollowWithCamera(double step, const ObjectHandle& figure);
};

// A process that runs one scene, named after it.
template <class T>
class CGameProc final : public CProcess {
public:
    // Pushed on top; "Script", when the stack holds one, goes back on top.
    CGameProc(const char* processName, CGameProc** currentSlot);
    ~CGameProc() override;

    int Update(double dt) override;
    int Draw() override;
    int OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void OnRelease() override;

    std::shared_ptr<T> scene;
    CGameProc** slot;
};

using EffTestProcess = CGameProc<CEffTest>;
// The current test process, or null.
EffTestProcess*& CurrentEffTestProcess();

// The operations behind the script functions of the test scene.
bool EffTestCreate(const char* field, const char* figure);
bool EffTestAddObject(const char* file, float x, float y, float z, float sx, float sy, float sz, float pitch,
                      float yaw, float roll);
bool EffTestBegin();
void EffTestSetEnable(bool enable);
// Steps the process by 0, draws it and captures the back buffer into a
// layer named after the process; false without a process.
bool EffTestCapture();
void EffTestRelease();

// ---- input helpers of the control step ----
// True without a mouse; else false while the wheel moved or a button is held.
bool MouseIdle();
// The mouse moved along both axes since the last poll.
bool MouseMovedBothAxes();
// The ground direction from `point` on the screen towards the cursor, turned
// into the world by the camera's heading; none when the window's client area
// is empty (minimised) or the cursor is on the point.
std::optional<D3DXVECTOR3> CursorToWorldDirection(const D3DXVECTOR3& point);
// The pad stick (square dead zone of 500) plus the walking keys; none at rest.
std::optional<std::pair<int32_t, int32_t>> ReadMoveStick();
// The ground direction of a stick value; none for (0, 0).
std::optional<D3DXVECTOR3> StickToWorldDirection(int32_t x, int32_t y);

}  // namespace dunvel::field
