// The fixed-function pipeline of Direct3D 9 as GLSL: the key that picks a
// program from the device state and the vertex format, and the sources of
// the program for a key. No GL here: d3d9_gl_backend.cpp compiles, caches and feeds
// the programs. Only .cpp files inside src/platform include this.
#pragma once

#include "platform/d3d9/d3d9_backend.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9::gl {

// Where each element sits in a vertex of a flexible vertex format.
struct vertex_layout {
    bool valid = false;
    bool rhw = false;  // pre-transformed position (x, y, z, rhw)
    uint8_t position_size = 3;  // floats of an untransformed position (2 or 3; 4 with rhw)
    UINT stride = 0;
    int position = -1, normal = -1, psize = -1, diffuse = -1, specular = -1;  // byte offsets, -1 absent
    int tangent = -1, binormal = -1;  // declarations only; read by effect programs
    UINT tex_count = 0;
    std::array<int, 8> tex{};         // byte offsets
    std::array<uint8_t, 8> tex_size{};  // components 1-4
};
vertex_layout decode_fvf(DWORD fvf);
// The layout of a vertex declaration's elements (stream 0).
vertex_layout decode_declaration(const std::vector<D3DVERTEXELEMENT9>& elements);

// `layer`: a 2D texture held as one layer of an array texture; the layer
// comes from the attributes a_layer0 (stages 0-3) and a_layer1 (stages 4-7).
enum class texture_kind : uint8_t { none, flat, cube, layer };

struct stage_key {
    uint8_t color_op = 0, color_arg0 = 0, color_arg1 = 0, color_arg2 = 0;
    uint8_t alpha_op = 0, alpha_arg0 = 0, alpha_arg1 = 0, alpha_arg2 = 0;
    uint8_t result_arg = 0;
    uint8_t coord_index = 0;  // which vertex coordinate set
    uint8_t coord_gen = 0;    // D3DTSS_TCI_* >> 16
    uint8_t transform = 0;    // D3DTTFF count (0 none) | 0x80 projected
    texture_kind texture = texture_kind::none;

    bool operator==(const stage_key&) const = default;
};

// Everything that changes the program's code (values go in uniforms).
struct program_key {
    // vertex format
    bool rhw = false, has_normal = false, has_diffuse = false, has_specular = false;
    uint8_t tex_count = 0;
    std::array<uint8_t, 8> tex_size{};
    // lighting
    bool lighting = false, specular = false, local_viewer = false, normalize = false, color_vertex = false;
    uint8_t light_count = 0;
    std::array<uint8_t, 8> light_type{};
    uint8_t diffuse_source = 0, ambient_source = 0, specular_source = 0, emissive_source = 0;
    // fog: 0 off; else mode (1 exp, 2 exp2, 3 linear) | 4 per pixel | 8 range | 16 from specular alpha
    uint8_t fog = 0;
    uint8_t alpha_func = 0;  // D3DCMP_*, 0 without alpha test
    bool flat_shading = false;
    // D3DRS_CLIPPLANEENABLE's planes 0-5 that the vertex stage writes a
    // clip distance for (none for pre-transformed vertices).
    uint8_t clip_planes = 0;
    uint8_t stage_count = 0;
    std::array<stage_key, 8> stages{};
    // The target holds fixed-point colours and no stage samples a float
    // texture: the colour written is clamped to 0..1 on its way into the
    // target, so the last stage's own clamp changes nothing there.
    bool clamped_by_target = false;

    bool operator==(const program_key&) const = default;
};

struct program_key_hash {
    size_t operator()(const program_key& key) const;
};

// The key for drawing vertices of `layout` with `state`; `texture_kinds`
// says what is bound (and usable) on each stage.
program_key make_key(const device_state_t& state, const vertex_layout& layout,
                     const std::array<texture_kind, 8>& texture_kinds);

struct program_source {
    std::string vertex;
    std::string fragment;
};
program_source generate(const program_key& key);

// Names of the attributes and uniforms the sources use.
namespace names {
constexpr const char* position = "a_position";
constexpr const char* normal = "a_normal";
constexpr const char* diffuse = "a_diffuse";
constexpr const char* specular = "a_specular";
constexpr const char* texcoord = "a_tex";  // a_tex0 .. a_tex7
constexpr const char* layer = "a_layer";   // a_layer0, a_layer1
constexpr const char* tangent = "a_tangent";
constexpr const char* binormal = "a_binormal";
}  // namespace names

}  // namespace platform::d3d9::gl
