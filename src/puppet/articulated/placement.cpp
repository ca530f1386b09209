// Placement and drawing of a jointed figure: the placement matrix turns the
// evaluated part quads into pre-transformed screen vertices, and drawing
// tags the figure's pixels in the stencil buffer before it colours them, so
// that a flat figure standing in a 3D scene is hidden by the scene in front
// of it and can be filled as one silhouette.
#include "puppet/articulated/articulated.h"
#include "puppet/articulated/frame_evaluation.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace articulated {

// Each draw call passes sizeof(PartVertex) as its stride, so a field added to the struct would
// shift every vertex after the first against the layout set by kPreTransformedFvf.
static_assert(sizeof(PartVertex) == 28, "the figure's vertices are drawn with a stride of 28 bytes");

namespace {

constexpr int kPartTypeNormal = 1;
constexpr int kWrapClamp = 0;
constexpr int kWrapMirror = 2;
constexpr int kFilterLinear = 1;

// Corners 0-1 and 2-3 are opposite edges, so both triangles share the diagonal 1-2.
constexpr uint16_t kQuadIndices[] = {2, 0, 1, 1, 3, 2};
// Vertex 4 is the centre, and the four triangles walk the outline 0, 1, 3, 2 around it.
constexpr uint16_t kFanIndices[] = {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};

bool in_depth_range(float z) { return z >= 0.0f && z <= 1.0f; }

// An empty list means no filter. Otherwise the list must be sorted ascending, since it is searched
// by halving. Callers pass the code after RemapBlendCode, so layers name the remapped codes.
bool admitted(const LayerList& layers, int code) {
    return layers.empty() || std::binary_search(layers.begin(), layers.end(), code);
}

D3DXMATRIX scaling(float x, float y) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, 1.0f);
    return m;
}

D3DXMATRIX translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Casting a float that int cannot hold is undefined, so large values are cut to 2000000000 with
// their sign. NaN fails the comparison too and comes out as positive 2000000000.
int trunc_int(float v) {
    if (!(std::fabs(v) < 2.0e9f)) return v < 0.0f ? -2000000000 : 2000000000;
    return static_cast<int>(std::trunc(v));
}

void set_state(IDirect3DDevice9* d, D3DRENDERSTATETYPE state, DWORD value) {
    if (d) d->SetRenderState(state, value);
}

// Code -1 is what DrawPart uses for the depth pass and shares the mix states. Subtract and
// multiply set alpha apart from colour, so that an opaque target keeps its alpha of 1. A code not
// listed leaves the states of the previous part in force.
void set_blend_states(IDirect3DDevice9* d, int code) {
    switch (code) {
        case -1:
        case BLEND_MIX:
            set_state(d, D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
            set_state(d, D3DRS_BLENDOP, D3DBLENDOP_ADD);
            set_state(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            set_state(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        case BLEND_ADD:
            set_state(d, D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
            set_state(d, D3DRS_BLENDOP, D3DBLENDOP_ADD);
            set_state(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            set_state(d, D3DRS_DESTBLEND, D3DBLEND_ONE);
            break;
        case BLEND_SUB:
            set_state(d, D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
            set_state(d, D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
            set_state(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            set_state(d, D3DRS_DESTBLEND, D3DBLEND_ONE);
            set_state(d, D3DRS_BLENDOPALPHA, D3DBLENDOP_REVSUBTRACT);
            set_state(d, D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
            set_state(d, D3DRS_DESTBLENDALPHA, D3DBLEND_DESTALPHA);
            break;
        case BLEND_MUL:
            set_state(d, D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
            set_state(d, D3DRS_BLENDOP, D3DBLENDOP_ADD);
            set_state(d, D3DRS_SRCBLEND, D3DBLEND_ZERO);
            set_state(d, D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
            set_state(d, D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
            set_state(d, D3DRS_SRCBLENDALPHA, D3DBLEND_INVSRCALPHA);
            set_state(d, D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
            break;
        default:
            break;
    }
}

void disable_stage_1(IDirect3DDevice9* d) {
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

}  // namespace

// The table is indexed from BLEND_MIX, so its first entry belongs to that code. An entry of 0
// means "keep the code", which also means that no code can be mapped to 0. Codes outside BLEND_MIX
// to BLEND_MUL, or a null table, pass through unchanged.
int RemapBlendCode(const int* remap, int code) {
    if (!remap || code < BLEND_MIX || code > BLEND_MUL) return code;
    const int to = remap[code - BLEND_MIX];
    return to != 0 ? to : code;
}

// Switches the figure to 3D even when the anchor stays the same; the result tells only whether the
// point moved. No dirty flag is set here, because ProjectAnchor compares the projected result on
// the next Render or GetBounds.
bool CArticulated::SetAnchor3D(float x, float y, float z) {
    const bool changed = anchor3D.x != x || anchor3D.y != y || anchor3D.z != z;
    anchor3D = D3DXVECTOR3(x, y, z);
    mode3D = true;
    return changed;
}

bool CArticulated::SetSize3D(float x, float y) {
    const bool changed = size3D.x != x || size3D.y != y;
    size3D = D3DXVECTOR2(x, y);
    return changed;
}

// Turns the 3D anchor and size into the 2D position and scale that BuildPlacementMatrix uses. The
// scale comes from how much of the world 64 pixels cover at the anchor's depth: if 64 pixels down
// span 2 units and size3D.y is 4, scale.y becomes 2. A zero span gives scale 0 instead of a
// division by zero.
void CArticulated::ProjectAnchor(const CameraParam& cam) {
    const D3DXVECTOR3 above = anchor3D + D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 s0, s1;
    D3DXVec3Project(&s0, &anchor3D, &cam.viewport, &cam.product, nullptr, nullptr);
    D3DXVec3Project(&s1, &above, &cam.viewport, &cam.product, nullptr, nullptr);
    const D3DXVECTOR3 right = s0 + D3DXVECTOR3(64.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 down = s0 + D3DXVECTOR3(0.0f, 64.0f, 0.0f);
    // The plane holds the anchor, the point one unit above it and a point to its right at equal
    // depth. TransformVertices reads each vertex's depth from it, so the figure stands upright in
    // the scene instead of facing the screen at one depth.
    D3DXPlaneFromPoints(&screenPlane, &s0, &s1, &right);
    D3DXVECTOR3 u0 = anchor3D, u1 = anchor3D;
    D3DXVec3Unproject(&u0, &right, &cam.viewport, &cam.product, nullptr, nullptr);
    D3DXVec3Unproject(&u1, &down, &cam.viewport, &cam.product, nullptr, nullptr);
    const D3DXVECTOR3 d0 = u0 - anchor3D, d1 = u1 - anchor3D;
    const float l0 = D3DXVec3Length(&d0), l1 = D3DXVec3Length(&d1);
    const float sy = l1 != 0.0f ? size3D.y / l1 : 0.0f;
    // Position and scale are left alone when the projection has not moved, which spares a rebuild
    // of the matrix and vertices. The plane above has been renewed by then in either case.
    if (sy == scale.y && s0 == position) return;
    const float sx = l0 != 0.0f ? size3D.x / l0 : 0.0f;
    scale = D3DXVECTOR2(sx, sy);
    position = s0;
    matrixDirty = true;
}

// Composes scale, turn about the pivot, flips and translation, in that order, since D3DX
// multiplies row vectors and the leftmost matrix acts first. The flips follow the turn, so a
// figure flipped on one axis also appears to turn the other way.
void CArticulated::BuildPlacementMatrix(const CameraParam* cam, bool force) {
    if (!force && !matrixDirty) return;
    // Cleared before the work starts: the automatic pivot calls GetBounds, which comes back here
    // through UpdateGeometry, and a flag still set would make that call measure again without end.
    matrixDirty = false;
    D3DXMATRIX m = scaling(scale.x, scale.y);
    if (rotation != 0.0f) {
        float h = pivotRatio * scale.y;
        // A NaN ratio asks for the automatic pivot. The figure is measured with scale alone,
        // because a box taken after the turn would change with the angle. A box from -100 to 20
        // gives h = 60.
        if (std::isnan(pivotRatio)) {
            // The automatic pivot: half the height the scaled figure covers.
            world = m;
            verticesDirty = true;
            const Bounds b = GetBounds(cam, {});
            h = (b.bottom - b.top) * 0.5f;
            m = scaling(scale.x, scale.y);
        }
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, rotation);
        // The point (0, -h) is carried to the origin, turned and carried back, so it is the one
        // that stays still. Screen y grows downward, so a positive h puts the pivot above the
        // anchor.
        m = m * translation(0.0f, h, 0.0f) * turn * translation(0.0f, -h, 0.0f);
    }
    if (flipH) m = m * scaling(-1.0f, 1.0f);
    if (flipV) m = m * scaling(1.0f, -1.0f);
    world = m * translation(position.x, position.y, position.z);
    // Needed even after the automatic pivot, whose measuring pass left vertices made with the
    // scale-only matrix and cleared this flag.
    verticesDirty = true;
}

// Computes screen vertices in up to three steps: the placement matrix gives x and y, screenPlane
// gives the depth in 3D mode, and the ground may then pull that depth nearer. The later steps
// change only z, so the outline on screen stays as placed. A 2D figure has position.z throughout.
void CArticulated::TransformVertices() {
    verticesDirty = false;
    for (PartRecord* r : drawList) {
        const int n = r->hasCentre ? 5 : 4;
        for (int i = 0; i < n; ++i) {
            D3DXVECTOR3 v;
            D3DXVec3TransformCoord(&v, &r->positions[i], &world);
            r->vertices[i].x = v.x;
            r->vertices[i].y = v.y;
            r->vertices[i].z = mode3D ? v.z : position.z;
        }
    }
    if (!mode3D) return;
    for (PartRecord* r : drawList) {
        const int n = r->hasCentre ? 5 : 4;
        for (int i = 0; i < n; ++i) {
            PartVertex& v = r->vertices[i];
            // A line straight into the screen through the vertex meets the plane at the wanted
            // depth. If the plane is parallel to that line there is no hit, and the depth from the
            // matrix stays.
            const D3DXVECTOR3 nearPoint(v.x, v.y, 0.0f), farPoint(v.x, v.y, 1.0f);
            D3DXVECTOR3 hit;
            if (D3DXPlaneIntersectLine(&hit, &screenPlane, &nearPoint, &farPoint)) v.z = hit.z;
        }
    }
    // NaN means that no ground is set. The ground step also needs the eye higher than the point it
    // looks at, an invertible camera matrix and a readable viewport; failing one of these, the
    // plane depths stand.
    if (std::isnan(groundHeight)) return;
    const D3DApplication& app = dunvel::graphic_services::d3d();
    if (!(app.eye.y > app.at.y)) return;
    const D3DXMATRIX screen = app.view * app.projection;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &screen)) return;
    D3DVIEWPORT9 viewport{};
    if (!app.device || FAILED(app.device->GetViewport(&viewport))) return;
    const D3DXPLANE ground(0.0f, 1.0f, 0.0f, -groundHeight);
    for (PartRecord* r : drawList) {
        const int n = r->hasCentre ? 5 : 4;
        for (int i = 0; i < n; ++i) {
            PartVertex& v = r->vertices[i];
            const D3DXVECTOR3 onScreen(v.x, v.y, v.z);
            D3DXVECTOR3 point, hit, back;
            if (!D3DXVec3Unproject(&point, &onScreen, &viewport, &screen, nullptr, nullptr)) continue;
            // The ray from the eye through the vertex is followed to the plane y = groundHeight,
            // and that point is projected back to get the ground's depth at this spot. Where the
            // ground is nearer than the vertex, the vertex takes the ground's depth, so that the
            // floor does not hide the feet.
            if (!D3DXPlaneIntersectLine(&hit, &ground, &app.eye, &point)) continue;
            D3DXVec3Project(&back, &hit, &viewport, &screen, nullptr, nullptr);
            if (back.z < v.z) v.z = back.z;
        }
    }
}

// The order matters: the automatic pivot measures the parts' positions, so the frame is evaluated
// before the matrix, and a rebuilt matrix sets verticesDirty, so the vertices come last.
void CArticulated::UpdateGeometry(const CameraParam* cam) {
    if (frameDirty) ConvertKeyframes(*this, {currentPack, currentAnimation});
    BuildPlacementMatrix(cam);
    if (verticesDirty) TransformVertices();
}

// Returns the box around the normal parts that the layers admit. A hidden figure gives an empty
// box at its position. The call updates the geometry on the way, so it can be made before the
// first Render.
Bounds CArticulated::GetBounds(const CameraParam* cam, const LayerList& layers) {
    Bounds result{position.x, position.y, position.x, position.y};
    if (!visible) return result;
    // The second call has a camera, so it cannot come back to this branch.
    if (!cam && mode3D) {
        const CameraParam built = BuildCameraParam();
        return GetBounds(&built, layers);
    }
    if (cam && mode3D) ProjectAnchor(*cam);
    if (!in_depth_range(position.z)) return result;
    UpdateGeometry(cam);

    bool seen = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const PartRecord* r : drawList) {
        if (!r->part || r->part->type != kPartTypeNormal) continue;
        if (!admitted(layers, RemapBlendCode(blendRemap, r->blendCode))) continue;
        const int n = r->hasCentre ? 5 : 4;
        for (int i = 0; i < n; ++i) {
            // Coordinates are cut toward zero and moved to the middle of the pixel at the end:
            // 10.9 becomes 10, then 10.5. The added half cancels out when a caller takes a width
            // or height.
            const int x = trunc_int(r->vertices[i].x), y = trunc_int(r->vertices[i].y);
            if (!seen) {
                left = right = x;
                top = bottom = y;
                seen = true;
            }
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (!seen) {
        left = right = trunc_int(position.x);
        top = bottom = trunc_int(position.y);
    }
    return {static_cast<float>(left) + 0.5f, static_cast<float>(top) + 0.5f, static_cast<float>(right) + 0.5f,
            static_cast<float>(bottom) + 0.5f};
}

void CArticulated::RecolourAll() {
    for (PartRecord* r : drawList) ComputeVertexColours(*r);
}

// Draws in two passes over the same parts. The first runs front to back and marks visible pixels
// with the stencil reference; the second colours the marked pixels back to front, or fills them
// with one colour. The render hook runs even for a hidden figure, before any early return that
// depends on visibility.
void CArticulated::Render(CRenderPreprocess& x, const LayerList& layers) {
    bool wanted = visible && alpha > 0.0f && (colour >> 24) != 0;
    if (onRender) {
        Handle handle = self.lock();
        if (handle) {
            onRender(handle, wanted, layers);
            // The hook let go of the figure: this handle is the last one.
            if (handle.use_count() == 1) return;
        }
    }
    if (!wanted || !currentAnimation) return;
    // With a ground set, vertex depths depend on the camera, so a new camera count forces them to
    // be computed again even if the figure has not moved.
    if (!std::isnan(groundHeight) && cameraStamp != CameraChangeCounter()) {
        cameraStamp = CameraChangeCounter();
        verticesDirty = true;
    }
    // Declared outside the branch because cam may point into it until UpdateGeometry has run.
    std::optional<CameraParam> built;
    const CameraParam* cam = x.camera ? &*x.camera : nullptr;
    if (mode3D) {
        if (!cam) cam = &built.emplace(BuildCameraParam());
        ProjectAnchor(*cam);
    }
    if (!in_depth_range(position.z)) return;
    UpdateGeometry(cam);
    if (onBlend) x.currentBlend = CRenderPreprocess::kNoBlend;

    IDirect3DDevice9* d = x.device();
    // Must come before the depth pass: in a 3D context it moves to a fresh stencil reference, so
    // that marks left by the figure before are not taken for this one's.
    x.Preprocess();

    // Depth pass: the stencil takes the context's reference on the visible
    // pixels, the depth buffer the opaque ones; no colour is written.
    DWORD zfunc = D3DCMP_LESS;
    if (const auto saved = x.Saved(D3DRS_ZFUNC)) {
        zfunc = *saved;
        // The comparison is made strict so that, going front to back, a part at equal depth fails
        // where a part in front has already written its depth.
        if (zfunc == D3DCMP_LESSEQUAL) zfunc = D3DCMP_LESS;
        if (zfunc == D3DCMP_GREATEREQUAL) zfunc = D3DCMP_GREATER;
    }
    set_state(d, D3DRS_ZFUNC, zfunc);
    set_state(d, D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    set_state(d, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // The colour pass of the previous figure in this context left the alpha test, depth test and
    // depth writes off, so the values from the context's snapshot are put back.
    x.RestoreSaved(D3DRS_ALPHAREF, 0);
    x.RestoreSaved(D3DRS_ALPHATESTENABLE, TRUE);
    x.RestoreSaved(D3DRS_ZENABLE, TRUE);
    x.RestoreSaved(D3DRS_ZWRITEENABLE, TRUE);
    set_state(d, D3DRS_COLORWRITEENABLE, 0);
    for (auto it = drawList.rbegin(); it != drawList.rend(); ++it) DrawPart({&x, &layers, *it}, 1);

    // Colour pass, only where the stencil holds the reference.
    set_state(d, D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    // Keeping the mark lets several overlapping parts blend onto one pixel. Depth testing must be
    // off, since the figure's own depth from the first pass would reject its pixels under the
    // strict comparison.
    set_state(d, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    set_state(d, D3DRS_ALPHATESTENABLE, FALSE);
    set_state(d, D3DRS_ZENABLE, FALSE);
    set_state(d, D3DRS_ZWRITEENABLE, FALSE);
    x.RestoreSaved(D3DRS_COLORWRITEENABLE, 0xF);
    if (!silhouetteColour) {
        for (PartRecord* r : drawList) DrawPart({&x, &layers, r}, 2);
    } else {
        // The three opacities multiply: full alpha in both colours and alpha = 0.5 give 127.5, cut
        // to 127. A nonzero silhouette colour whose alpha is zero draws nothing, as this branch
        // has replaced the parts.
        const float a = static_cast<float>(silhouetteColour >> 24) / 255.0f *
                        (static_cast<float>(colour >> 24) / 255.0f) * alpha;
        auto* x3d = dynamic_cast<detail::CRenderPreprocess3D*>(&x);
        // The fill is one rectangle over the context's clear area, trimmed to the figure by the
        // stencil, so overlapping limbs do not darken a translucent colour twice. Only the 3D
        // context has such an area; with another kind of context nothing is filled.
        if (a > 0.0f && d && x3d && x3d->clearValid) {
            set_state(d, D3DRS_ALPHABLENDENABLE, TRUE);
            set_state(d, D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
            set_state(d, D3DRS_BLENDOP, D3DBLENDOP_ADD);
            set_state(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            set_state(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            set_state(d, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            set_state(d, D3DRS_SCISSORTESTENABLE, FALSE);
            set_state(d, D3DRS_CULLMODE, D3DCULL_NONE);
            const DWORD byte = static_cast<DWORD>(std::min(255.0f, std::trunc(a * 255.0f)));
            const D3DCOLOR fill = (byte << 24) + (silhouetteColour & 0x00FFFFFF);
            struct {
                float x, y, z, w;
                D3DCOLOR colour;
            } corners[4];
            // Direct3D 9 puts pixel centres on whole coordinates, so edges go half a pixel back:
            // 10 to 20 becomes 9.5 to 19.5 and covers pixels 10 to 19.
            const float l = static_cast<float>(x3d->clear.left) - 0.5f, t = static_cast<float>(x3d->clear.top) - 0.5f;
            const float r = static_cast<float>(x3d->clear.right) - 0.5f;
            const float b = static_cast<float>(x3d->clear.bottom) - 0.5f;
            corners[0] = {l, t, 0.0f, 1.0f, fill};
            corners[1] = {r, t, 0.0f, 1.0f, fill};
            corners[2] = {r, b, 0.0f, 1.0f, fill};
            corners[3] = {l, b, 0.0f, 1.0f, fill};
            d->SetTexture(0, nullptr);
            d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof corners[0]);
            // The context sets this format once in its constructor and DrawPart relies on it, so
            // the next figure needs it back.
            d->SetFVF(kPreTransformedFvf);
        }
    }

    // Closes the last blend run that DrawPart opened with the hook. The field is reset before the
    // call and even without a hook, so the announcement does not carry over to the next figure.
    if (x.announcedBlend != CRenderPreprocess::kNoBlend) {
        const int announced = x.announcedBlend;
        x.announcedBlend = CRenderPreprocess::kNoBlend;
        if (onBlend) {
            if (Handle handle = self.lock()) (void)onBlend(handle, announced, true);
        }
    }
    // The silhouette fill sets blend states without going through currentBlend, so the memory is
    // dropped and the next figure's first part sets its states anew.
    x.currentBlend = CRenderPreprocess::kNoBlend;
}

// Draws one part; bit 1 of flags means the depth pass and bit 2 the colour pass. The layer test
// uses the real blend code before the depth pass replaces it with -1, so both passes pick the same
// parts.
void CArticulated::DrawPart(const DrawRecord& rec, int flags) {
    PartRecord& r = *rec.part;
    CRenderPreprocess& x = *rec.context;
    IDirect3DDevice9* d = x.device();
    if (!r.cellMap || !d) return;
    if (!r.part || r.part->type != kPartTypeNormal) return;
    int code = RemapBlendCode(blendRemap, r.blendCode);
    if (rec.layers && !admitted(*rec.layers, code)) return;
    if (!(flags & 2)) code = -1;

    // currentBlend keeps the code that was asked for, not the one the hook returns, so a run of
    // parts with the same code calls the hook once. Each run is announced with false at its start
    // and true at its end.
    if (code != x.currentBlend) {
        x.currentBlend = code;
        if ((flags & 2) && onBlend) {
            if (x.multiplyStage == 1) {
                disable_stage_1(d);
                x.multiplyStage = 0;
            }
            const Handle handle = self.lock();
            if (x.announcedBlend != CRenderPreprocess::kNoBlend) {
                (void)onBlend(handle, x.announcedBlend, true);
                x.announcedBlend = CRenderPreprocess::kNoBlend;
            }
            x.announcedBlend = code;
            code = onBlend(handle, code, false);
        }
        // A hook that returns BLEND_NONE keeps whatever blend states it has set; the multiply
        // stage was already switched off before it ran.
        if (code != BLEND_NONE) {
            set_blend_states(d, code);
            const int multiply = code == BLEND_MUL ? 1 : 0;
            if (multiply != x.multiplyStage) {
                x.multiplyStage = multiply;
                if (multiply) {
                    // The texture fades toward white by its own alpha, so that
                    // its transparent texels multiply by 1.
                    d->SetTextureStageState(1, D3DTSS_RESULTARG, x.savedResultArg);
                    // A channel of 0.2 at alpha 0.5 becomes 0.2 * 0.5 + 1 * 0.5 = 0.6, and the
                    // blend then multiplies the target by 0.6.
                    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
                    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
                    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
                    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
                    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
                    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
                } else {
                    disable_stage_1(d);
                }
            }
        }
    }

    const SrCellMap& map = *r.cellMap;
    const DWORD address = map.wrapMode == kWrapClamp    ? D3DTADDRESS_CLAMP
                          : map.wrapMode == kWrapMirror ? D3DTADDRESS_MIRROR
                                                        : D3DTADDRESS_WRAP;
    // Address mode and filters are remembered in the context, so the device is called only when a
    // part differs from the one before.
    if (address != x.addressMode) {
        x.addressMode = address;
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    }
    // A cell map can only raise the filter to linear; otherwise the filters found when the context
    // was made apply.
    const bool linear = map.overrideTexSettings && map.filterMode == kFilterLinear;
    const DWORD mag = linear ? D3DTEXF_LINEAR : x.savedMagFilter;
    const DWORD min = linear ? D3DTEXF_LINEAR : x.savedMinFilter;
    if (mag != x.magFilter) {
        x.magFilter = mag;
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
    }
    if (min != x.minFilter) {
        x.minFilter = min;
        d->SetSamplerState(0, D3DSAMP_MINFILTER, min);
    }
    const int n = r.hasCentre ? 5 : 4;
    // Without linear filtering, corners are snapped to pixel edges: 10.3 becomes 9.5. This is done
    // in place during the depth pass, so the colour pass draws the same snapped quad, and snapping
    // 9.5 again gives 9.5.
    if ((flags & 1) && (x.magFilter < D3DTEXF_LINEAR || x.minFilter < D3DTEXF_LINEAR)) {
        for (int i = 0; i < n; ++i) {
            r.vertices[i].x = std::floor(r.vertices[i].x + 0.5f) - 0.5f;
            r.vertices[i].y = std::floor(r.vertices[i].y + 0.5f) - 0.5f;
        }
    }
    IDirect3DBaseTexture9* texture = map.texture ? map.texture->texture : nullptr;
    if (const HRESULT hr = d->SetTexture(0, texture); FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(hr));

    const uint16_t* indices = r.hasCentre ? kFanIndices : kQuadIndices;
    const UINT triangles = r.hasCentre ? 4 : 2;
    const auto draw = [&] {
        d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(n), triangles, indices, D3DFMT_INDEX16,
                                  r.vertices, sizeof(PartVertex));
    };
    DWORD zwrite = FALSE;
    // The split applies only while depth is being written, so the colour pass takes the single
    // draw. If the write state cannot be read, the part is also drawn once.
    if (x.alphaRef != 0 && SUCCEEDED(d->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite)) && zwrite) {
        // Opaque texels write depth; the translucent rest is drawn without.
        DWORD func = D3DCMP_ALWAYS, reference = 0;
        d->GetRenderState(D3DRS_ALPHAFUNC, &func);
        d->GetRenderState(D3DRS_ALPHAREF, &reference);
        d->SetRenderState(D3DRS_ALPHAREF, x.alphaRef);
        draw();
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // The Direct3D comparison codes run from 1 to 8 and each pair of opposites adds up to 9:
        // GREATER (5) becomes LESSEQUAL (4). Texels that failed the first draw therefore pass the
        // second, which marks the stencil but leaves the depth alone.
        d->SetRenderState(D3DRS_ALPHAFUNC, 9 - func);
        draw();
        d->SetRenderState(D3DRS_ALPHAFUNC, func);
        d->SetRenderState(D3DRS_ALPHAREF, reference);
        d->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
    } else {
        draw();
    }
}

}  // namespace articulated
