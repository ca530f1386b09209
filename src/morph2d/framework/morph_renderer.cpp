/*
 * Draws a model's drawables with Direct3D 9 and a D3DX effect, clipping masks included.
 * SetConstantSettings has to come before Initialize, which copies the indices and allocates the
 * vertex arrays and mask buffers; BeginFrame then supplies the device and viewport for the draws.
 * DrawModel saves the device states, runs RenderModel and restores them. RenderModel prepares the
 * masks first and then sends the visible drawables in render order through DrawMeshDX9, which
 * fills the vertices, to SubmitDraw, which sets up the effect and draws. The clipping contexts set
 * on the renderer tell these two whether a mask or a visible mesh is being drawn.
 */
#include "morph2d/framework/morph_renderer.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_render_state.h"
#include "morph2d/framework/morph_shader.h"
#include "platform/d3dx9.h"

#include <cstring>

// Shared by all renderers: they draw through one device, one state record and one shader, so
// changing the device here changes it for each of them.
uint32_t MorphRenderer_D3D9::s_bufferSetNum = 0;
IDirect3DDevice9* MorphRenderer_D3D9::s_device = nullptr;
uint32_t MorphRenderer_D3D9::s_viewportWidth = 0;
uint32_t MorphRenderer_D3D9::s_viewportHeight = 0;
MorphRenderState_D3D9* MorphRenderer_D3D9::s_renderStateManager = nullptr;
MorphShader_D3D9* MorphRenderer_D3D9::s_shaderManager = nullptr;

namespace {

D3DXMATRIX ToD3DX(const MorphMatrix44& matrix) {
    D3DXMATRIX out;
    const float* v = matrix.GetArray();
    for (int32_t r = 0; r < 4; ++r) {
        // Elements are copied without a transpose: v[12] lands in m[3][0], the row where D3DX
        // keeps the translation for row vectors.
        for (int32_t c = 0; c < 4; ++c) out.m[r][c] = v[4 * r + c];
    }
    return out;
}

D3DXVECTOR4 ToVector(const MorphTextureColor& color) { return D3DXVECTOR4(color.R, color.G, color.B, color.A); }

}  // namespace

// ---- MorphRenderer ----

void MorphRenderer::Initialize(MorphModel* model, int32_t /*maskBufferCount*/) { _model = model; }

void MorphRenderer::DrawModel() {
    if (!_model) return;
    // Saving also refills the shared state record from the device. RenderModel can therefore leave
    // out states that already have the wanted value, and the restore must follow even if
    // RenderModel returns early.
    SaveDeviceState();
    RenderModel();
    RestoreDeviceState();
}

// ---- statics ----

void MorphRenderer_D3D9::SetConstantSettings(uint32_t bufferSetNum, IDirect3DDevice9* device) {
    s_bufferSetNum = bufferSetNum;
    s_device = device;
}

MorphRenderer_D3D9* MorphRenderer_D3D9::Create() { return MorphNew<MorphRenderer_D3D9>(); }

void MorphRenderer_D3D9::Delete(MorphRenderer_D3D9* renderer) { MorphDelete(renderer); }

void MorphRenderer_D3D9::BeginFrame(IDirect3DDevice9* device, uint32_t viewportWidth, uint32_t viewportHeight) {
    s_device = device;
    s_viewportWidth = viewportWidth;
    s_viewportHeight = viewportHeight;
    // Whatever happened to the device between frames is unknown to the record, so it is forgotten
    // before the first setter of the frame.
    GetRenderStateManager()->ResetFrame();
    GetShaderManager()->SetupShader(device);
}

MorphRenderState_D3D9* MorphRenderer_D3D9::GetRenderStateManager() {
    // Created on first use, so after ReleaseStatics the next call makes a new one.
    if (!s_renderStateManager) s_renderStateManager = MorphNew<MorphRenderState_D3D9>();
    return s_renderStateManager;
}

MorphShader_D3D9* MorphRenderer_D3D9::GetShaderManager() {
    if (!s_shaderManager) s_shaderManager = MorphNew<MorphShader_D3D9>();
    return s_shaderManager;
}

void MorphRenderer_D3D9::ReleaseShader() {
    // Reads the pointer directly instead of calling GetShaderManager, which would create a manager
    // just to release its program.
    if (s_shaderManager) s_shaderManager->ReleaseShaderProgram();
}

void MorphRenderer_D3D9::ReleaseStatics() {
    MorphDelete(s_renderStateManager);
    s_renderStateManager = nullptr;
    MorphDelete(s_shaderManager);
    s_shaderManager = nullptr;
}

// ---- a renderer ----

MorphRenderer_D3D9::~MorphRenderer_D3D9() { ReleaseStores(); }

void MorphRenderer_D3D9::ReleaseStores() {
    // The frames are destroyed one by one before the vectors that hold them are cleared.
    for (int32_t b = 0; b < _offscreenFrameBuffers.GetSize(); ++b) {
        for (int32_t i = 0; i < _offscreenFrameBuffers[b].GetSize(); ++i) {
            _offscreenFrameBuffers[b][i].DestroyOffscreenFrame();
        }
    }
    _offscreenFrameBuffers.Clear();
    // _drawableNum still has to be the count the arrays were allocated with, so it is set to 0
    // only after this loop.
    for (int32_t i = 0; i < _drawableNum; ++i) {
        if (_vertexStore) MorphDeallocate(_vertexStore[i]);
        if (_indexStore) MorphDeallocate(_indexStore[i]);
    }
    MorphDeallocate(_vertexStore);
    MorphDeallocate(_indexStore);
    _vertexStore = nullptr;
    _indexStore = nullptr;
    _drawableNum = 0;
    MorphDelete(_clippingManager);
    _clippingManager = nullptr;
}

void MorphRenderer_D3D9::Initialize(MorphModel* model, int32_t maskBufferCount) {
    // These checks come before ReleaseStores, so a call that fails here leaves the earlier model
    // and its buffers in place.
    if (s_bufferSetNum == 0) {
        MORPH_LOG_ERROR("ContextNum has not been set.\n");
        return;
    }
    if (!s_device) {
        MORPH_LOG_ERROR("Device has not been set.\n");
        return;
    }
    if (!model) return;
    // Initialize may be called again for another model; the old arrays are freed here, while
    // _drawableNum still matches them.
    ReleaseStores();
    if (maskBufferCount <= 0) {
        MORPH_LOG_WARNING(
            "The number of render textures must be an integer greater than or equal to 1. Set the number of render "
            "textures to 1.\n");
        maskBufferCount = 1;
    }
    if (model->IsUsingMasking()) {
        // Stays null for a model without masks. RenderModel then skips the mask step and draws
        // each drawable without a clipping context.
        _clippingManager = MorphNew<MorphClippingManager_DX9>();
        _clippingManager->Initialize(*model, model->GetDrawableCount(), model->GetDrawableMasks(),
                                     model->GetDrawableMaskCounts(), maskBufferCount);
        // Each buffer set gets its own full group of mask textures: 2 sets with 3 mask buffers
        // make 6 frames. The clipping manager is initialized first because the frames take their
        // size from it.
        for (uint32_t b = 0; b < s_bufferSetNum; ++b) {
            _offscreenFrameBuffers.Add(mphVector<MorphOffscreenFrame_D3D9>());
            // The reference is taken after Add, so it names the element in the vector and not the
            // temporary that was passed in.
            mphVector<MorphOffscreenFrame_D3D9>& set = _offscreenFrameBuffers[_offscreenFrameBuffers.GetSize() - 1];
            for (int32_t i = 0; i < maskBufferCount; ++i) {
                set.Add(MorphOffscreenFrame_D3D9());
                set[i].CreateOffscreenFrame(s_device,
                                            static_cast<uint32_t>(_clippingManager->GetClippingMaskBufferWidth()),
                                            static_cast<uint32_t>(_clippingManager->GetClippingMaskBufferHeight()));
            }
        }
    }

    const int32_t drawableCount = model->GetDrawableCount();
    _sortedDrawableIndexList.Resize(drawableCount, 0, true);
    MorphRenderer::Initialize(model, maskBufferCount);

    _drawableNum = drawableCount;
    // At least one slot is allocated, so that a model without drawables still gets a _vertexStore;
    // RenderModel takes a null one as not initialized.
    const uint32_t slots = static_cast<uint32_t>(drawableCount > 0 ? drawableCount : 1);
    _vertexStore = static_cast<MorphVertexD3D9**>(MorphAllocate(slots * sizeof(MorphVertexD3D9*)));
    _indexStore = static_cast<uint16_t**>(MorphAllocate(slots * sizeof(uint16_t*)));
    for (int32_t i = 0; i < drawableCount; ++i) {
        const int32_t vertexCount = model->GetDrawableVertexCount(i);
        // An empty drawable gets a null entry, which DrawMeshDX9 checks before drawing. The
        // contents are left unset here, as they are written anew on each draw.
        _vertexStore[i] = vertexCount > 0 ? static_cast<MorphVertexD3D9*>(MorphAllocate(
                                                static_cast<uint32_t>(vertexCount) * sizeof(MorphVertexD3D9)))
                                          : nullptr;
        const int32_t indexCount = model->GetDrawableIndexCount(i);
        if (indexCount > 0) {
            _indexStore[i] = static_cast<uint16_t*>(MorphAllocate(static_cast<uint32_t>(indexCount) * 2u));
            // The indices are copied once, at 2 bytes each, and later draws use this copy. A
            // change in the model's index list has no effect until Initialize runs again.
            std::memcpy(_indexStore[i], model->GetDrawableIndices(i), static_cast<size_t>(indexCount) * 2u);
        } else {
            _indexStore[i] = nullptr;
        }
    }
    // The count is kept per renderer, so a later SetConstantSettings does not change the rotation
    // of a renderer whose mask buffers already exist.
    _bufferSetCount = static_cast<int32_t>(s_bufferSetNum);
    _currentBufferSet = 0;
}

MorphOffscreenFrame_D3D9* MorphRenderer_D3D9::GetMaskBuffer(int32_t bufferSet, int32_t index) {
    // The set can be out of range in normal use: a model without masks has no sets at all. Callers
    // have to handle null.
    if (bufferSet < 0 || bufferSet >= _offscreenFrameBuffers.GetSize()) return nullptr;
    mphVector<MorphOffscreenFrame_D3D9>& set = _offscreenFrameBuffers[bufferSet];
    if (index < 0 || index >= set.GetSize()) return nullptr;
    return &set[index];
}

void MorphRenderer_D3D9::BindTexture(int32_t modelTextureNo, IDirect3DTexture9* texture) {
    _textures[modelTextureNo] = texture;
}

IDirect3DTexture9* MorphRenderer_D3D9::GetTexture(int32_t textureNo) {
    if (textureNo < 0) return nullptr;
    return _textures[textureNo];
}

void MorphRenderer_D3D9::SetSamplerZero() {
    // Called again for each draw. While the anisotropy stays the same this costs a comparison,
    // since the state record holds back repeated values.
    GetRenderStateManager()->SetTextureFilter(s_device, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
                                              D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, GetAnisotropy());
}

void MorphRenderer_D3D9::SaveDeviceState() { GetRenderStateManager()->Save(s_device); }

void MorphRenderer_D3D9::RestoreDeviceState() { GetRenderStateManager()->Restore(s_device); }

void MorphRenderer_D3D9::UnbindTextures() {
    MorphShader_D3D9* shader = GetShaderManager();
    ID3DXEffect* effect = shader ? shader->GetShaderEffect() : nullptr;
    if (!effect) return;
    // Clears both texture parameters, so that the effect no longer refers to textures the
    // application may want to release.
    effect->SetTexture("mainTexture", nullptr);
    effect->SetTexture("maskTexture", nullptr);
    effect->CommitChanges();
}

void MorphRenderer_D3D9::DrawMesh(int32_t, int32_t, int32_t, const uint16_t*, const float*, const float*, float,
                                  MorphBlendMode, bool) {
    // The base class signature has no place for the multiply and screen colours that DrawMeshDX9
    // needs, so this one only logs and draws nothing.
    MORPH_LOG_WARNING("Use 'DrawMeshDX9' function\n");
}

void MorphRenderer_D3D9::RenderModel() {
    MorphModel* model = GetModel();
    if (!model || !_vertexStore) return;
    MorphRenderState_D3D9* keeper = GetRenderStateManager();
    IDirect3DDevice9* device = s_device;

    // Drawables are layered by drawing order alone, so depth testing is off for the whole model.
    keeper->SetZEnable(device, D3DZB_FALSE, D3DCMP_LESS);
    keeper->SetViewport(device, 0, 0, s_viewportWidth, s_viewportHeight, 0.0f, 1.0f);
    keeper->SetColorMask(device, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
                                     D3DCOLORWRITEENABLE_ALPHA);
    keeper->SetCullMode(device, D3DCULL_CW);
    SetSamplerZero();

    if (_clippingManager) {
        const uint32_t width = static_cast<uint32_t>(_clippingManager->GetClippingMaskBufferWidth());
        const uint32_t height = static_cast<uint32_t>(_clippingManager->GetClippingMaskBufferHeight());
        // Only the set about to be used is checked. After a change of mask size the other sets are
        // created anew when their turn comes.
        if (_currentBufferSet < _offscreenFrameBuffers.GetSize()) {
            mphVector<MorphOffscreenFrame_D3D9>& set = _offscreenFrameBuffers[_currentBufferSet];
            for (int32_t i = 0; i < set.GetSize(); ++i) {
                if (set[i].GetBufferWidth() != width || set[i].GetBufferHeight() != height) {
                    set[i].CreateOffscreenFrame(device, width, height);
                }
            }
        }
        // Masks must be complete before the loop below, whose masked drawables sample them. The
        // renderer passes itself along, together with the same set index that SubmitDraw uses to
        // find the mask texture.
        _clippingManager->PrepareMasks(device, *model, this, _currentBufferSet);
        // Brings back the model's viewport in case drawing the masks changed it; if it did not,
        // the state record holds the call back.
        keeper->SetViewport(device, 0, 0, s_viewportWidth, s_viewportHeight, 0.0f, 1.0f);
    }

    const int32_t drawableCount = _drawableNum;
    const int32_t* renderOrders = model->GetDrawableRenderOrders();
    for (int32_t i = 0; i < drawableCount; ++i) {
        const int32_t order = renderOrders[i];
        // Places each drawable directly at its order instead of sorting: orders {2, 0, 1} give the
        // list {1, 2, 0}. This relies on the orders being a permutation of 0 to drawableCount - 1;
        // a value outside is ignored so that it can't write past the list.
        if (order >= 0 && order < drawableCount) _sortedDrawableIndexList[order] = i;
    }

    for (int32_t position = 0; position < drawableCount; ++position) {
        const int32_t d = _sortedDrawableIndexList[position];
        if (!model->GetDrawableVisible(d)) continue;
        // Set for each drawable just before its draw, because DrawMeshDX9 clears it on every way
        // out. Null means the drawable has no mask.
        SetClippingContextBufferForDraw(_clippingManager ? _clippingManager->GetContextForDrawable(d) : nullptr);
        SetCulling(model->GetDrawableCulling(d));
        DrawMeshDX9(d, model->GetDrawableTextureIndex(d), model->GetDrawableIndexCount(d),
                    model->GetDrawableVertexCount(d), model->GetDrawableIndices(d),
                    model->GetDrawableVertexPositions(d), model->GetDrawableVertexUvs(d),
                    model->GetDrawableMultiplyColor(d), model->GetDrawableScreenColor(d),
                    model->GetDrawableOpacity(d), model->GetDrawableBlendMode(d), model->GetDrawableInvertedMask(d));
    }

    // Moves on only after all draws, since masks and drawables of one pass must use the same set.
    // With 2 sets the index runs 0, 1, 0, 1.
    if (_bufferSetCount > 0) _currentBufferSet = (_currentBufferSet + 1) % _bufferSetCount;
}

void MorphRenderer_D3D9::DrawMeshDX9(int32_t drawableIndex, int32_t textureNo, int32_t indexCount,
                                     int32_t vertexCount, const uint16_t* /*indexArray*/, const float* vertexArray,
                                     const float* uvArray, const MorphTextureColor& multiplyColor,
                                     const MorphTextureColor& screenColor, float opacity,
                                     MorphBlendMode colorBlendMode, bool invertedMask) {
    // Read once at the start, as it decides both whether opacity counts and how the colour is
    // built.
    const bool drawingMask = GetClippingContextBufferForMask() != nullptr;
    // A fully transparent drawable is skipped when it is drawn itself but not when it serves as a
    // mask: its shape still has to clip others. The range test on drawableIndex stands before the
    // two array reads that depend on it.
    const bool skip = !s_device || indexCount == 0 || (opacity <= 0.0f && !drawingMask) || textureNo < 0 ||
                      !GetTexture(textureNo) || drawableIndex < 0 || drawableIndex >= _drawableNum ||
                      !_vertexStore[drawableIndex] || !_indexStore[drawableIndex];
    if (skip) {
        // The contexts are cleared on this way out too. A mask context left behind would send the
        // next visible mesh into the mask branch of SubmitDraw.
        SetClippingContextBufferForMask(nullptr);
        SetClippingContextBufferForDraw(nullptr);
        return;
    }

    GetRenderStateManager()->SetCullMode(s_device, IsCulling() ? D3DCULL_CW : D3DCULL_NONE);

    MorphTextureColor modelColorRGBA = GetModelColor();
    if (!drawingMask) {
        // Opacity goes into alpha first, so the premultiplied colours include it: R = 1 and A =
        // 0.8 with opacity 0.5 give A = 0.4 and R = 0.4. The mask branch of SubmitDraw does not
        // use this colour, so it is left alone there.
        modelColorRGBA.A *= opacity;
        if (IsPremultipliedAlpha()) {
            modelColorRGBA.R *= modelColorRGBA.A;
            modelColorRGBA.G *= modelColorRGBA.A;
            modelColorRGBA.B *= modelColorRGBA.A;
        }
    }

    MorphVertexD3D9* vertices = _vertexStore[drawableIndex];
    // Positions and texture coordinates come as separate arrays with two floats per vertex and are
    // interleaved here. The array was sized in Initialize, so vertexCount must not exceed the
    // count the model gave then.
    for (int32_t k = 0; k < vertexCount; ++k) {
        vertices[k].x = vertexArray[2 * k];
        vertices[k].y = vertexArray[2 * k + 1];
        vertices[k].u = uvArray[2 * k];
        vertices[k].v = uvArray[2 * k + 1];
    }

    // Three indices make a triangle, and the whole-number division drops a remainder: 7 indices
    // draw 2 triangles.
    SubmitDraw(vertices, _indexStore[drawableIndex], vertexCount, indexCount / 3, textureNo, modelColorRGBA,
               multiplyColor, screenColor, colorBlendMode, invertedMask);

    SetClippingContextBufferForMask(nullptr);
    SetClippingContextBufferForDraw(nullptr);
}

void MorphRenderer_D3D9::SubmitDraw(MorphVertexD3D9* vertexArray, uint16_t* indexArray, int32_t vertexCount,
                                    int32_t triangleCount, int32_t textureNo, const MorphTextureColor& modelColorRGBA,
                                    const MorphTextureColor& multiplyColor, const MorphTextureColor& screenColor,
                                    MorphBlendMode colorBlendMode, bool invertedMask) {
    MorphShader_D3D9* shader = GetShaderManager();
    ID3DXEffect* effect = shader ? shader->GetShaderEffect() : nullptr;
    if (!effect || textureNo < 0) return;
    IDirect3DTexture9* texture = GetTexture(textureNo);
    if (!texture) return;
    IDirect3DDevice9* device = s_device;
    MorphRenderState_D3D9* keeper = GetRenderStateManager();

    // A mask context takes precedence: when one is set, the blend mode, the model colour,
    // invertedMask and the draw context are not looked at.
    if (MorphClippingContext* mask = GetClippingContextBufferForMask()) {
        effect->SetTechnique(MorphShader_D3D9::GetTechniqueName(MorphShader_D3D9::ShaderNames_SetupMask));
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        // The source is multiplied by zero and the target by one minus the source, so each mesh
        // lowers what is there: a target of 1 under a source of 0.75 becomes 0.25, and a further
        // source of 0.5 makes it 0.125. A channel where the shader gives 0 keeps its value.
        keeper->SetBlend(device, true, true, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO,
                         D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
        SetSamplerZero();
        keeper->SetTextureFilter(device, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                                 D3DTADDRESS_WRAP, GetAnisotropy());

        const D3DXMATRIX project = ToD3DX(mask->_matrixForMask);
        effect->SetMatrix("projectMatrix", &project);
        const mphRectF& rect = *mask->_layoutBounds;
        // For masks this parameter carries a rectangle instead of a colour: left, low y, right and
        // high y, moved from the 0 to 1 layout range to -1 to 1. X = 0.5, Y = 0 with width and
        // height 0.5 become (0, -1, 1, 0).
        const D3DXVECTOR4 base(rect.X * 2.0f - 1.0f, rect.Y * 2.0f - 1.0f, (rect.X + rect.Width) * 2.0f - 1.0f,
                               (rect.Y + rect.Height) * 2.0f - 1.0f);
        effect->SetVector("baseColor", &base);
        const D3DXVECTOR4 multiply = ToVector(multiplyColor), screen = ToVector(screenColor);
        effect->SetVector("multiplyColor", &multiply);
        effect->SetVector("screenColor", &screen);
        const D3DXVECTOR4 channel = ToVector(*mask->GetClippingManager()->GetChannelFlagAsColor(mask->_layoutChannelNo));
        effect->SetVector("channelFlag", &channel);
        effect->SetTexture("mainTexture", texture);
        // Unset while a mask is drawn, because a texture must not be sampled while it is the
        // render target.
        effect->SetTexture("maskTexture", nullptr);
        effect->CommitChanges();
    } else {
        switch (colorBlendMode) {
        case MorphBlendMode_Additive:
            // Colours are added, 0.5 over 0.25 giving 0.75, while the alpha factors zero and one
            // leave the target's alpha as it was.
            keeper->SetBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
                             D3DBLENDOP_ADD, D3DBLEND_ONE);
            break;
        case MorphBlendMode_Multiplicative:
            // The result is source times target plus target times (1 - source alpha): a source of
            // 0.3 with alpha 0.5 over 0.8 gives 0.24 + 0.4 = 0.64. The target's alpha is kept.
            keeper->SetBlend(device, true, true, D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA,
                             D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_ONE);
            break;
        case MorphBlendMode_Normal:
        default:
            // The source factor is one, so the blender does not scale colour by alpha; the
            // shader's output has to contain that already. A source of 0.4 with alpha 0.5 over 0.6
            // gives 0.4 + 0.3 = 0.7. Unknown modes land here too.
            keeper->SetBlend(device, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE,
                             D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
            break;
        }
        SetSamplerZero();

        MorphClippingContext* draw = GetClippingContextBufferForDraw();
        const bool masked = draw != nullptr;
        const bool premultiplied = IsPremultipliedAlpha();
        MorphShader_D3D9::ShaderNames technique;
        // Without a mask context invertedMask has no effect, which leaves six techniques: two
        // unmasked and four masked.
        if (!masked) {
            technique = premultiplied ? MorphShader_D3D9::ShaderNames_NormalPremultipliedAlpha
                                      : MorphShader_D3D9::ShaderNames_Normal;
        } else if (!premultiplied) {
            technique = invertedMask ? MorphShader_D3D9::ShaderNames_NormalMaskedInverted
                                     : MorphShader_D3D9::ShaderNames_NormalMasked;
        } else {
            technique = invertedMask ? MorphShader_D3D9::ShaderNames_NormalMaskedInvertedPremultipliedAlpha
                                     : MorphShader_D3D9::ShaderNames_NormalMaskedPremultipliedAlpha;
        }
        effect->SetTechnique(MorphShader_D3D9::GetTechniqueName(technique));
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        effect->SetTexture("mainTexture", texture);
        if (masked) {
            // The mask has to come from the set that PrepareMasks was given in this pass, so
            // _currentBufferSet must not move before the last draw.
            MorphOffscreenFrame_D3D9* frame = GetMaskBuffer(_currentBufferSet, draw->_bufferIndex);
            effect->SetTexture("maskTexture", frame ? frame->GetTexture() : nullptr);
            const D3DXMATRIX clip = ToD3DX(draw->_matrixForDraw);
            effect->SetMatrix("clipMatrix", &clip);
            const D3DXVECTOR4 channel =
                ToVector(*draw->GetClippingManager()->GetChannelFlagAsColor(draw->_layoutChannelNo));
            effect->SetVector("channelFlag", &channel);
        } else {
            effect->SetTexture("maskTexture", nullptr);
        }
        const D3DXMATRIX project = ToD3DX(_mvpMatrix4x4);
        effect->SetMatrix("projectMatrix", &project);
        const D3DXVECTOR4 base = ToVector(modelColorRGBA);
        effect->SetVector("baseColor", &base);
        const D3DXVECTOR4 multiply = ToVector(multiplyColor), screen = ToVector(screenColor);
        effect->SetVector("multiplyColor", &multiply);
        effect->SetVector("screenColor", &screen);
        // Parameters set after BeginPass reach the device only through this call, so it has to
        // stay behind the last of them and before the draw.
        effect->CommitChanges();
    }

    // The vertices and indices are read from plain memory during the call, with no vertex or index
    // buffer, so the arrays can be refilled for the next draw right away.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertexCount),
                                   static_cast<UINT>(triangleCount), indexArray, D3DFMT_INDEX16, vertexArray,
                                   sizeof(MorphVertexD3D9));
    effect->EndPass();
    effect->End();
}
