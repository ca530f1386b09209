// Clipping masks of one model. Drawables clipped by the same set of mask
// drawables share a context; once per frame the masks of every context in
// use are drawn into the colour channels and sub-rectangles of the shared
// mask textures (256 x 256), and each masked drawable then reads its
// context's channel through the context's draw matrix.
//
// A mask texture holds, per channel, 1 where no mask was drawn and
// 1 - coverage where one was.
//
// Promises: only contexts in use (their clipped drawables have vertices and
// bounds of some width and height) take a place in the layout and have
// their masks drawn; more contexts than the layout takes log an error and
// share the whole red channel of mask texture 0. Main thread only, inside
// the renderer's draw.
#pragma once

#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/mph_containers.h"
#include "platform/d3d9.h"

#include <cstdint>

class MorphClippingManager_DX9;
class MorphOffscreenFrame_D3D9;
class MorphRenderer_D3D9;

class MorphClippingContext {
public:
    MorphClippingContext(MorphClippingManager_DX9* manager, const int32_t* clippingDrawableIndices,
                         int32_t clipCount);
    virtual ~MorphClippingContext();
    MorphClippingContext(const MorphClippingContext&) = delete;
    MorphClippingContext& operator=(const MorphClippingContext&) = delete;

    void AddClippedDrawable(int32_t drawableIndex) { _clippedDrawableIndexList->Add(drawableIndex); }
    MorphClippingManager_DX9* GetClippingManager() const { return _owner; }

    bool _isUsing = false;
    const int32_t* _clippingIdList;
    int32_t _clippingIdCount;
    int32_t _layoutChannelNo = 0;
    mphRectF* _layoutBounds;
    mphRectF* _allClippedDrawRect;
    MorphMatrix44 _matrixForMask;
    MorphMatrix44 _matrixForDraw;
    mphVector<int32_t>* _clippedDrawableIndexList;
    int32_t _bufferIndex = 0;

private:
    MorphClippingManager_DX9* _owner;
};

class MorphClippingManager_DX9 {
public:
    MorphClippingManager_DX9();
    virtual ~MorphClippingManager_DX9();
    MorphClippingManager_DX9(const MorphClippingManager_DX9&) = delete;
    MorphClippingManager_DX9& operator=(const MorphClippingManager_DX9&) = delete;

    // Groups the drawables with masks into contexts, in order of first use.
    void Initialize(MorphModel& model, int32_t drawableCount, const int32_t* const* drawableMasks,
                    const int32_t* drawableMaskCounts, int32_t maskBufferCount);
    // Bounds, layout and matrices of this frame, and the masks drawn into
    // the renderer's mask textures of the buffer set.
    void PrepareMasks(IDirect3DDevice9* device, MorphModel& model, MorphRenderer_D3D9* renderer,
                      int32_t bufferSet);
    // Places the first `usingClipCount` contexts in use (all contexts when
    // the count is 0 or beyond the layout).
    void LayoutMasks(int32_t usingClipCount);

    MorphTextureColor* GetChannelFlagAsColor(int32_t channelNo) { return _channelColors[channelNo]; }
    mphVector<MorphClippingContext*>& GetClippingContexts() { return _clippingContextListForMask; }
    // Null for a drawable without masks.
    MorphClippingContext* GetContextForDrawable(int32_t drawableIndex) {
        return _clippingContextListForDraw[drawableIndex];
    }
    float GetClippingMaskBufferWidth() const { return _clippingMaskBufferSizeX; }
    float GetClippingMaskBufferHeight() const { return _clippingMaskBufferSizeY; }
    int32_t GetRenderTextureCount() const { return _renderTextureCount; }

private:
    MorphClippingContext* FindSameClip(const int32_t* drawableMasks, int32_t drawableMaskCounts) const;
    void CalcClippedDrawTotalBounds(MorphModel& model, MorphClippingContext* clippingContext);
    void PlaceWhole(MorphClippingContext* context);

    MorphOffscreenFrame_D3D9* _currentMaskBuffer = nullptr;
    mphVector<bool> _clearedMaskBufferFlags;
    mphVector<MorphTextureColor*> _channelColors;
    mphVector<MorphClippingContext*> _clippingContextListForMask;
    mphVector<MorphClippingContext*> _clippingContextListForDraw;
    float _clippingMaskBufferSizeX = 256.0f;
    float _clippingMaskBufferSizeY = 256.0f;
    int32_t _renderTextureCount = 0;
    MorphMatrix44 _tmpMatrix;
    MorphMatrix44 _tmpMatrixForMask;
    MorphMatrix44 _tmpMatrixForDraw;
    mphRectF _tmpBoundsOnModel;
};
