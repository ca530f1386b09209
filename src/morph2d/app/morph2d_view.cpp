/*
 * Puts rendered model frames on the screen through one textured quad, and loads and releases the
 * textures the models draw with. Initialize derives the view matrices from the current screen,
 * CreateSprite builds the quad with its effect and registers the device reset callback, and
 * PostModelDraw ends a model's offscreen frame and draws it over the display area. The reset
 * callback takes this apart in phase 0 and in any other phase rebuilds the view, the sprite and
 * then the models' renderers. Textures live in three lists that share one index, so an addition or
 * removal has to touch all three.
 */
#include "morph2d/app/morph2d_view.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A width of 0 means no size has been chosen yet; GetRenderTargetSize tests the width alone.
int32_t g_targetWidth = 0;
int32_t g_targetHeight = 0;

// The engine textures behind the managers' records, position for position.
std::vector<D3DTexture*>& engine_textures() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<D3DTexture*>;
    return *list;
}

// The screen sprite: the frame's texels times the sprite colour, over a quad
// whose corners are given in clip space.
const char kSpriteEffect[] =
    "effect 1\n"
    "# The screen sprite: a model's frame over the display area.\n"
    "parameter float4 baseColor\n"
    "parameter texture mainTexture\n"
    "technique ShaderNames_Normal\n"
    "  pass p0\n"
    "    vertex\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    gl_Position = dv_clip(vec4(a_position.xy, 0.0, 1.0));\n"
    "    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);\n"
    "}\n"
    "    end\n"
    "    fragment\n"
    "in vec2 v_uv;\n"
    "void main() { o_color = texture(mainTexture, v_uv) * baseColor; }\n"
    "    end\n"
    "  end\n"
    "end\n";

// Two triangles share the edge 1-2 and wind the same way; the corners are top left, top right,
// bottom left, bottom right, the order in which Render writes them.
const uint16_t kSpriteIndices[6] = {0, 1, 2, 1, 3, 2};

}  // namespace

// The result is built in a local array, so dst may be a or b, as it is in Initialize. With the
// translation in elements 12 and 13, a is applied to a point first and b second.
void MultiplyMatrix(const float* a, const float* b, float* dst) {
    float product[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
            product[4 * r + c] = sum;
        }
    }
    std::memcpy(dst, product, sizeof product);
}

// The first call picks a square whose side starts at 2048 and doubles until it covers the longer
// screen side: 1920x1080 gives 2048, 2560x1440 gives 4096. The choice then stays through later
// screen changes until it is set or reset. Either pointer may be null.
void GetRenderTargetSize(int32_t* width, int32_t* height) {
    if (g_targetWidth == 0) {
        const Morph2DScreen screen = GetMorph2DScreen();
        const int32_t side = std::max(screen.width, screen.height);
        int32_t size = 2048;
        while (size < side) size *= 2;
        g_targetWidth = g_targetHeight = size;
    }
    if (width) *width = g_targetWidth;
    if (height) *height = g_targetHeight;
}

// A width of 0 makes the next GetRenderTargetSize work out both values again, replacing the height
// given here as well.
void SetRenderTargetSize(int32_t width, int32_t height) {
    g_targetWidth = width;
    g_targetHeight = height;
}

void ResetRenderTargetSize() { SetRenderTargetSize(0, 0); }

// ---- Host's sprite effect ---------------------------------------------------

bool MAppAllocator::CreateShader() {
    // Has to come first, since the effect and declaration members are overwritten below.
    ReleaseShader();
    IDirect3DDevice9* device = GetMorph2DScreen().device;
    ID3DXBuffer* errors = nullptr;
    // The size leaves out the literal's terminating zero.
    const HRESULT hr = D3DXCreateEffect(device, kSpriteEffect, static_cast<UINT>(sizeof kSpriteEffect - 1), nullptr,
                                        nullptr, 0, nullptr, &_spriteEffect, &errors);
    if (FAILED(hr)) {
        _spriteEffect = nullptr;
        Morph2DLog("Cannot load the shaders (0x%08x)", static_cast<unsigned>(hr));
        if (errors) {
            Morph2DLog("%s", static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        return false;
    }
    // A successful compile can still hand back a buffer with warnings, and it has to be released
    // too.
    if (errors) errors->Release();
    // Two floats of position at byte 0 and two of texture coordinate at byte 8 make a 16 byte
    // vertex; the stride in Render's draw call must agree.
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    if (!device || FAILED(device->CreateVertexDeclaration(elements, &_spriteDeclaration))) {
        // Render takes a null declaration as the sign to skip its draw.
        _spriteDeclaration = nullptr;
        Morph2DLog("CreateVertexDeclaration failed");
    }
    return true;
}

// ---- Sprite -----------------------------------------------------------------

Morph2DSprite::Morph2DSprite(float left, float right, float bottom, float top)
    : _left(left), _right(right), _bottom(bottom), _top(top) {
    // Four vertices of x, y, u, v, zero until the first Render fills them in.
    _vertices = static_cast<float*>(MorphAllocate(4 * 4 * sizeof(float)));
    std::memset(_vertices, 0, 4 * 4 * sizeof(float));
    _indices = static_cast<uint16_t*>(MorphAllocate(sizeof kSpriteIndices));
    std::memcpy(_indices, kSpriteIndices, sizeof kSpriteIndices);
}

Morph2DSprite::~Morph2DSprite() {
    MorphDeallocate(_vertices);
    MorphDeallocate(_indices);
}

// Ends the sprite's life, so callers must replace or null their pointer straight after. The host
// is checked because it may already be gone, and a texture id the manager does not know is ignored
// there.
void Morph2DSprite::Destroy() {
    if (MAppAllocator::HasInstance() && MAppAllocator::GetInstance()->GetTextureManager())
        MAppAllocator::GetInstance()->GetTextureManager()->ReleaseTexture(_textureId);
    delete this;
}

void Morph2DSprite::Render(IDirect3DDevice9* device, int32_t tw, int32_t th, IDirect3DTexture9* texture) {
    // tw and th are the size of the space the corners are given in; zero would divide by zero
    // below.
    if (!_vertices || tw == 0 || th == 0) return;
    // Read anew on every call: the screen and display area change with the
    // device settings.
    const Morph2DScreen screen = GetMorph2DScreen();
    const float halfWidth = static_cast<float>(screen.width) * 0.5f;
    const float halfHeight = static_cast<float>(screen.height) * 0.5f;
    // Zero when a picture 720 times the scale high sits centred on the screen. With height 1200
    // and scale 1.5 the picture is 1080 high: an area top of 60 gives (60 - 60) * 2 = 0, one of 50
    // gives 20 pixels.
    const float dy = ((static_cast<float>(screen.height) - std::trunc(static_cast<float>(screen.scale * 720.0))) * 0.5f -
                      static_cast<float>(screen.area.top)) *
                     2.0f;
    const float halfTw = static_cast<float>(tw) * 0.5f, halfTh = static_cast<float>(th) * 0.5f;
    // Maps 0..tw to screen pixels, snaps down to a whole pixel, moves half a pixel left and
    // converts to clip space. Direct3D 9 has pixel centres on whole coordinates, so without the
    // half pixel the frame would be blurred by filtering. For a width of 1920 in both spaces, 0
    // becomes (0 - 0.5 - 960) / 960, about -1.0005.
    auto x_of = [&](float e) {
        const float xs = (e - halfTw) / halfTw * halfWidth + halfWidth;
        return (std::floor(xs) - 0.5f - halfWidth) / halfWidth;
    };
    // The shift is added before rounding, so the quad's edges keep to the pixel grid whatever dy
    // is. Here the rounding goes up and the half pixel is added.
    auto y_of = [&](float f) {
        const float ys = (f - halfTh) / halfTh * halfHeight + halfHeight;
        return (std::ceil(dy + ys) + 0.5f - halfHeight) / halfHeight;
    };
    const float xl = x_of(_left), xr = x_of(_right), yt = y_of(_top), yb = y_of(_bottom);
    const float quad[16] = {xl, yt, 0, 0, xr, yt, 1, 0, xl, yb, 0, 1, xr, yb, 1, 1};
    std::memcpy(_vertices, quad, sizeof quad);

    MAppAllocator* host = MAppAllocator::HasInstance() ? MAppAllocator::GetInstance() : nullptr;
    if (!device || !host || !host->GetSpriteEffect() || !host->GetSpriteDeclaration()) return;
    ID3DXEffect* effect = host->GetSpriteEffect();
    device->SetVertexDeclaration(host->GetSpriteDeclaration());
    // Ordinary alpha blending, set ahead of Begin and not put back, so later draws must set the
    // blend states they need.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    effect->SetTechnique("ShaderNames_Normal");
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    const D3DXVECTOR4 color(_color[0], _color[1], _color[2], _color[3]);
    effect->SetVector("baseColor", &color);
    effect->SetTexture("mainTexture", texture);
    // The parameters are set after BeginPass, so they reach the device only through this call;
    // without it the draw would use the old values.
    effect->CommitChanges();
    // Draws straight from the sprite's own memory, which leaves the device's stream 0 and index
    // buffer unset afterwards.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, _indices, D3DFMT_INDEX16, _vertices, 16);
    effect->EndPass();
    effect->End();
}

// ---- View -------------------------------------------------------------------

Morph2DView::Morph2DView() {
    // Made with the host, before the Framework and its allocator start.
    _deviceToScreen = new MorphMatrix44;
    _viewMatrix = new MorphViewMatrix;
}

Morph2DView::~Morph2DView() {
    _sharedFrame.DestroyOffscreenFrame();
    if (_sprite) _sprite->Destroy();
    _sprite = nullptr;
    delete _viewMatrix;
    delete _deviceToScreen;
}

void Morph2DView::Initialize() {
    const Morph2DScreen screen = GetMorph2DScreen();
    const float w = static_cast<float>(screen.AreaWidth()), h = static_cast<float>(screen.AreaHeight());
    // With an empty display area the divisions below have no meaning, so the matrices keep their
    // previous contents.
    if (w == 0.0f || h == 0.0f) return;
    const float W = static_cast<float>(screen.width), H = static_cast<float>(screen.height);
    // The view widens as the display area shrinks against the screen: an area 960 wide on a 1920
    // screen gives -2..2, a full width area -1..1.
    _viewMatrix->SetScreenRect(-W / w, W / w, -H / w, H / w);
    _viewMatrix->SetScale(1.0f, 1.0f);
    _deviceToScreen->LoadIdentity();
    // The move must come before the scale: it brings the area's centre to the origin in pixels,
    // and the scale then turns pixels into view units.
    MorphMatrix44 move;
    move.GetArray()[12] = -w * 0.5f;
    move.GetArray()[13] = -h * 0.5f;
    MultiplyMatrix(_deviceToScreen->GetArray(), move.GetArray(), _deviceToScreen->GetArray());
    MorphMatrix44 scale;
    // Both axes use the width's factor so that units stay square, and y is negated because pixels
    // count downwards. With screen and area both 1920x1080, x = 1920 becomes 960 * 2 / 1920 = 1
    // and y = 0 becomes 0.5625.
    scale.GetArray()[0] = (2.0f * W / w) / w;
    scale.GetArray()[5] = -(2.0f * W / w) / w;
    MultiplyMatrix(_deviceToScreen->GetArray(), scale.GetArray(), _deviceToScreen->GetArray());
    _viewMatrix->SetMaxScale(4.0f);
    _viewMatrix->SetMinScale(0.5f);
    _viewMatrix->SetMaxScreenRect(-2.0f, 2.0f, -2.0f, 2.0f);
}

// Replaces any earlier sprite and its effect with ones for the current display area; the corners
// are in screen pixels. The host must exist by now.
void Morph2DView::CreateSprite() {
    if (_sprite) _sprite->Destroy();
    const Morph2DScreen screen = GetMorph2DScreen();
    const float left = static_cast<float>(screen.area.left), top = static_cast<float>(screen.area.top);
    _sprite = new Morph2DSprite(left, left + static_cast<float>(screen.AreaWidth()),
                                top + static_cast<float>(screen.AreaHeight()), top);
    MAppAllocator::GetInstance()->CreateShader();
    // One registration, however often the sprite is made again.
    D3DApp::RemoveResetCallback(&Morph2DView::OnDeviceReset, this);
    D3DApp::AddResetCallback(&Morph2DView::OnDeviceReset, this);
    _recreateSprite = false;
}

// Call once a model's draws are done. Mode 0 has no offscreen frame to finish, mode 2 uses the
// frame shared by the models, and other modes use the model's own.
void Morph2DView::PostModelDraw(MAppModel* model) {
    if (_targetMode == 0) return;
    const Morph2DScreen screen = GetMorph2DScreen();
    MorphOffscreenFrame_D3D9& frame = _targetMode == 2 ? _sharedFrame : model->GetOffscreenFrame();
    // The frame must be ended before the sprite samples its texture, since a render target cannot
    // be drawn to and read at once.
    frame.EndDraw(screen.device);
    if (_recreateSprite) CreateSprite();
    if (!_sprite || !screen.device) return;
    IDirect3DDevice9* device = screen.device;
    // Wrapping would let the filter pull texels from the opposite edge into the border, so the
    // sprite clamps; the caller's modes are put back at the end.
    DWORD addressU = 0, addressV = 0;
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &addressU);
    device->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    if (_targetMode == 1 || _targetMode == 2) {
        // The model's alpha is applied to the finished frame, so overlapping parts fade as one
        // picture.
        _sprite->SetColor(1.0f, 1.0f, 1.0f, model->GetAlpha());
        // Outside what the model's draws reached, the frame holds its clear;
        // a clear of alpha 0 leaves the screen as it is under the sprite's
        // blend, so the scissor rectangle keeps the renderer from filling
        // those pixels (the ones inside are computed as before).
        DWORD scissorOn = FALSE;
        RECT scissorRect{};
        // The clear counts as transparent below one step of 255: 0.003 gives 0.765 and is cut,
        // 0.004 gives 1.02 and is not. If either old scissor setting cannot be read it could not
        // be restored, so the whole quad is drawn instead.
        const bool cut = _clearColor[3] * 255.0f < 1.0f &&
                         SUCCEEDED(device->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissorOn)) &&
                         SUCCEEDED(device->GetScissorRect(&scissorRect));
        if (cut) {
            RECT shown = ScreenAreaOf(frame.GetDrawnArea(), frame.GetBufferWidth(), frame.GetBufferHeight(), screen);
            // A scissor already in force may only be narrowed, so the two rectangles are
            // intersected.
            if (scissorOn) {
                shown.left = std::max(shown.left, scissorRect.left);
                shown.top = std::max(shown.top, scissorRect.top);
                shown.right = std::min(shown.right, scissorRect.right);
                shown.bottom = std::min(shown.bottom, scissorRect.bottom);
            }
            // Rectangles that do not meet come out inverted: 100..200 with 300..400 gives
            // 300..200, which becomes the empty 300..300.
            if (shown.right < shown.left) shown.right = shown.left;
            if (shown.bottom < shown.top) shown.bottom = shown.top;
            device->SetScissorRect(&shown);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        }
        // The screen size is passed as the corner space because CreateSprite gave the corners in
        // screen pixels.
        _sprite->Render(device, screen.width, screen.height, frame.GetTexture());
        if (cut) {
            device->SetScissorRect(&scissorRect);
            device->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorOn);
        }
    }
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, addressU);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
}

// Turns the drawn part of a frame into the screen rectangle its pixels can land on. For a 2048
// wide frame over an area from 0 to 1920, drawn columns 512..1024 give 480 - 8 = 472 to 960 + 8 =
// 968. Nothing drawn gives an empty rectangle, which cuts the whole sprite away.
RECT Morph2DView::ScreenAreaOf(const RECT& drawn, uint32_t frameWidth, uint32_t frameHeight,
                               const Morph2DScreen& screen) {
    if (drawn.left >= drawn.right || drawn.top >= drawn.bottom || frameWidth == 0 || frameHeight == 0) return RECT{};
    // The sprite spans the display area with the frame's top row at its top,
    // give or take the pixel its corners are snapped by and its vertical
    // shift; eight pixels more each way cover those and the filter's reach
    // into neighbouring texels.
    const double dy = std::fabs((static_cast<double>(screen.height) - std::trunc(screen.scale * 720.0)) * 0.5 -
                                static_cast<double>(screen.area.top));
    const double w = screen.AreaWidth(), h = screen.AreaHeight();
    const double fw = frameWidth, fh = frameHeight;
    const double left = screen.area.left + drawn.left / fw * w - 8.0;
    const double right = screen.area.left + drawn.right / fw * w + 8.0;
    const double top = screen.area.top + drawn.top / fh * h - 8.0 - dy;
    const double bottom = screen.area.top + drawn.bottom / fh * h + 8.0 + dy;
    const auto clamp = [](double v, int32_t limit) {
        return static_cast<LONG>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    // Left and top round down, right and bottom round up, so rounding never trims a drawn pixel;
    // the clamp keeps the rectangle on the screen.
    return RECT{clamp(std::floor(left), screen.width), clamp(std::floor(top), screen.height),
                clamp(std::ceil(right), screen.width), clamp(std::ceil(bottom), screen.height)};
}

void Morph2DView::ReleaseSprite() {
    if (_sprite) _sprite->Destroy();
    _sprite = nullptr;
    if (MAppAllocator::HasInstance()) MAppAllocator::GetInstance()->ReleaseShader();
}

// Direct3D 9 refuses to reset a device while default pool resources such as render targets are
// alive, so the shared frame goes along with the sprite.
void Morph2DView::OnDeviceLost() {
    ReleaseSprite();
    _sharedFrame.DestroyOffscreenFrame();
}

// The callback carries this view as its context, so call this before deleting the view; the
// destructor leaves the registration in place.
void Morph2DView::RemoveResetHandler() { D3DApp::RemoveResetCallback(&Morph2DView::OnDeviceReset, this); }

// Phase 0 runs before the device is reset and lets everything go; other phases build it up again.
// The registry and host are looked up on each call because either may not exist.
void Morph2DView::OnDeviceReset(int phase, int, void* context) {
    auto* view = static_cast<Morph2DView*>(context);
    MAppMorph2DManager* registry = MAppMorph2DManager::HasInstance() ? MAppMorph2DManager::GetInstance() : nullptr;
    MAppTextureManager* textures =
        MAppAllocator::HasInstance() ? MAppAllocator::GetInstance()->GetTextureManager() : nullptr;
    if (phase == 0) {
        view->OnDeviceLost();
        if (registry) registry->OnDeviceLost();
        if (textures) textures->ReleaseTextures();
        return;
    }
    // Matrices and sprite are both worked out from the screen, whose size may have changed with
    // the reset.
    view->Initialize();
    view->CreateSprite();
    if (!registry) return;
    for (int32_t i = 0; i < registry->GetModelCount(); ++i) {
        MAppModel* model = registry->GetModel(i);
        // A model's renderer is replaced before its textures are set up, and the textures need it
        // because phase 0 emptied the texture manager.
        model->DeleteRenderer();
        model->CreateRenderer(1);
        model->SetupTextures();
    }
}

// ---- Textures ---------------------------------------------------------------

MAppTextureManager::~MAppTextureManager() { ReleaseTextures(); }

// Each successful call adds a record with a new id, even for a path already loaded; only the
// engine texture behind it is shared. Returns null when the load fails. The record belongs to the
// manager and dies with ReleaseTexture or ReleaseTextures.
TextureInfo* MAppTextureManager::CreateTexture(const char* path, int32_t mipLevels) {
    D3DTexture* tex = D3DTexture::Find(path, true, D3DFMT_UNKNOWN);
    if (tex) {
        tex->AddRef();
    } else {
        const UINT kept = D3D_TextureMipLevels;
        // The mip count is an engine-wide setting, so it is changed for this one load and restored
        // whether or not the load succeeds.
        D3D_TextureMipLevels = GetMorph2DScreen().mipMap ? static_cast<UINT>(mipLevels) : 1u;
        if (FAILED(D3DTexture::CreateFromFile(path, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &tex))) tex = nullptr;
        D3D_TextureMipLevels = kept;
    }
    // An engine texture can exist without a device texture; the reference taken above is then
    // given back.
    if (!tex || !tex->texture) {
        Morph2DLog("Texture Load Error : %s", path);
        if (tex) tex->Release();
        return nullptr;
    }
    const uint64_t id = _lastId + 1;
    auto* texture = static_cast<IDirect3DTexture9*>(tex->texture);
    // The manager holds a reference to the device texture besides the one to the engine texture,
    // and the release methods give back both.
    texture->AddRef();
    _textures.Add(texture);
    engine_textures().push_back(tex);
    auto* record = MorphNew<TextureInfo>();
    record->id = id;
    record->width = static_cast<int32_t>(tex->texture_width);
    record->height = static_cast<int32_t>(tex->texture_height);
    record->fileName = path;
    _records.Add(record);
    _lastId = id;
    return record;
}

// The index returned is good for all three lists, but only until the next removal; -1 when the id
// is unknown.
int32_t MAppTextureManager::Find(uint64_t id) const {
    for (int32_t i = 0; i < _records.GetSize(); ++i) {
        if (_records[i]->id == id) return i;
    }
    return -1;
}

D3DTexture* MAppTextureManager::GetEngineTexture(int32_t index) {
    auto& list = engine_textures();
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

// Removes the entry at the same position from each list, which keeps the later entries matched.
// Unknown ids are ignored, so releasing twice does no harm.
void MAppTextureManager::ReleaseTexture(uint64_t id) {
    const int32_t i = Find(id);
    if (i < 0) return;
    MorphDelete(_records[i]);
    _records.Remove(i);
    _textures[i]->Release();
    _textures.Remove(i);
    auto& list = engine_textures();
    if (static_cast<size_t>(i) < list.size()) {
        list[static_cast<size_t>(i)]->Release();
        list.erase(list.begin() + i);
    }
}

// The id counter is not reset: after ids 1 to 3 are released the next texture gets 4, so an id
// kept from before finds nothing rather than a different texture.
void MAppTextureManager::ReleaseTextures() {
    auto& list = engine_textures();
    for (int32_t i = 0; i < _records.GetSize(); ++i) {
        MorphDelete(_records[i]);
        _textures[i]->Release();
        if (static_cast<size_t>(i) < list.size()) list[static_cast<size_t>(i)]->Release();
    }
    _records.Clear();
    _textures.Clear();
    list.clear();
}
