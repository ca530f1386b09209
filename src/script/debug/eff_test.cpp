/*
 * Runs a 3D field with a walking figure as a process on the process stack. A script's request goes
 * through the operations at the end to the current-process slot, then to the process, which passes
 * updates, draws and messages on to its scene. The scene holds weak handles to its field, figure
 * and camera and locks them at each use, so an object may vanish between frames. EffTestCreate
 * fills the slot and has to come first. One scene step runs player control, then the objects, the
 * effects and the camera, because the later parts need the figure's new position.
 */
#include "script/debug/eff_test.h"

#include "app/frame/cursor.h"
#include "device/d3d_helpers.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/render_state.h"
#include "platform/d3dx9/d3dx9_quaternion.h"
#include "field/object_timeline.h"
#include "script/scene/scene_objects.h"

#include <algorithm>
#include <cstring>

namespace dunvel::field {

namespace {

// The ids must stay distinct: the camera finds its target through the figure's id, and
// FollowWithCamera reads a target id of 0 as no target.
constexpr int kSpriteKind = 2, kModelKind = 3, kCameraKind = 6;
constexpr int kFieldId = -1, kFigureId = -10, kCameraId = -20;
constexpr int kWarmUpSteps = 30;
// These are the Windows values of WM_MOUSEMOVE and WM_ACTIVATE.
constexpr UINT kMouseMove = 0x0200, kActivate = 0x0006;
constexpr BYTE kKeyH = 'H';

// A DirectInput state byte has its high bit set while the key or button is down.
bool eff_held(BYTE state) { return (state & 0x80) != 0; }

bool eff_ctrl_or_fast_action() {
    const DIApplication& in = input_services::devices();
    return eff_held(in.keys[VK_CONTROL]) || eff_held(in.keys[VK_LCONTROL]) || eff_held(in.keys[VK_RCONTROL]) ||
           eff_held(in.pad_buttons[2]);
}

bool eff_shift_held() {
    const DIApplication& in = input_services::devices();
    return eff_held(in.keys[VK_SHIFT]) || eff_held(in.keys[VK_LSHIFT]) || eff_held(in.keys[VK_RSHIFT]);
}

}  // namespace

int CGameMain::OnMessage(HWND, UINT, WPARAM, LPARAM) { return 1; }

// A function-local static is built at the first call and is not tied to a scene, so a new scene
// finds the last motion choice again.
EffTestControlState& EffTestControl() {
    static EffTestControlState state;
    return state;
}

// ---------------------------------------------------------------- scene

CEffTest::CEffTest() {
    // Has to equal the process name given in EffTestCreate. The scene asks IsTopProcess with this
    // name, and with a different one the player would never get control.
    name = "EffTest";
    body.radius = 2.0f;
    body.height = 4.0f;
}

// Clears the shared lists as a whole, not just this scene's entries. The effects deleted in the
// loop are no longer in the global table, since AddEffect took them out, so ReleaseAllEffects does
// not delete them a first time.
CEffTest::~CEffTest() {
    FieldObjectList().clear();
    ObjectTimelineList().clear();
    ReleaseAllEffects();
    for (SceneEffect& e : effects) delete e.effect;
    effects.clear();
    if (collision) collision->Release();
    collision = nullptr;
}

bool CEffTest::Create(const char* fieldName, const char* figure) {
    const std::string fieldPath = MakePathA(20, fieldName ? fieldName : "");
    auto made = std::make_shared<CEffFieldObj>();
    (void)LoadSettingsForField(fieldPath.c_str());
    // The list's strong handle keeps a loaded field alive after this function returns, because the
    // member below is weak.
    if (made->Load(fieldPath.c_str())) FieldObjectList().push_back(made);
    made->id = kFieldId;
    field = made;

    // The collision mesh is found by name: field "town" looks for "townwayB". It is optional;
    // without it the figure starts at the origin and walks unhindered.
    const std::string way = MakePathA(20, (std::string(fieldName ? fieldName : "") + "wayB").c_str());
    CollisionMesh* mesh = nullptr;
    if (SUCCEEDED(Collision_Load(&mesh, way.c_str())) && mesh) {
        // A second Create on the same scene gives back the count on the earlier mesh before the
        // pointer is replaced.
        if (collision) collision->Release();
        collision = mesh;
        body = CollisionBody{};
        body.radius = 0.1f;
        body.height = 4.0f;
        (void)PlaceBody(collision, &body, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    }

    const char* figureName = figure ? figure : "";
    // The figure's kind follows from where its file lies. Being found in the sprite folder makes
    // it a sprite; otherwise the same name is tried as a model.
    const bool sprite = FindFileA(MakePathA(5, figureName), nullptr, nullptr) != FALSE;
    ObjectHandle fig = CreateFieldObject(sprite ? kSpriteKind : kModelKind, figureName);
    player = fig;
    if (fig) {
        fig->id = kFigureId;
        ObjectDesc desc = fig->desc;
        desc.directions = sprite ? 4 : 0;
        desc.shadowRadius = sprite ? 2.0f : 1.0f;
        desc.height = 8.0f;
        fig->SetDesc(desc);
        // PlaceBody may have moved the body away from the origin, so the figure starts where the
        // body stands and the two agree from the first step.
        if (collision) {
            const float at[3] = {body.position.x, body.position.y, body.position.z};
            fig->SetPositionV(at);
        } else {
            fig->SetPosition(0.0f, 0.0f, 0.0f);
        }
        fig->SetScale(1.0f, 1.0f, 1.0f);
        fig->SetHeadingIndex(sprite ? 4 : 2);
        fig->SetMotion(sprite ? "STAND_%d" : "STAND", true, 0.0);
    }

    std::shared_ptr<CCameraObj> cam = CreateCameraObject();
    camera = cam;
    if (cam) {
        cam->id = kCameraId;
        cam->SetTargetId(kFigureId);
    }

    // Thirty steps of 1/30 s let the scene run for one second before it is shown. With the fast
    // key held each step is cut to 1/12 s, 2.5 seconds in total.
    for (int i = 0; i < kWarmUpSteps; ++i) (void)Update(1.0 / 30.0);

    const std::shared_ptr<CEffFieldObj> liveField = field.lock();
    const ObjectHandle liveFigure = player.lock();
    if (liveField && liveFigure) return true;
    DebugPrintA("error: is not 3d-data. %p %p", static_cast<void*>(liveFigure.get()),
                static_cast<void*>(liveField.get()));
    return false;
}

bool CEffTest::AddObject(const char* file, float x, float y, float z, float sx, float sy, float sz, float pitch,
                         float yaw, float roll) {
    const std::shared_ptr<CEffFieldObj> f = field.lock();
    if (!f) return false;
    const D3DXVECTOR3 scaling(sx, sy, sz), translation(x, y, z);
    D3DXQUATERNION rotation;
    // D3DX takes yaw, pitch, roll, while this method's parameters come as pitch, yaw, roll; keep
    // the swap when editing.
    D3DXQuaternionRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    D3DXMATRIX placement;
    // The null arguments leave out the scaling centre, scaling rotation and rotation centre, so a
    // map is scaled about its own origin, then rotated, then moved.
    D3DXMatrixTransformation(&placement, nullptr, nullptr, &scaling, nullptr, &rotation, &translation);
    const std::string path = MakePathA(20, file ? file : "");
    return !f->AddMap(path.c_str(), &placement).expired();
}

// From here on the caller must not delete the effect. Nor may the same effect be added twice,
// because each entry is deleted separately.
void CEffTest::AddEffect(CEffect* effect, bool follow) {
    if (!effect) return;
    // The scene deletes its effects itself; the table must not do it too.
    if (effect->flags & CEffect::flag_registered) effect->Unregister();
    effects.push_back({effect, follow});
}

void CEffTest::StepEffects(double step, const ObjectHandle& figure) {
    for (size_t i = 0; i < effects.size();) {
        CEffect* e = effects[i].effect;
        // The time is advanced first, so the effect's Update already sees the end of this step.
        e->elapsed += step;
        if (!e->Update(step)) {
            delete e;
            // The index stays where it is after an erase, since the next effect has moved into
            // this place.
            effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Done after Update, so the figure's place wins over a position the effect gave itself.
        // Without a figure the effect stays where it is.
        if (effects[i].follow && figure) e->SetPosition(figure->GetPosition());
        ++i;
    }
}

void CEffTest::FollowWithCamera(double step, const ObjectHandle& figure) {
    const std::shared_ptr<CCameraObj> cam = camera.lock();
    // A camera with a timeline moves itself, so the view is not pulled to the figure as well.
    if (cam && FindObjectTimeline(cam)) {
        cam->SetTargetOffset(0.0f, kCameraLift, 0.0f);
        cam->Update(step);
        return;
    }
    ObjectHandle followed;
    if (cam) {
        if (const int id = cam->GetTargetId(); id != 0) followed = FindObjectById(id);
    } else {
        followed = figure;
    }
    // The view follows the figure if the camera targets it or if there is no camera object. With
    // neither a figure nor a followed object, the camera's own target point is used. A camera
    // aimed at another object leaves the view alone.
    const float* target = nullptr;
    if (figure && followed == figure) target = figure->GetPosition();
    else if (!figure && !followed && cam) target = cam->GetTarget();
    if (!target) return;
    FieldCamera& view = FieldView().camera;
    view.targetX = target[0];
    view.targetY = target[1] + kCameraLift;
    view.targetZ = target[2];
    if (cam) cam->AdoptView();
}

// Whether the scene is on top is read before the control step, because a cancel in there raises
// "Script". The comparison further down notices the change within the same step.
int CEffTest::Update(double dt) {
    const bool onTop = CProcess::IsTopProcess(name);
    double step = dt;
    if (eff_ctrl_or_fast_action()) step *= 4.0;
    // The bound applies after the speed-up. With Ctrl held, a frame of 1/60 s becomes 1/15 s and
    // stays, while 1/30 s would become 2/15 s and is cut to 1/12 s.
    step = std::min(step, kStepLimit);
    moved = false;
    if (onTop) ControlPlayer(step);

    const ObjectHandle figure = player.lock();
    // An update may change the list; the step walks the objects listed at its start.
    const std::vector<ObjectHandle> listed = FieldObjectList();
    for (const ObjectHandle& o : listed) {
        // Camera objects are left to FollowWithCamera, which runs after the figure has moved.
        if (!o || o->desc.kind == kCameraKind) continue;
        // playerSpeed scales the figure's own clock as well as its walking distance, so its motion
        // keeps pace with its feet.
        o->Update(o == figure ? step * playerSpeed : step);
    }
    StepEffects(step, figure);

    const DIApplication& in = input_services::devices();
    // Testing the previous state too makes one press one toggle, however long H is held.
    if (eff_shift_held() && eff_held(in.keys[kKeyH]) && !eff_held(in.keys_previous[kKeyH])) debugRects = !debugRects;

    FollowWithCamera(step, figure);
    // Stops at exactly 0, which matters because ControlPlayer compares the timer with 0.0 before
    // it lets the figure walk or change motion.
    actionTimer = std::max(0.0, actionTimer - step);
    if (onTop && !CProcess::IsTopProcess(name)) {
        // Forgets the press point, so a release that arrives later is not matched with a press
        // made before the top was lost.
        cancelX = cancelY = -1;
        waitRelease = true;
    }
    auto& list = FieldObjectList();
    // Objects marked for removal leave the list after the step. The copy in `listed` still holds
    // them, so they are destroyed no earlier than the return from Update.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const ObjectHandle& o) { return o && (o->flags & CObject::kRemove) != 0; }),
               list.end());
    return 1;
}

int CEffTest::Draw() {
    (void)D3D_SetRenderTarget(nullptr);
    if (IDirect3DDevice9* d = graphic_services::d3d().device)
        (void)d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    if (const std::shared_ptr<CEffFieldObj> f = field.lock()) {
        const input_services::viewport_rect_t v = input_services::shell().viewport_rect();
        const RECT screen{v.left, v.top, v.right, v.bottom};
        f->Render(&screen, nullptr);
    }
    return 1;
}

int CEffTest::OnMessage(HWND, UINT message, WPARAM, LPARAM) {
    // ControlPlayer sets cursor kind 0 when the player walks or turns the camera by key; moving
    // the mouse brings kind 1 back.
    if (message == kMouseMove && CProcess::IsTopProcess(name) && cursor::CursorState().pending_kind == 0)
        cursor::SetCursorKind(1);
    return 1;
}

void CEffTest::DrawDebugRects() {
    if (!debugRects || effects.empty()) return;
    IDirect3DDevice9* d = graphic_services::d3d().device;
    if (!d) return;
    // The layout must match the vertex format set below: three position floats, then the diffuse
    // colour.
    struct line_vertex_t {
        float x, y, z;
        D3DCOLOR colour;
    };
    constexpr D3DCOLOR kRed = 0xFFFF0000u;
    std::vector<EffectScreenRect> rects;
    for (const SceneEffect& e : effects) {
        rects.clear();
        e.effect->GetScreenRects(&rects);
        if (rects.empty()) continue;
        if (const HRESULT hr = d->SetTexture(0, nullptr); FAILED(hr))
            DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
        graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        for (const EffectScreenRect& r : rects) {
            // Four line segments need five points, so the first corner is repeated to close the
            // outline.
            const line_vertex_t v[5] = {{r.left, r.top, 0.0f, kRed},
                                        {r.right, r.top, 0.0f, kRed},
                                        {r.right, r.bottom, 0.0f, kRed},
                                        {r.left, r.bottom, 0.0f, kRed},
                                        {r.left, r.top, 0.0f, kRed}};
            (void)d->DrawPrimitiveUP(D3DPT_LINESTRIP, 4, v, sizeof(line_vertex_t));
        }
    }
}

bool CEffFieldObj::AcceptStage(int stage, int, int) {
    // Other stages are accepted unchanged. The guards below stay alive to the end of the function
    // and so cover the drawing of the rectangles.
    if (stage != 13) return true;
    graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
    graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The field object has no pointer to its scene and reaches it through the current-process
    // slot; with an empty slot nothing extra is drawn.
    if (EffTestProcess* process = CurrentEffTestProcess(); process && process->scene)
        process->scene->DrawDebugRects();
    return true;
}

// ---------------------------------------------------------------- process

template <class T>
CGameProc<T>::CGameProc(const char* processName, CGameProc** currentSlot)
    : CProcess(processName), scene(std::make_shared<T>()), slot(currentSlot) {
    // With "Script" on top the new scene does not read the player's input, not even in Create's
    // warm-up steps.
    if (CProcess* script = CProcess::FindProcess("Script")) (void)CProcess::BringToTop(script);
}

template <class T>
CGameProc<T>::~CGameProc() {
    // The slot is emptied only if it still names this process, since by now it may be null or hold
    // a successor.
    if (slot && *slot == this) *slot = nullptr;
    scene.reset();
}

template <class T>
int CGameProc<T>::Update(double dt) {
    // The local handle keeps the scene alive through its own Update, even if that call makes the
    // process let go of it.
    if (const std::shared_ptr<T> s = scene) {
        s->Prepare();
        (void)s->Update(dt);
    }
    return 1;
}

template <class T>
int CGameProc<T>::Draw() {
    const std::shared_ptr<T> s = scene;
    if (s && CProcess::IsTopProcess(s->name)) {
        // Draws another process with this one's draw switch off meanwhile.
        auto draw_other = [this](CProcess* other) {
            // A walk like the one below, run inside the other process's Draw, skips processes
            // whose switch is off, so this one is not drawn again from within.
            const uint8_t was = draw_enabled;
            draw_enabled = 0;
            other->AddRef();
            (void)other->Draw();
            (void)other->Release();
            draw_enabled = was;
        };
        CProcess* backdrop = nullptr;
        CProcess* script = nullptr;
        bool ended = false;
        // The walk takes a copy: a process drawn may change the stack.
        const std::vector<CProcess*> stack = ProcessStack();
        // The first drawable process other than "Script" becomes the backdrop, and the next
        // drawable one ends the walk. For A, Script the order drawn is Script, A; for Script, A, B
        // it is B, A. For Script, A only A is drawn, and "Script" alone is drawn when there is no
        // backdrop.
        for (CProcess* p : stack) {
            if (p == this || !p->draw_enabled || p->name == "SystemMenu") continue;
            if (backdrop) {
                draw_other(p);
                draw_other(backdrop);
                ended = true;
                break;
            }
            if (p->name != "Script") backdrop = p;
            else if (!script) script = p;
        }
        if (!ended) {
            if (backdrop) draw_other(backdrop);
            else if (script) draw_other(script);
        }
    }
    if (s) {
        s->Prepare();
        (void)s->Draw();
    }
    return 1;
}

template <class T>
int CGameProc<T>::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const std::shared_ptr<T> s = scene;
    if (!s) return 1;
    s->Prepare();
    // The low word of WM_ACTIVATE is 0 when the window is being deactivated, so OnActivate runs
    // only on gaining activation, ahead of the message itself.
    if (message == kActivate && LOWORD(wparam) != 0) s->OnActivate();
    return s->OnMessage(window, message, wparam, lparam);
}

template <class T>
void CGameProc<T>::OnRelease() {
    if (const std::shared_ptr<T> s = scene) s->ProcessHook();
}

// The member bodies are in this source file, so a process for another scene type needs its own
// instantiation line here.
template class CGameProc<CEffTest>;

EffTestProcess*& CurrentEffTestProcess() {
    static EffTestProcess* current = nullptr;
    return current;
}

// ---------------------------------------------------------------- operations

bool EffTestCreate(const char* fieldName, const char* figure) {
    // The old scene has to go first: its destructor clears the shared object lists and would
    // otherwise take the new scene's objects with it.
    EffTestRelease();
    EffTestProcess*& slot = CurrentEffTestProcess();
    slot = new EffTestProcess("EffTest", &slot);
    if (!slot->scene) {
        EffTestRelease();
        return false;
    }
    // The scene may drop the process (a script reset); hold it for the call.
    const std::shared_ptr<CEffTest> scene = slot->scene;
    // A false answer leaves the process in the slot until EffTestRelease or the next
    // EffTestCreate.
    return scene->Create(fieldName, figure);
}

bool EffTestAddObject(const char* file, float x, float y, float z, float sx, float sy, float sz, float pitch,
                      float yaw, float roll) {
    EffTestProcess* process = CurrentEffTestProcess();
    if (!process || !process->scene) return false;
    return process->scene->AddObject(file, x, y, z, sx, sy, sz, pitch, yaw, roll);
}

bool EffTestBegin() {
    EffTestProcess* process = CurrentEffTestProcess();
    if (!process || !process->scene) return false;
    process->scene->Begin();
    process->update_enabled = 1;
    process->draw_enabled = 1;
    // The process is looked up by name, so nothing is raised if the stack no longer holds it.
    if (CProcess* found = CProcess::FindProcess(process->name)) (void)CProcess::BringToTop(found);
    return true;
}

void EffTestSetEnable(bool enable) {
    EffTestProcess* process = CurrentEffTestProcess();
    if (!process) return;
    process->update_enabled = enable ? 1 : 0;
    process->draw_enabled = enable ? 1 : 0;
}

bool EffTestCapture() {
    EffTestProcess* process = CurrentEffTestProcess();
    if (!process) return false;
    // The extra count keeps the process valid if its update or draw makes someone release it. Its
    // name is copied before the count is given back, because that Release may destroy it.
    process->AddRef();
    (void)process->Update(0.0);
    (void)process->Draw();
    const std::string layer = process->name;
    (void)process->Release();
    (void)CaptureToLayer(layer.c_str(), nullptr, 1.0f, 0);
    return true;
}

void EffTestRelease() {
    EffTestProcess*& slot = CurrentEffTestProcess();
    EffTestProcess* process = slot;
    // Emptied before Release, so code that runs during the destruction finds no current process. A
    // second call does nothing.
    slot = nullptr;
    if (process) (void)process->Release();
}

}  // namespace dunvel::field
