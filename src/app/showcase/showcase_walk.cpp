/*
 * Opens, steps and draws a walk through the demo field in a window of its own. toggle() loads the
 * field, its collision mesh and the figures, or hands over to close(); field_ being set is what
 * counts as open. advance() moves the collision body first, copies its position to the figure and
 * the camera target, and then updates the figures and the field. draw() renders through the field
 * object and puts the camera copies back. Without a collision mesh the body stays put, but the
 * updates go on.
 */
#include "app/showcase/showcase_walk.h"

#include "device/d3d_helpers.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/render_state.h"
#include "field/camera_object.h"
#include "field/field_obj.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace dunvel::startup {

namespace {

constexpr char kWalkField[] = "map\\field01\\field01.x";
constexpr char kWalkWay[] = "map\\field01\\field01wayB";
constexpr char kWalkModel[] = "chara\\puppet.x";
constexpr char kWalkSprite[] = "walker";
constexpr RECT kWalkWindow = {880, 250, 1240, 470};
constexpr float kWalkSpeed = 3.0f;  // units a second
constexpr float kWalkRadius = 0.6f, kWalkHeight = 1.8f;
const D3DXVECTOR3 kWalkStart(-6.0f, 0.0f, -6.0f);

const showcase_walk_t* g_walk_shown = nullptr;

void walk_drop_listed(const field::ObjectHandle& object) {
    auto& list = field::FieldObjectList();
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

}  // namespace

showcase_walk_t::showcase_walk_t() = default;

showcase_walk_t::~showcase_walk_t() { close(); }

const showcase_walk_t* ShownShowcaseWalk() { return g_walk_shown; }

void showcase_walk_t::close() {
    if (g_walk_shown == this) g_walk_shown = nullptr;
    // The objects leave the shared list before the handles are reset, because the list has entries
    // of its own that a reset here would not remove.
    for (const field::ObjectHandle& o : {figure_, standing_, field::ObjectHandle(field_)})
        if (o) walk_drop_listed(o);
    figure_.reset();
    standing_.reset();
    field_.reset();
    if (collision_) collision_->Release();
    collision_ = nullptr;
}

void showcase_walk_t::toggle() {
    if (shown()) {
        close();
        return;
    }
    // Loaded into a local first: if the file fails, field_ is still null, the window stays closed
    // and there is nothing to undo.
    auto made = std::make_shared<field::CFieldObj>();
    if (!made->Load(kWalkField)) return;
    (void)field::LoadSettingsForField(kWalkField);  // the defaults without the file
    field_ = made;
    field::FieldObjectList().push_back(field_);
    const std::string way = MakePathA(20, kWalkWay);
    if (FAILED(field::Collision_Load(&collision_, way.c_str()))) collision_ = nullptr;
    figure_ = field::CreateFieldObject(3, kWalkModel);
    standing_ = field::CreateFieldObject(2, kWalkSprite);
    if (standing_) {
        standing_->SetPosition(-7.0f, 0.0f, -3.0f);
        standing_->SetMotion("walk", true, 0.0);
    }
    body_ = field::CollisionBody{};
    body_.radius = kWalkRadius;
    body_.height = kWalkHeight;
    heading_ = 0.0f;
    if (collision_) (void)field::PlaceBody(collision_, &body_, kWalkStart);
    g_walk_shown = this;
}

void showcase_walk_t::advance(double elapsed) {
    if (!shown()) return;
    if (collision_ && elapsed > 0.0) {
        const float step = kWalkSpeed * static_cast<float>(elapsed);
        const D3DXVECTOR3 d(step * std::cos(heading_), 0.0f, step * std::sin(heading_));
        const D3DXVECTOR3 before = body_.position;
        field::MoveBodyStepped(collision_, &body_, d);
        // A wall ahead (or the edge of the walkable area): a quarter turn.
        const D3DXVECTOR3 moved = body_.position - before;
        // The body counts as stopped when it hit a face, stands on none, or covered less than a
        // quarter of its step: at 1/60 s the step is 0.05, so less than 0.0125. The heading wraps
        // at a full turn.
        if (body_.hitFace >= 0 || body_.face < 0 || D3DXVec3Length(&moved) < 0.25f * step)
            heading_ = std::fmod(heading_ + std::numbers::pi_v<float> * 0.5f, 2.0f * std::numbers::pi_v<float>);
    }
    if (figure_) {
        figure_->SetPosition(body_.position.x, body_.position.y, body_.position.z);
        // heading_ is measured from +x, the figure's from a quarter turn further and the other way
        // round: 0 becomes pi / 2, and pi / 2 becomes 0.
        figure_->SetHeading(std::numbers::pi_v<float> * 0.5f - heading_);
    }
    FieldViewSettings& view = field::FieldView();
    view.camera.targetX = body_.position.x;
    view.camera.targetY = body_.position.y;
    view.camera.targetZ = body_.position.z;
    for (const field::ObjectHandle& o : {figure_, standing_})
        if (o) o->Update(elapsed);
    field_->Update(elapsed);
}

void showcase_walk_t::draw() const {
    if (!shown()) return;
    D3DApplication& app = graphic_services::d3d();
    if (!app.device) return;
    // A full copy, taken before Render can change the shared camera.
    const D3DApplication camera = app;
    {
        graphic::view_transform_guard view;
        graphic::projection_transform_guard projection;
        graphic::render_state_guard fog(D3DRS_FOGENABLE);
        graphic::render_state_guard lighting(D3DRS_LIGHTING);
        graphic::render_state_guard ambient(D3DRS_AMBIENT);
        graphic::render_state_guard specular(D3DRS_SPECULARENABLE);
        field_->Render(&kWalkWindow, nullptr);
        app.view = camera.view;
        app.projection = camera.projection;
        std::copy(camera.perspective, camera.perspective + 4, app.perspective);
        app.eye = camera.eye;
        app.at = camera.at;
        app.up = camera.up;
    }
    // Stands outside the block so that the guards have already put the device's states and
    // transforms back.
    D3D_UpdateScreenTransform();
}

}  // namespace dunvel::startup
