/*
 * Turns lists of mask drawables into per-frame mask textures and the matrices needed to draw and
 * read them. Initialize runs once and builds the contexts; PrepareMasks then runs for each frame.
 * It measures the contexts, counts those in use, has LayoutMasks give them a channel and
 * rectangle, and finally builds both matrices and draws the masks. The steps depend on that order:
 * the layout reads the _isUsing flags set by the measuring, and the matrices need both the bounds
 * and the layout. The contexts carry these results between the steps and on to the later drawing.
 */
#include "morph2d/framework/morph_clipping_manager.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_offscreen_frame.h"
#include "morph2d/framework/morph_render_state.h"
#include "morph2d/framework/morph_renderer.h"

#include <cfloat>

namespace {

constexpr int32_t kColorChannelCount = 4;
constexpr int32_t kClippingMaskMaxCountOnDefault = 36;
constexpr int32_t kClippingMaskMaxCountOnMultiRenderTexture = 32;

}  // namespace

// Keeps the caller's index array by pointer and doesn't free it, so that array must outlive the
// context. The two rectangles and the index list are allocated here and belong to the context.
MorphClippingContext::MorphClippingContext(MorphClippingManager_DX9* manager, const int32_t* clippingDrawableIndices,
                                           int32_t clipCount)
    : _clippingIdList(clippingDrawableIndices),
      _clippingIdCount(clipCount),
      _layoutBounds(MorphNew<mphRectF>(0.0f, 0.0f, 0.0f, 0.0f)),
      _allClippedDrawRect(MorphNew<mphRectF>(0.0f, 0.0f, 0.0f, 0.0f)),
      _clippedDrawableIndexList(MorphNew<mphVector<int32_t>>()),
      _owner(manager) {}

MorphClippingContext::~MorphClippingContext() {
    MorphDelete(_layoutBounds);
    MorphDelete(_allClippedDrawRect);
    MorphDelete(_clippedDrawableIndexList);
}

// The position in this list is the channel number: LayoutMasks hands out channels 0 to 3 and
// GetChannelFlagAsColor indexes with them, so the order of these four must stay.
MorphClippingManager_DX9::MorphClippingManager_DX9() {
    _channelColors.Add(MorphNew<MorphTextureColor>(1.0f, 0.0f, 0.0f, 0.0f));
    _channelColors.Add(MorphNew<MorphTextureColor>(0.0f, 1.0f, 0.0f, 0.0f));
    _channelColors.Add(MorphNew<MorphTextureColor>(0.0f, 0.0f, 1.0f, 0.0f));
    _channelColors.Add(MorphNew<MorphTextureColor>(0.0f, 0.0f, 0.0f, 1.0f));
}

MorphClippingManager_DX9::~MorphClippingManager_DX9() {
    // Only the mask list owns contexts. The draw list repeats the same pointers, once per clipped
    // drawable and with nulls between, so deleting through it as well would free a context twice.
    for (int32_t i = 0; i < _clippingContextListForMask.GetSize(); ++i) MorphDelete(_clippingContextListForMask[i]);
    for (int32_t i = 0; i < _channelColors.GetSize(); ++i) MorphDelete(_channelColors[i]);
}

// Appends to its lists without emptying them, so it is meant to run once per manager. Drawables 0
// and 2 both masked by {5}, with drawable 1 unmasked, give one context in the mask list and
// {context, null, context} in the draw list.
void MorphClippingManager_DX9::Initialize(MorphModel& /*model*/, int32_t drawableCount,
                                          const int32_t* const* drawableMasks, const int32_t* drawableMaskCounts,
                                          int32_t maskBufferCount) {
    _renderTextureCount = maskBufferCount;
    for (int32_t i = 0; i < _renderTextureCount; ++i) _clearedMaskBufferFlags.Add(false);
    for (int32_t i = 0; i < drawableCount; ++i) {
        if (drawableMaskCounts[i] <= 0) {
            // The null keeps this list's positions equal to the drawable indices, which
            // GetContextForDrawable relies on.
            _clippingContextListForDraw.Add(nullptr);
            continue;
        }
        MorphClippingContext* context = FindSameClip(drawableMasks[i], drawableMaskCounts[i]);
        if (!context) {
            context = MorphNew<MorphClippingContext>(this, drawableMasks[i], drawableMaskCounts[i]);
            _clippingContextListForMask.Add(context);
        }
        context->AddClippedDrawable(i);
        _clippingContextListForDraw.Add(context);
    }
}

// Compares the lists as sets, whatever their order: {3, 7} matches {7, 3}, because both ids are
// found and the counts are equal. This assumes that a list names each drawable once. The search
// covers the contexts made so far and returns null if none fits.
MorphClippingContext* MorphClippingManager_DX9::FindSameClip(const int32_t* drawableMasks,
                                                             int32_t drawableMaskCounts) const {
    for (int32_t i = 0; i < _clippingContextListForMask.GetSize(); ++i) {
        MorphClippingContext* context = _clippingContextListForMask[i];
        if (context->_clippingIdCount != drawableMaskCounts) continue;
        int32_t same = 0;
        for (int32_t j = 0; j < context->_clippingIdCount; ++j) {
            const int32_t clipId = context->_clippingIdList[j];
            for (int32_t k = 0; k < drawableMaskCounts; ++k) {
                if (drawableMasks[k] == clipId) {
                    ++same;
                    break;
                }
            }
        }
        if (same == drawableMaskCounts) return context;
    }
    return nullptr;
}

// Measures the drawables being clipped, not the masks: a mask matters only where something reads
// it, so this area is what gets stretched over the layout rectangle. Also decides whether the
// context is in use this frame.
void MorphClippingManager_DX9::CalcClippedDrawTotalBounds(MorphModel& model, MorphClippingContext* clippingContext) {
    // Inverted start values let the first vertex set all four limits, and minX still at FLT_MAX
    // afterwards shows that no vertex was taken.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    const mphVector<int32_t>& clipped = *clippingContext->_clippedDrawableIndexList;
    for (int32_t i = 0; i < clipped.GetSize(); ++i) {
        const int32_t drawable = clipped[i];
        const int32_t vertexCount = model.GetDrawableVertexCount(drawable);
        const float* positions = model.GetDrawableVertexPositions(drawable);
        for (int32_t v = 0; v < vertexCount; ++v) {
            const float x = positions[2 * v], y = positions[2 * v + 1];
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            if (y > maxY) maxY = y;
        }
    }
    mphRectF& bounds = *clippingContext->_allClippedDrawRect;
    // No vertex, or bounds without width or height: the padded bounds would
    // divide by zero in the matrices, and the clipped drawables cover no
    // area anyway.
    if (minX == FLT_MAX || !(maxX > minX) || !(maxY > minY)) {
        clippingContext->_isUsing = false;
        bounds = mphRectF(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    clippingContext->_isUsing = true;
    bounds = mphRectF(minX, minY, maxX - minX, maxY - minY);
}

void MorphClippingManager_DX9::PlaceWhole(MorphClippingContext* context) {
    context->_layoutChannelNo = 0;
    *context->_layoutBounds = mphRectF(0.0f, 0.0f, 1.0f, 1.0f);
    context->_bufferIndex = 0;
}

// One texture holds up to 36 contexts, 9 in each of 4 channels; with more textures each holds up
// to 32, 8 per channel. Needs the _isUsing flags of this frame, and usingClipCount must be counted
// from them.
void MorphClippingManager_DX9::LayoutMasks(int32_t usingClipCount) {
    const int32_t textures = _renderTextureCount;
    const int32_t maxCount = textures <= 1 ? kClippingMaskMaxCountOnDefault
                                           : kClippingMaskMaxCountOnMultiRenderTexture * textures;
    const int32_t perChannelMax = textures <= 1 ? 9 : 8;
    mphVector<MorphClippingContext*>& list = _clippingContextListForMask;

    if (usingClipCount <= 0 || usingClipCount > maxCount) {
        if (usingClipCount > maxCount) {
            MORPH_LOG_ERROR("not supported mask count : %d\n[Details] render texture count : %d\n, mask count : %d\n",
                            usingClipCount - maxCount, textures, usingClipCount);
        }
        for (int32_t i = 0; i < list.GetSize(); ++i) PlaceWhole(list[i]);
        return;
    }

    // With a texture count of 0 the divisions below would divide by zero, so the layout is then
    // worked out as for one texture.
    const int32_t safeTextures = textures <= 0 ? 1 : textures;
    const int32_t perTexture = usingClipCount / safeTextures;
    const int32_t left = usingClipCount % safeTextures;
    // Every channel gets base contexts and the first extra channels get one more. For 10 contexts
    // on one texture, base is 2 and extra is 2, so the channels take 3, 3, 2 and 2.
    const int32_t base = perTexture / kColorChannelCount;
    const int32_t extra = perTexture % kColorChannelCount;
    const int32_t bonusChannel = extra + 1 == kColorChannelCount ? 0 : extra + 1;

    // The next context in use of the list, in order.
    int32_t cursor = 0;
    // The cursor lives outside the loops, so it runs on across channels and textures and no
    // context is handed out twice.
    auto next = [&]() -> MorphClippingContext* {
        while (cursor < list.GetSize()) {
            MorphClippingContext* context = list[cursor++];
            if (context->_isUsing) return context;
        }
        return nullptr;
    };

    for (int32_t t = 0; t < safeTextures; ++t) {
        for (int32_t channel = 0; channel < kColorChannelCount; ++channel) {
            int32_t count = base + (channel < extra ? 1 : 0);
            if (count < perChannelMax && channel == bonusChannel && t < left) ++count;
            if (count == 0) continue;
            if (count > perChannelMax) {
                MORPH_LOG_ERROR("not supported mask count : %d\n[Details] render texture count: %d\n, mask count : %d\n",
                                usingClipCount - maxCount, textures, usingClipCount);
                for (int32_t j = 0; j < count; ++j) {
                    if (MorphClippingContext* context = next()) PlaceWhole(context);
                }
                continue;
            }
            for (int32_t j = 0; j < count; ++j) {
                MorphClippingContext* context = next();
                if (!context) return;
                context->_layoutChannelNo = channel;
                context->_bufferIndex = t;
                mphRectF& r = *context->_layoutBounds;
                // Rectangles are fractions of the texture, and the grid grows with the number of
                // contexts in the channel: whole, two halves side by side, 2 x 2, then 3 x 3.
                // Three contexts already use quarters and leave one empty.
                if (count == 1) {
                    r = mphRectF(0.0f, 0.0f, 1.0f, 1.0f);
                } else if (count == 2) {
                    r = mphRectF(0.5f * static_cast<float>(j % 2), 0.0f, 0.5f, 1.0f);
                } else if (count <= 4) {
                    r = mphRectF(0.5f * static_cast<float>(j % 2), 0.5f * static_cast<float>(j / 2), 0.5f, 0.5f);
                } else {
                    const float third = 1.0f / 3.0f;
                    // Integer division picks the row and the remainder the column: j = 5 gives
                    // column 2 and row 1, so the rectangle starts at (2/3, 1/3).
                    r = mphRectF(static_cast<float>(j % 3) / 3.0f, static_cast<float>(j / 3) / 3.0f, third, third);
                }
            }
        }
    }
}

void MorphClippingManager_DX9::PrepareMasks(IDirect3DDevice9* device, MorphModel& model,
                                            MorphRenderer_D3D9* renderer, int32_t bufferSet) {
    int32_t usingClipCount = 0;
    // Runs over every context before the early return, so the _isUsing flags are fresh even when
    // nothing gets drawn.
    for (int32_t i = 0; i < _clippingContextListForMask.GetSize(); ++i) {
        MorphClippingContext* context = _clippingContextListForMask[i];
        CalcClippedDrawTotalBounds(model, context);
        if (context->_isUsing) ++usingClipCount;
    }
    if (usingClipCount <= 0 || !device || !renderer) return;

    MorphRenderer_D3D9::GetRenderStateManager()->SetViewport(
        device, 0, 0, static_cast<DWORD>(_clippingMaskBufferSizeX), static_cast<DWORD>(_clippingMaskBufferSizeY),
        0.0f, 1.0f);
    _currentMaskBuffer = renderer->GetMaskBuffer(bufferSet, 0);
    if (_currentMaskBuffer) _currentMaskBuffer->BeginDraw(device);

    LayoutMasks(usingClipCount);

    // The flags hold for one call only. Starting from false makes each texture get cleared again
    // before its first mask of this call.
    _clearedMaskBufferFlags.Clear();
    for (int32_t i = 0; i < _renderTextureCount; ++i) _clearedMaskBufferFlags.Add(false);

    for (int32_t i = 0; i < _clippingContextListForMask.GetSize(); ++i) {
        MorphClippingContext* context = _clippingContextListForMask[i];
        if (!context->_isUsing) continue;
        MorphOffscreenFrame_D3D9* buffer = renderer->GetMaskBuffer(bufferSet, context->_bufferIndex);
        // Begin and end calls are paired per buffer: the old target is ended before the next
        // begins, and contexts that share a texture draw without a switch.
        if (buffer != _currentMaskBuffer) {
            if (_currentMaskBuffer) _currentMaskBuffer->EndDraw(device);
            _currentMaskBuffer = buffer;
            if (_currentMaskBuffer) _currentMaskBuffer->BeginDraw(device);
        }

        const mphRectF& layout = *context->_layoutBounds;
        _tmpBoundsOnModel = *context->_allClippedDrawRect;
        // The margin keeps the edges of the clipped drawables off the border of the layout
        // rectangle, where a neighbouring context's mask may start. Contexts in use have a width
        // and height above zero, so the scales below don't divide by zero.
        _tmpBoundsOnModel.Grow(_tmpBoundsOnModel.Width * 0.05f, _tmpBoundsOnModel.Height * 0.05f);
        const float scaleX = layout.Width / _tmpBoundsOnModel.Width;
        const float scaleY = layout.Height / _tmpBoundsOnModel.Height;

        // Maps model space to clip space of the mask texture; read the calls from the last to the
        // first. The bounds' corner moves to the origin, gets scaled to the layout size and
        // shifted to its place, then 0..1 becomes -1..1. With layout X 0.5, layout width 0.5 and
        // bounds 2 wide, scaleX is 0.25 and the bounds land on 0..1 in clip space.
        _tmpMatrix.LoadIdentity();
        _tmpMatrix.PreTranslate(-1.0f, -1.0f);
        _tmpMatrix.PreScale(2.0f, 2.0f);
        _tmpMatrix.PreTranslate(layout.X, layout.Y);
        _tmpMatrix.PreScale(scaleX, scaleY);
        _tmpMatrix.PreTranslate(-_tmpBoundsOnModel.X, -_tmpBoundsOnModel.Y);
        _tmpMatrixForMask = _tmpMatrix;

        // Maps model space to the same rectangle in texture fractions, without the step to -1..1.
        // Y comes out negated, running from -layout.Y to -(layout.Y + layout.Height).
        _tmpMatrix.LoadIdentity();
        _tmpMatrix.PreTranslate(layout.X, -layout.Y);
        _tmpMatrix.PreScale(scaleX, -scaleY);
        _tmpMatrix.PreTranslate(-_tmpBoundsOnModel.X, -_tmpBoundsOnModel.Y);
        _tmpMatrixForDraw = _tmpMatrix;

        context->_matrixForMask = _tmpMatrixForMask;
        context->_matrixForDraw = _tmpMatrixForDraw;

        // Without its mask texture (not made, or dropped with the device)
        // the masks would land in the target bound before.
        if (!_currentMaskBuffer || !_currentMaskBuffer->IsValid()) continue;
        for (int32_t m = 0; m < context->_clippingIdCount; ++m) {
            const int32_t maskIndex = context->_clippingIdList[m];
            if (!model.GetDrawableVertexPositionsDidChange(maskIndex)) continue;
            renderer->SetCulling(model.GetDrawableCulling(maskIndex));
            const int32_t texture = context->_bufferIndex;
            // Clears once per texture, not per context: a second clear would wipe the masks that
            // other contexts have already drawn there. White sets all four channels to 1, the
            // value for no mask.
            if (texture >= 0 && texture < _clearedMaskBufferFlags.GetSize() && !_clearedMaskBufferFlags[texture]) {
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
                _clearedMaskBufferFlags[texture] = true;
            }
            // Must come before the draw, which is handed no context of its own and so has no other
            // way to learn the matrix and channel.
            renderer->SetClippingContextBufferForMask(context);
            renderer->DrawMeshDX9(maskIndex, model.GetDrawableTextureIndex(maskIndex),
                                  model.GetDrawableIndexCount(maskIndex), model.GetDrawableVertexCount(maskIndex),
                                  model.GetDrawableIndices(maskIndex), model.GetDrawableVertexPositions(maskIndex),
                                  model.GetDrawableVertexUvs(maskIndex), model.GetDrawableMultiplyColor(maskIndex),
                                  model.GetDrawableScreenColor(maskIndex), model.GetDrawableOpacity(maskIndex),
                                  MorphBlendMode_Normal, false);
        }
    }
    if (_currentMaskBuffer) _currentMaskBuffer->EndDraw(device);
    _currentMaskBuffer = nullptr;
    // Takes the last context back out of the renderer, so that draws after this pass aren't tied
    // to it.
    renderer->SetClippingContextBufferForMask(nullptr);
}
