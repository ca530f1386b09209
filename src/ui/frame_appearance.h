// The frame metrics file, the shared frame images, the draw parameter and
// quad batches every appearance uses, and the standard nine-piece frame: a
// tiled body, tiled edges and four corners cut from the frame images.
//
// "mainFrame.dat" holds 16 little-endian int32 values: the default border
// width and height, the four default margins, and the offsets of the scroll
// bars and arrows (unscaled pixels). A file of any other size is reported and
// replaced by zeros.
//
// Main thread only; the metrics block and the image table are made once, on
// first use.
#pragma once

#include "device/texture.h"
#include "platform/d3dx9.h"
#include "ui/bokeh.h"
#include "ui/menu2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace menu2 {

using MainFrameData = std::array<int32_t, 16>;

// The values of a mainFrame.dat image: the 16 values of a 64-byte file;
// zeros for any other size (logged) or when the file could not be read.
[[nodiscard]] MainFrameData ParseMainFrameData(const uint8_t* bytes, size_t size, bool read);
// The process copy, read on the first call; never null.
[[nodiscard]] const int32_t* GetMainFrameData();
// Reads the file again (tests).
void ReloadMainFrameData();

struct texture_releaser_t {
    void operator()(D3DTexture* t) const noexcept {
        if (t) t->Release();
    }
};
using texture_ptr = std::shared_ptr<D3DTexture>;

// A texture from an image name (relative names through the interface image
// folder, ".png" then ".jpg"), or null.
[[nodiscard]] texture_ptr LoadUiTexture(const char* name);

struct FrameImageEntry {
    const char* name;
    texture_ptr texture;
};
// Frame image 0-5 ("frame0" to "frame5"), loaded on first use; an image that
// is missing stays empty and is tried again on the next request.
[[nodiscard]] texture_ptr GetFrameImage(int index);
// Forgets the loaded frame images (tests, device changes).
void ResetFrameImages();

// The draw parameter of every appearance: position, scale, opacity and the
// transform they make (identity at (0, 0) and scale 1).
struct SAppearanceParam {
    float x = 0.0f, y = 0.0f, scale = 1.0f, alpha = 1.0f;
    const D3DXMATRIX* transform = nullptr;  // null until first needed; a caller may preset it
    D3DXMATRIX cache{};

    SAppearanceParam() = default;
    SAppearanceParam(float x, float y, float scale, float alpha) : x(x), y(y), scale(scale), alpha(alpha) {}
    // A copy computes its own transform unless the original's was preset.
    SAppearanceParam(const SAppearanceParam& other);
    SAppearanceParam& operator=(const SAppearanceParam& other);

    const D3DXMATRIX* GetTransform();
    [[nodiscard]] bool is_identity();
};

// When `dirty` is set: clear it and rebuild; then draw.
void DrawAppearance(CAppearance& appearance, SAppearanceParam& param);

// N textured quads sharing one image.
template <size_t N> struct AppearanceQuadBatch {
    AppearanceQuadBatch() {
        for (uint16_t k = 0; k < N; ++k) {
            const uint16_t b = uint16_t(4 * k);
            const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
            for (size_t i = 0; i < 6; ++i) indices[6 * k + i] = pattern[i];
        }
        for (TVertex& v : vertices) v = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    }

    uint32_t count = 0;
    texture_ptr texture;
    uint16_t indices[6 * N];
    D3DXVECTOR3 positions[4 * N];  // top-left, top-right, bottom-right, bottom-left
    TVertex vertices[4 * N];
};

// The rectangle from origin to origin + size under the parameter's transform.
[[nodiscard]] RECTF TransformRect(SAppearanceParam& param, float x, float y, float width, float height);
// White vertices with the opacity in their alpha.
void SetQuadAlpha(TVertex* vertices, size_t count, float alpha);
// Transforms and draws the batch's quads (nothing without quads, opacity or image).
void DrawQuadBatch(SAppearanceParam& param, TVertex* vertices, const D3DXVECTOR3* positions, const uint16_t* indices,
                   uint32_t count, D3DTexture* texture);
template <size_t N> void DrawQuadBatch(SAppearanceParam& param, AppearanceQuadBatch<N>& batch) {
    DrawQuadBatch(param, batch.vertices, batch.positions, batch.indices, batch.count, batch.texture.get());
}

class CFrameAppearance : public CAppearance {
public:
    CFrameAppearance(float width, float height);

    virtual void SetScale(float value);
    virtual void SetAlpha(float value);
    void SetOpacity(float value) override { SetAlpha(value); }
    virtual RECTF GetBounds(SAppearanceParam& param);
    virtual RECTF GetBodyRect(SAppearanceParam& param) = 0;
    virtual void SetSize(float width, float height);

    float width, height;
    float scale;
    float alpha = 1.0f;
    // Set by a menu for its stencil pass, so the blur is drawn in the colour pass only.
    bool blur_suppressed = false;

protected:
    void store(float& field, float value) {
        if (value != field || dirty) dirty = true;
        field = value;
    }
};

class CStandardFrameAppearance : public CFrameAppearance {
public:
    CStandardFrameAppearance(float width, float height);

    void Update() override;
    void Draw(SAppearanceParam& param) override;
    RECTF GetBodyRect(SAppearanceParam& param) override;

    struct border_t {
        int32_t x, y;  // NOT_SET when neither the frame nor the file gives one
    };
    [[nodiscard]] border_t GetBorder() const;
    struct insets_t {
        float left, top, right, bottom;
    };
    [[nodiscard]] insets_t GetBodyInsets() const;

    int32_t border_width = INT32_MIN, border_height = INT32_MIN;
    int32_t margin_left = INT32_MIN, margin_top = INT32_MIN, margin_right = INT32_MIN, margin_bottom = INT32_MIN;
    AppearanceQuadBatch<1> body;
    AppearanceQuadBatch<2> sides;
    AppearanceQuadBatch<2> top_bottom;
    AppearanceQuadBatch<4> corners;
    bool blur = false;
    std::shared_ptr<CVirtual> blur_object;
};

// Where a grid menu's scroll bars and arrows stand, from the frame metrics
// (offsets 24 to 60) and the menu's geometry.
enum class chrome_piece_t { vertical_bar, horizontal_bar, up_arrow, down_arrow, left_arrow, right_arrow };
struct chrome_layout_t {
    float px = 0, py = 0;  // the menu's position
    float vw = 0, vh = 0;  // view size
    float aw = 0, ah = 0;  // available size
    float scale = 1.0f;    // the chrome scale; 0 or less counts as 1
    float tv = 0, th = 0;  // thickness of the vertical and the horizontal bar
    bool vertical_shown = false, horizontal_shown = false;
    bool mirror_vertical = false, mirror_horizontal = false;
};
struct chrome_position_t {
    float x, y;
};
// `extra` is the offset the menu keeps with the piece; (bw, bh) an arrow's bounds.
[[nodiscard]] chrome_position_t PlaceChromePiece(chrome_piece_t piece, const chrome_layout_t& layout,
                                                 const int32_t* metrics, chrome_position_t extra, float bw = 0.0f,
                                                 float bh = 0.0f);
// A float made an int32, saturated at the ends and 0 for not a number.
[[nodiscard]] int32_t saturate_int(double value);

}  // namespace menu2
