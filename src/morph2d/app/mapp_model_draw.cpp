// Placement and drawing of a character model: the draw matrix that puts the
// model at its pivot, scale, rotation and position in screen pixels; the
// draw into the view's frame and onto the screen, with every device state
// it changes put back; and the screen rectangle of a hit area.
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/app/model_setting_json_ex.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Null while no host exists. HasInstance is asked first, so a draw or a hit test made without a
// host goes on without a view instead of calling GetInstance.
Morph2DView* view_of_host() {
    return MAppAllocator::HasInstance() ? MAppAllocator::GetInstance()->GetView() : nullptr;
}

// Draw saves and restores through these two lists, so a device state it changes must stand here,
// or the new value stays on the device afterwards. The sizes 4 and 7 are repeated in Draw's saved
// arrays and loops and have to change with them.
constexpr D3DSAMPLERSTATETYPE kSamplerStates[4] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                   D3DSAMP_MAXANISOTROPY};
constexpr D3DRENDERSTATETYPE kRenderStates[7] = {D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE,
                                                 D3DRS_SRCBLENDALPHA,    D3DRS_DESTBLENDALPHA,
                                                 D3DRS_SRCBLEND,         D3DRS_DESTBLEND,
                                                 D3DRS_CULLMODE};

// The frame's pixels (right and bottom excluded) that the model's drawables
// reach through `mvp`, a column-vector matrix into clip space, widened by
// two pixels each way for the rasteriser's rounding; the whole frame when a
// vertex lies at or behind the eye.
template <class Model> RECT reached_area(const Model& model, const MorphMatrix44& mvp, int32_t width, int32_t height) {
    const RECT whole{0, 0, width, height};
    const float* m = mvp.GetArray();
    // The bounds start inside out, so the first vertex replaces all four, and left > right after
    // the loops means that no vertex was seen.
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    for (int32_t d = 0; d < model.GetDrawableCount(); ++d) {
        const int32_t count = model.GetDrawableVertexCount(d);
        const float* positions = model.GetDrawableVertexPositions(d);
        if (count <= 0 || !positions) continue;
        for (int32_t i = 0; i < count; ++i) {
            const float x = positions[2 * i], y = positions[2 * i + 1];
            // Vertices are flat, so the z column m[8] to m[11] drops out of each sum. The test
            // below is written as a negation so that a NaN also ends in the whole frame.
            const float cw = m[3] * x + m[7] * y + m[15];
            if (!(cw > 1e-6f)) return whole;
            // Clip space runs from -1 to 1: x 0 in a frame 800 wide gives pixel 400. Clip y points
            // up and pixel y down, hence the subtraction for py.
            const float px = ((m[0] * x + m[4] * y + m[12]) / cw + 1.0f) * 0.5f * static_cast<float>(width);
            const float py = (1.0f - (m[1] * x + m[5] * y + m[13]) / cw) * 0.5f * static_cast<float>(height);
            if (!std::isfinite(px) || !std::isfinite(py)) return whole;
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
    }
    if (left > right) return RECT{};
    // Clamped while still a float, since converting a value beyond LONG's range is undefined. The
    // result may lie up to four pixels outside the frame.
    const auto edge = [](float v, int32_t limit) {
        return static_cast<LONG>(std::clamp(v, -4.0f, static_cast<float>(limit) + 4.0f));
    };
    // A reach from 10.3 to 20.2 gives left 8 and right 24, that is pixels 8 to 23, as the right
    // edge is excluded.
    return RECT{edge(std::floor(left) - 2.0f, width), edge(std::floor(top) - 2.0f, height),
                edge(std::ceil(right) + 3.0f, width), edge(std::ceil(bottom) + 3.0f, height)};
}

}  // namespace

// Starts from _modelMatrix and folds in pivot, scale, rotation and position in that order; matrix
// products do not commute, so swapping steps changes the placement. It must not be called while
// Draw has its own result stored in _modelMatrix, or the placement is applied twice.
void MAppModel::ComputeDrawMatrix(float* out) {
    const Morph2DScreen screen = GetMorph2DScreen();
    Morph2DView* view = view_of_host();
    if (_modelMatrix)
        std::memcpy(out, _modelMatrix->GetArray(), 16 * sizeof(float));
    else
        std::memcpy(out, MorphMatrix44().GetArray(), 16 * sizeof(float));
    // Without a view or a screen size, out keeps the bare model matrix. This also keeps the
    // divisions by W and H below from dividing by zero.
    if (!view || screen.width == 0 || screen.height == 0) return;
    // The view's full extent in its own units, taken as symmetric about 0. vh is negative because
    // pixels count downwards while the view's y grows upwards.
    const float vw = 2.0f * std::fabs(view->GetViewMatrix()->GetScreenRight());
    const float vh = -2.0f * std::fabs(view->GetViewMatrix()->GetScreenBottom());
    const float W = static_cast<float>(screen.width), H = static_cast<float>(screen.height);
    MorphMatrix44 pivot;
    // Pixels become a share of the screen, then view units: pivot 250 on a screen 1000 wide with
    // vw 2 gives -0.5.
    pivot.GetArray()[12] = -_pivotX / W * vw;
    pivot.GetArray()[13] = -_pivotY / H * vh;
    MultiplyMatrix(out, pivot.GetArray(), out);
    MorphMatrix44 scale;
    scale.GetArray()[0] = _scaleX;
    scale.GetArray()[5] = _scaleY;
    MultiplyMatrix(out, scale.GetArray(), out);
    MorphMatrix44 rotation;
    const float c = std::cos(_rotation), s = std::sin(_rotation);
    // Columns come first in the array, so (1, 0) goes to (c, s): a positive angle turns
    // counterclockwise where y points up.
    rotation.GetArray()[0] = c;
    rotation.GetArray()[1] = s;
    rotation.GetArray()[4] = -s;
    rotation.GetArray()[5] = c;
    MultiplyMatrix(out, rotation.GetArray(), out);
    MorphMatrix44 position;
    // Position counts from the screen's top left corner and the view from its centre, hence the
    // 0.5. With W 1000 and vw 2, x 750 gives 0.5; y 0 with vh -1.2 gives 0.6, the top edge.
    position.GetArray()[12] = (_positionX / W - 0.5f) * vw;
    position.GetArray()[13] = (_positionY / H - 0.5f) * vh;
    MultiplyMatrix(out, position.GetArray(), out);
}

// Takes the draw matrix as an argument and does not read _modelMatrix, so Draw and GetHitAreaRect
// share the same projection although only Draw replaces the model matrix.
void MAppModel::ComputeProjection(const float* drawMatrix, float* out) {
    const Morph2DScreen screen = GetMorph2DScreen();
    Morph2DView* view = view_of_host();
    MorphMatrix44 projection;
    projection.LoadIdentity();
    const int32_t areaHeight = screen.AreaHeight();
    // Makes a unit equally long both ways: in a 1600 by 900 area y is scaled by 1.778, so one unit
    // is 800 pixels across and 800 down. An area of height 0 keeps scale 1.
    projection.SetScale(1.0f, areaHeight ? static_cast<float>(screen.AreaWidth()) / static_cast<float>(areaHeight)
                                         : 1.0f);
    if (view) MultiplyMatrix(projection.GetArray(), view->GetViewMatrix()->GetArray(), projection.GetArray());
    MultiplyMatrix(projection.GetArray(), drawMatrix, out);
}

void MAppModel::Draw() {
    // These tests and the one for device, view and matrix come before any state is changed, so
    // returning here leaves nothing to put back.
    if (IsUpdating() || !IsInitialized() || _alpha == 0.0f) return;
    const Morph2DScreen screen = GetMorph2DScreen();
    IDirect3DDevice9* device = screen.device;
    Morph2DView* view = view_of_host();
    if (!device || !view || !_modelMatrix) return;

    // From here to the end there is no early return; one added later would have to restore the
    // sampler states, the render states and _modelMatrix first.
    DWORD savedSampler[2][4] = {};
    for (DWORD stage = 0; stage < 2; ++stage) {
        for (int k = 0; k < 4; ++k) device->GetSamplerState(stage, kSamplerStates[k], &savedSampler[stage][k]);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // Only stage 0 gets mip filtering, and only when the screen asks for it.
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER,
                                stage == 0 && screen.mipMap ? D3DTEXF_LINEAR : D3DTEXF_NONE);
        device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    }
    DWORD savedRender[7] = {};
    for (int k = 0; k < 7; ++k) device->GetRenderState(kRenderStates[k], &savedRender[k]);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With separate alpha off, the alpha channel is blended by the same factors as colour: alpha
    // 0.5 drawn over 0 stores 0.25.
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

    // The placed matrix replaces the model matrix only for this draw. If it were not put back, the
    // next ComputeDrawMatrix would start from it and the placement would add up frame by frame.
    float kept[16];
    std::memcpy(kept, _modelMatrix->GetArray(), sizeof kept);
    float drawMatrix[16];
    ComputeDrawMatrix(drawMatrix);
    _modelMatrix->CopyFrom(drawMatrix);

    int32_t targetWidth = 0, targetHeight = 0;
    GetRenderTargetSize(&targetWidth, &targetHeight);
    MorphRenderer_D3D9::BeginFrame(device, static_cast<uint32_t>(targetWidth), static_cast<uint32_t>(targetHeight));
    MorphOffscreenFrame_D3D9* target = nullptr;
    // Mode 0 draws straight to the current target and leaves target null, mode 2 uses the one
    // frame of the view, and other modes use this model's own frame. The clear below runs for each
    // model, so a picture in the shared frame lasts only until the next model draws.
    if (view->GetTargetMode() != 0) {
        MorphOffscreenFrame_D3D9& frame = view->GetTargetMode() == 2 ? view->GetSharedFrame() : _offscreenFrame;
        target = &frame;
        // The frame is made on the first draw that needs it, and again whenever it has become
        // invalid.
        if (!frame.IsValid()) {
            if (!frame.CreateOffscreenFrame(device, static_cast<uint32_t>(targetWidth),
                                            static_cast<uint32_t>(targetHeight))) {
                // A target of the screen's size fits where the power of two
                // did not; every later model keeps to it.
                frame.CreateOffscreenFrame(device, static_cast<uint32_t>(screen.width),
                                           static_cast<uint32_t>(screen.height));
                SetRenderTargetSize(screen.width, screen.height);
            }
        }
        frame.BeginDraw(device);
        const float* clear = view->GetClearColor();
        frame.Clear(device, clear[0], clear[1], clear[2], clear[3]);
    }
    // A releasing model still has its frame cleared and still reaches PostModelDraw; only its
    // drawables are left out.
    if (_model && !_releasing && _renderer) {
        MorphMatrix44 mvp;
        ComputeProjection(_modelMatrix->GetArray(), mvp.GetArray());
        _renderer->SetMvpMatrix(&mvp);
        _renderer->DrawModel();
        // Measured against the buffer's real size, which differs from targetWidth and targetHeight
        // when creation fell back to the screen's size.
        if (target)
            target->SetDrawnArea(reached_area(*_model, mvp, static_cast<int32_t>(target->GetBufferWidth()),
                                              static_cast<int32_t>(target->GetBufferHeight())));
    } else if (target) {
        // Reports that nothing was reached, so the area of an earlier draw does not stand for this
        // cleared frame.
        target->SetDrawnArea(RECT{});
    }
    // Filters are set again before the view's part, now with mip filtering off on stage 0 as well.
    for (DWORD stage = 0; stage < 2; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // Runs while _modelMatrix still holds the draw matrix and before the saved device states
    // return.
    view->PostModelDraw(this);
    if (_renderer) _renderer->UnbindTextures();
    _modelMatrix->CopyFrom(kept);

    for (DWORD stage = 0; stage < 2; ++stage) {
        for (int k = 0; k < 4; ++k) device->SetSamplerState(stage, kSamplerStates[k], savedSampler[stage][k]);
    }
    for (int k = 0; k < 7; ++k) device->SetRenderState(kRenderStates[k], savedRender[k]);
}

// On false the four outputs are left untouched. A model less than fully opaque has no hit areas,
// and areaName must not be null since it goes to strcmp. With duplicate names the first entry
// wins.
bool MAppModel::GetHitAreaRect(const char* areaName, float* left, float* top, float* right, float* bottom) {
    if (GetOpacity() < 1.0f || !_setting || !_model) return false;
    int32_t area = -1;
    for (int32_t i = 0; i < _setting->GetHitAreasCount(); ++i) {
        if (std::strcmp(_setting->GetHitAreaName(i), areaName) == 0) {
            area = i;
            break;
        }
    }
    if (area < 0) return false;
    const int32_t drawable = _model->GetDrawableIndex(_setting->GetHitAreaId(area));
    if (drawable < 0) return false;
    const int32_t count = _model->GetDrawableVertexCount(drawable);
    const float* positions = _model->GetDrawableVertexPositions(drawable);
    // A drawable without vertices has no box.
    if (count <= 0 || !positions) return false;
    float l = positions[0], r = positions[0], t = positions[1], b = positions[1];
    for (int32_t j = 1; j < count; ++j) {
        const float x = positions[2 * j], y = positions[2 * j + 1];
        if (x < l) l = x;
        if (x > r) r = x;
        if (y < t) t = y;
        if (y > b) b = y;
    }
    float drawMatrix[16];
    ComputeDrawMatrix(drawMatrix);
    D3DXMATRIX world;
    // D3DX stores rows for row vectors, which gives the same sixteen floats in memory as columns
    // for column vectors, so the product can be written straight into the matrix. It already holds
    // projection and view, so both are passed as null below.
    ComputeProjection(drawMatrix, &world._11);
    const Morph2DScreen screen = GetMorph2DScreen();
    D3DVIEWPORT9 viewport{};
    // The viewport is the screen's drawing area, so the results are screen pixels that include the
    // area's left and top.
    viewport.X = static_cast<DWORD>(screen.area.left);
    viewport.Y = static_cast<DWORD>(screen.area.top);
    viewport.Width = static_cast<DWORD>(screen.AreaWidth());
    viewport.Height = static_cast<DWORD>(screen.AreaHeight());
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    const D3DXVECTOR3 firstIn(l, t, 0.0f), secondIn(r, b, 0.0f);
    D3DXVECTOR3 first, second;
    D3DXVec3Project(&first, &firstIn, &viewport, nullptr, nullptr, &world);
    D3DXVec3Project(&second, &secondIn, &viewport, nullptr, nullptr, &world);
    // t is the smallest y in a space where y points up, so it projects to the lower edge; the top
    // therefore comes from the second corner.
    float outLeft = first.x, outTop = second.y, outRight = second.x, outBottom = first.y;
    const float ox = _setting->GetHitAreaOffsetX(area) * static_cast<float>(screen.scale);
    const float oy = _setting->GetHitAreaOffsetY(area) * static_cast<float>(screen.scale);
    const float sx = _setting->GetHitAreaScaleX(area);
    const float sy = _setting->GetHitAreaScaleY(area);
    // The offset moves the centre and the scale widens about it. With edges 100 and 200, offset
    // 10, screen scale 2 and sx 1.5, the centre is 170 and the half width 75, giving 95 to 245.
    const float cx = (outLeft + outRight) / 2.0f + ox;
    const float halfWidth = (outRight - outLeft) / 2.0f * sx;
    outLeft = cx - halfWidth;
    outRight = cx + halfWidth;
    const float cy = (outTop + outBottom) / 2.0f + oy;
    const float halfHeight = (outBottom - outTop) / 2.0f * sy;
    outTop = cy - halfHeight;
    outBottom = cy + halfHeight;
    // Each output may be null when the caller does not need it.
    if (left) *left = outLeft;
    if (top) *top = outTop;
    if (right) *right = outRight;
    if (bottom) *bottom = outBottom;
    return true;
}
