/*
 * Shows two copies of one mesh side by side, the left one turning and animated, the right one held
 * in a single pose. A jointed figure is loaded and advanced beside them, independently of whether
 * the mesh loads; draw renders the two mesh copies. Load comes first, then advance and draw once
 * per frame, and both cope with models that failed to load.
 */
#include "app/showcase/showcase_puppet.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "engine/graphic_services.h"
#include "field/model.h"
#include "app/showcase/showcase_window.h"
#include "engine/render_state.h"
#include "engine/log.h"
#include "puppet/articulated/frame_evaluation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace dunvel::startup {

namespace {

constexpr float kTurnPerSecond = 0.6f;  // radians
constexpr D3DVIEWPORT9 kWindow = {880, 250, 360, 440, 0.0f, 1.0f};
constexpr float kSpacing = 0.7f;  // each model's distance from the window's middle

// Places the model at x, turned by `angle` about y.
void place(field::CModel* model, float x, float angle) {
    D3DXMATRIX turn, move;
    D3DXMatrixRotationY(&turn, angle);
    D3DXMatrixTranslation(&move, x, 0.0f, 0.0f);
    // D3DX matrices apply from left to right, so the model turns about its own axis and is then
    // moved to x. The reverse order would swing it around the window's middle.
    model->SetWorldMatrix(turn * move);
}

// A model of the puppet playing "Sway"; null when the mesh cannot be loaded.
field::CModel* load_model() {
    auto* model = new field::CModel();
    if (FAILED(model->Load("mesh\\chara\\puppet.x", nullptr, nullptr, false, D3DXMESH_MANAGED))) {
        // The model is reference counted, so a failed load is given up with Release and not with
        // delete.
        model->Release();
        return nullptr;
    }
    const int32_t sway = model->mesh->FindAnimationSet("Sway");
    // A negative index means the mesh has no such animation; the model is still returned and shown
    // without it.
    if (sway >= 0) (void)model->mesh->SetAnimation(sway, 0);
    return model;
}

// The demo's jointed figure, its animations logged as pack:animation.
std::shared_ptr<articulated::CArticulated> load_jointed() {
    auto figure = articulated::CArticulated::Create("demo");
    if (!figure) return nullptr;
    // Entries are joined with a comma, as in "a:walk, a:run"; the empty test keeps a comma from
    // leading the text.
    std::string names;
    for (const auto& pack : figure->project->animePacks)
        for (const auto& animation : pack->animeList)
            names += (names.empty() ? "" : ", ") + pack->name + ":" + animation->name;
    DebugPrintA("Showcase: jointed figure \"%s\": %s", "demo", names.c_str());
    (void)figure->Play(figure->FindAnimation("walk"), true, 0.0);
    return figure;
}

}  // namespace

showcase_puppet_t::~showcase_puppet_t() {
    if (turning_) turning_->Release();
    if (frozen_) frozen_->Release();
}

void showcase_puppet_t::load() {
    if (!jointed_) jointed_ = load_jointed();
    // Stops when the turning model is already there or cannot be loaded. In the second case the
    // pointer stays null, so a later call tries again.
    if (turning_ || !(turning_ = load_model())) return;
    frozen_ = load_model();
    place(turning_, -kSpacing, angle_);
    if (frozen_) {
        // Clears this one bit and keeps the other flags; the cast is needed because ~ widens the
        // value to int.
        frozen_->flags &= static_cast<uint8_t>(~field::CModel::kAnimating);
        place(frozen_, kSpacing, 0.0f);
        frozen_->Update(0.0, nullptr);  // posed once where it stands
    }
}

void showcase_puppet_t::advance(double elapsed) {
    if (jointed_) {
        jointed_->Advance(elapsed);
        // Keyframes are converted only when the figure marks its frame as dirty, which saves the
        // work on unchanged frames.
        if (jointed_->frameDirty)
            articulated::ConvertKeyframes(*jointed_, {jointed_->currentPack, jointed_->currentAnimation});
    }
    if (!turning_) return;
    angle_ = std::fmod(angle_ + kTurnPerSecond * static_cast<float>(elapsed), 6.2831855f);
    // The new angle is placed before the models are advanced, so that step already works with this
    // frame's matrix. At 0.6 radians a second a full turn takes about 10.5 seconds.
    place(turning_, -kSpacing, angle_);
    field::AdvanceAllModels(elapsed);
}

void showcase_puppet_t::draw() const {
    if (!turning_) return;
    const showcase_window_scope scope(kWindow);
    if (!scope.active()) return;
    IDirect3DDevice9* device = scope.device();
    // Only depth is cleared, so the picture already on the screen stays visible behind the models.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 1.6f, -4.6f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.8f, static_cast<float>(kWindow.Width) / static_cast<float>(kWindow.Height), 0.1f, 50.0f);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.6f, -0.5f, 0.7f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
    for (const field::CModel* model : {turning_, frozen_}) {
        // The frozen copy is loaded separately and may be null while the turning one exists.
        if (model) (void)model->mesh->Render();
    }
}

}  // namespace dunvel::startup
