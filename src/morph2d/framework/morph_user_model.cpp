/*
 * Turns loaded bytes into the parts of one displayed model and keeps those parts until they are
 * replaced or the object dies. LoadModel comes first: it sets the model and matrix that IsHit
 * reads, and CreateRenderer hands that model to the renderer. Because LoadModel also drops the
 * renderer, CreateRenderer has to be called again after each load. Pose, physics and user data are
 * replaced one by one and survive a model reload. Motions and expressions are returned to the
 * caller and not kept here.
 */
#include "morph2d/framework/morph_user_model.h"

#include "morph2d/app/breath_ex.h"
#include "morph2d/app/eye_blink_ex.h"
#include "morph2d/framework/morph_expression_motion.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_model_user_data.h"
#include "morph2d/framework/morph_motion.h"
#include "morph2d/framework/morph_physics.h"
#include "morph2d/framework/morph_pose.h"
#include "morph2d/framework/morph_renderer.h"

// The void pointer must have started as a MorphUserModel*, as it does in the constructor, because
// the cast back does not adjust for any other type. The call is virtual, so a derived class
// receives the event in its own OnMotionEvent; without custom data the event is dropped.
void DefaultMotionEventCallback(const MorphMotionQueueManager* /*manager*/, const mphString& eventValue,
                                void* customData) {
    if (customData) static_cast<MorphUserModel*>(customData)->OnMotionEvent(eventValue);
}

MorphUserModel::MorphUserModel() {
    _motionManager = MorphNew<MorphMotionManager>();
    // Only the motion manager reports events; the expression manager gets no callback here.
    _motionManager->SetEventCallback(&DefaultMotionEventCallback, this);
    _expressionManager = MorphNew<MorphMotionManager>();
    _dragManager = MorphNew<MorphTargetPoint>();
}

MorphUserModel::~MorphUserModel() {
    MorphDelete(_motionManager);
    MorphDelete(_expressionManager);
    // The model is handed back to the mdl that created it, so this must come before the mdl itself
    // is deleted.
    if (_mdl) _mdl->DeleteModel(_model);
    MorphMdl::Delete(_mdl);
    MorphDelete(_modelMatrix);
    MorphPose::Delete(_pose);
    EyeBlinkEx::Delete(_eyeBlink);
    BreathEx::Delete(_breath);
    MorphDelete(_dragManager);
    MorphPhysics::Delete(_physics);
    MorphModelUserData::Delete(_modelUserData);
    MorphRenderer_D3D9::Delete(_renderer);
}

// Sets only the target of the drag point. The values read by GetDragX and GetDragY change through
// SetDragPosition alone.
void MorphUserModel::SetDragging(float x, float y) { _dragManager->SetTarget(x, y); }

void MorphUserModel::SetAcceleration(float x, float y, float z) {
    _accelerationX = x;
    _accelerationY = y;
    _accelerationZ = z;
}

// Each pointer is nulled after its delete, since the object lives on and LoadModel may return
// early with these fields still empty.
void MorphUserModel::ReleaseModel() {
    // The renderer keeps the model it was made for.
    DeleteRenderer();
    MorphDelete(_modelMatrix);
    _modelMatrix = nullptr;
    if (_mdl) _mdl->DeleteModel(_model);
    _model = nullptr;
    MorphMdl::Delete(_mdl);
    _mdl = nullptr;
}

void MorphUserModel::LoadModel(const uint8_t* bytes, uint32_t size, bool shouldCheckMdlConsistency) {
    ReleaseModel();
    _mdl = MorphMdl::Create(bytes, size, shouldCheckMdlConsistency);
    if (!_mdl) {
        MORPH_LOG_ERROR("Failed to MorphMdl::Create().\n");
        return;
    }
    _model = _mdl->CreateModel();
    if (!_model) {
        MORPH_LOG_ERROR("Failed to CreateModel().\n");
        // The mdl stays loaded here, so a non-null GetMdl does not prove that there is a model.
        return;
    }
    _model->SaveParameters();
    _modelMatrix = MorphNew<MorphModelMatrix>(_model->GetCanvasWidth(), _model->GetCanvasHeight());
}

AMorphMotion* MorphUserModel::LoadMotion(const uint8_t* bytes, uint32_t size, const char* /*name*/,
                                         AMorphMotion::FinishedCallback onFinished) {
    return MorphMotion::Create(bytes, size, onFinished);
}

AMorphMotion* MorphUserModel::LoadExpression(const uint8_t* bytes, uint32_t size, const char* /*name*/) {
    return MorphExpressionMotion::Create(bytes, size);
}

void MorphUserModel::LoadPose(const uint8_t* bytes, uint32_t size) {
    MorphPose::Delete(_pose);
    _pose = MorphPose::Create(bytes, size);
}

void MorphUserModel::LoadPhysics(const uint8_t* bytes, uint32_t size) {
    MorphPhysics::Delete(_physics);
    _physics = MorphPhysics::Create(bytes, size);
}

void MorphUserModel::LoadUserData(const uint8_t* bytes, uint32_t size) {
    MorphModelUserData::Delete(_modelUserData);
    _modelUserData = MorphModelUserData::Create(bytes, size);
}

// Tests a box and not the drawable's outline: with vertices (0,0), (2,0) and (0,2), a point that
// maps to (1.5,1.5) hits although it lies outside the triangle.
bool MorphUserModel::IsHit(MorphId* drawableId, float pointX, float pointY) {
    if (!_model || !_modelMatrix) return false;
    const int32_t index = _model->GetDrawableIndex(drawableId);
    if (index < 0) return false;
    const int32_t count = _model->GetDrawableVertexCount(index);
    const float* vertices = _model->GetDrawableVertexPositions(index);
    if (count <= 0 || !vertices) return false;
    // Positions are x, y pairs. Vertex 0 seeds the box, which is why the empty case must return
    // earlier and the loop starts at 1.
    float left = vertices[0], right = vertices[0];
    float top = vertices[1], bottom = vertices[1];
    for (int32_t j = 1; j < count; ++j) {
        const float x = vertices[2 * j];
        const float y = vertices[2 * j + 1];
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
    }
    // Moving the one point back into the vertices' space saves transforming every vertex.
    const float tx = _modelMatrix->InvertTransformX(pointX);
    const float ty = _modelMatrix->InvertTransformY(pointY);
    return left <= tx && tx <= right && top <= ty && ty <= bottom;
}

void MorphUserModel::OnMotionEvent(const mphString& eventValue) { MORPH_LOG_INFO("%s\n", eventValue.GetText()); }

void MorphUserModel::CreateRenderer(int32_t maskBufferCount) {
    DeleteRenderer();
    _renderer = MorphRenderer_D3D9::Create();
    _renderer->Initialize(_model, maskBufferCount);
}

void MorphUserModel::DeleteRenderer() {
    MorphRenderer_D3D9::Delete(_renderer);
    _renderer = nullptr;
}
