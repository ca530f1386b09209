// Ground shadows: shapes a figure fills every frame and the 3D layer draws
// once, in its shadow pass, with a blend that darkens what lies under them.
//
// `ROUND_SHADOW::shadow_t` is the figure's round shadow: textured, coloured
// vertices in world coordinates with a 16-bit index list, drawn as one
// indexed triangle list straight from memory (no vertex buffers) at most once
// per frame number, and emptied at every draw call so that the figure fills
// it again for the next frame.
//
// Main thread only.
#pragma once

#include "engine/graphic.h"
#include "engine/noncopyable.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel {

namespace graphic {

// A vertex with a position and a colour (x, y, z, diffuse).
struct l_vertex_t {
    float x, y, z;
    D3DCOLOR diffuse;
};

// A vertex with texture coordinates added: XYZ | DIFFUSE | TEX1, 24 bytes.
template <class V> struct textured_vertex_t : V {
    static constexpr DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    float u, v;
};
static_assert(sizeof(textured_vertex_t<l_vertex_t>) == 24);

}  // namespace graphic

namespace core {

namespace SHADOW {

class shadow_t : noncopyable {
public:
    virtual void draw(const render::pass_info_t& pass) = 0;
    virtual ~shadow_t() = default;
};

template <class Vertices, class Indices> struct indexed_vertices_t {
    Vertices vertices;
    Indices indices;
};

}  // namespace SHADOW

namespace ROUND_SHADOW {

class shadow_t : public SHADOW::shadow_t,
                 public SHADOW::indexed_vertices_t<std::vector<graphic::textured_vertex_t<graphic::l_vertex_t>>,
                                                   std::vector<uint16_t>> {
public:
    // Draws the triangles once per frame number (nothing without indices),
    // with stage 0 unfiltered between mip levels and holding `texture`; then
    // empties both lists, drawn or not.
    void draw(const render::pass_info_t& pass) override;

    int generation = -1;  // counts draw calls
    std::shared_ptr<graphic::file_texture_t> texture;
    int last_frame = 0;  // the frame number of the last draw
};

}  // namespace ROUND_SHADOW

}  // namespace core
}  // namespace dunvel
