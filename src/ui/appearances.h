// The decorations of a grid menu besides its frame: image pieces cut from
// the shared frame images, the four scroll-arrow buttons, the two scroll
// bars and the pulsing cursor over the current cell.
//
// Every piece is a `CAppearance`: it rebuilds its quads in `Update` when
// dirty and draws them at a draw parameter. Missing images leave a piece
// empty (nothing drawn, bounds of zero size).
//
// Main thread only; the standard cursor sits in the advancable list (under
// the toolkit lock) from construction to destruction, so its pulse runs
// every frame.
#pragma once

#include "ui/frame_appearance.h"
#include "ui/menu2.h"

#include <cstdint>

namespace menu2 {

// One textured quad showing a rectangle of an image.
class CImageAppearance : public CAppearance {
public:
    CImageAppearance() = default;
    ~CImageAppearance() override;

    // Takes the image and the source rectangle (null: the whole image);
    // false and an empty piece without a usable image.
    bool SetImage(texture_ptr image, const RECTF* source);
    void Update() override;
    void Draw(SAppearanceParam& param) override;

    texture_ptr texture;
    IDirect3DBaseTexture9* d3d_texture = nullptr;  // own reference
    bool whole_image = true;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float u_scale = 1.0f, v_scale = 1.0f;
    float x = 0.0f, y = 0.0f;
    D3DXVECTOR3 positions[4]{};
    TVertex vertices[4]{};
};

class CButtonAppearance : public CAppearance {
public:
    void Draw(SAppearanceParam& param) override;
    // The rectangle of state image 0 under the parameter.
    [[nodiscard]] virtual RECTF GetBounds(SAppearanceParam& param);
    [[nodiscard]] virtual bool HitTest(float px, float py, SAppearanceParam& param);

    int32_t state = 0;  // the state image drawn (0-2); the owning menu sets it
    CImageAppearance images[3];
};

// A scroll arrow cut from "frame4" (directions 0 up and 2 down) or "frame5"
// (1 left and 3 right), centred on its origin; state 1 and 2 shift it.
class CStandardButtonAppearance : public CButtonAppearance {
public:
    // Direction -1 builds nothing.
    explicit CStandardButtonAppearance(int32_t direction);
    void Build(int32_t direction);
};

class CScrollBarAppearance : public CAppearance {
public:
    explicit CScrollBarAppearance(int32_t orientation, float length);

    [[nodiscard]] virtual float Query() { return 1.0f; }
    [[nodiscard]] virtual RECTF GetThumbRect(SAppearanceParam& param) = 0;
    [[nodiscard]] virtual RECTF GetTrackRect(SAppearanceParam& param) = 0;
    [[nodiscard]] virtual RECTF GetBeforeRect(SAppearanceParam& param) = 0;
    [[nodiscard]] virtual RECTF GetAfterRect(SAppearanceParam& param) = 0;
    [[nodiscard]] bool HitThumb(float px, float py, SAppearanceParam& param);
    [[nodiscard]] bool HitTrack(float px, float py, SAppearanceParam& param);
    [[nodiscard]] bool HitBefore(float px, float py, SAppearanceParam& param);
    [[nodiscard]] bool HitAfter(float px, float py, SAppearanceParam& param);

    void SetOrientation(int32_t value);

    int32_t orientation;  // 0 vertical, 1 horizontal
    float length;         // along the track
    int32_t minimum = 0, maximum = 100;
    float thumb_ratio = 0.0f;  // thumb length over the length
    int32_t position = 0;
    bool orientation_changed = true;
};

// Three quads from "frame4": the thumb body and a cap on each end of it.
// A horizontal bar is the vertical one turned by -90 degrees.
class CStandardScrollBarAppearance : public CScrollBarAppearance {
public:
    // Extension factors widen the part rectangles across (s0, s2) and
    // lengthen them along the bar (s1, s3) by fractions of the image.
    CStandardScrollBarAppearance(float offset_x, float offset_y, float s0, float s1, float s2, float s3,
                                 int32_t orientation, float length);

    void Update() override;
    void Draw(SAppearanceParam& param) override;
    RECTF GetThumbRect(SAppearanceParam& param) override;
    RECTF GetTrackRect(SAppearanceParam& param) override;
    RECTF GetBeforeRect(SAppearanceParam& param) override;
    RECTF GetAfterRect(SAppearanceParam& param) override;

    // Where the thumb starts along the track. An empty range puts it at the start.
    [[nodiscard]] float ThumbStart() const;

    float offset_x, offset_y;
    float s0, s1, s2, s3;
    texture_ptr texture;
    D3DXMATRIX orientation_matrix{};
    int32_t quad_count = 0;
    D3DXVECTOR3 positions[12]{};
    TVertex vertices[12]{};

private:
    RECTF part_rect(SAppearanceParam& param, float a0, float a1);
    void image_size(float& w, float& h) const;
};

// The cursor: a plain quad of the cell's size whose alpha pulses with
// |cos 2t|, drawn additively. State 0 is the focused menu's colour; the
// other two have no alpha by default, so only the focused menu of the front
// group shows a cursor.
class CStandardCursorAppearance : public CCursorAppearance, public CAdvancable {
public:
    CStandardCursorAppearance() = default;

    void Advance(double elapsed) override { clock += elapsed; }
    void RestartPulse() override;
    void Update() override;
    void Draw(SAppearanceParam& param) override;
    // Takes the menu's cursor cell; a new cell restarts the pulse.
    void SetCell(int32_t column, int32_t row) override;

    bool fixed_colour = false;
    int32_t state = 0;
    int32_t cell_column = -1, cell_row = -1;
    D3DCOLOR colours[3] = {0xFF0000A0, 0x000000A0, 0x000000A0};
    int32_t dest_blend = 2;  // D3DBLEND_ONE: additive
    double clock = 0.0;
    D3DXVECTOR3 positions[4]{};
    D3DCOLOR vertex_colours[4] = {};
    struct vertex_t {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
    };
    vertex_t vertices[4]{};
};

}  // namespace menu2
