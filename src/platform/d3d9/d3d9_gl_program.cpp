// GLSL for the fixed-function pipeline: vertex formats, the program key of
// a draw, and the generated vertex (transform, lighting, texture coordinates,
// fog) and fragment (texture stages, specular, fog, alpha test) stages.
//
// Conventions carried into the code:
//   - Render targets are stored with the top row first, so GL window
//     coordinates equal Direct3D screen coordinates plus the half pixel of
//     Direct3D 9's pixel centres; clip-space y is negated accordingly.
//   - Matrices are uploaded as Direct3D stores them (row-major, row vectors),
//     which GLSL reads as the transpose: M_glsl * v equals v * M_d3d.
#include "platform/d3d9/d3d9_gl_program.h"

#include <algorithm>
#include <bit>
#include <sstream>

namespace platform::d3d9::gl {

// An FVF fixes the order of the components, so `at` walks through them and each one present starts
// where the last ended. XYZ, normal, diffuse and one two-float set give offsets 0, 12, 24 and 28
// and a stride of 36. The order of the tests below is therefore the memory layout and must not
// change.
vertex_layout decode_fvf(DWORD fvf) {
    vertex_layout l;
    UINT at = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        l.position = 0;
        at = 12;
        break;
    case D3DFVF_XYZRHW:
        l.position = 0;
        l.rhw = true;
        at = 16;
        break;
    default: return l;  // no position, or blend weights (not drawn by the fixed pipeline here)
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = int(at);
        at += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        l.psize = int(at);
        at += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = int(at);
        at += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = int(at);
        at += 4;
    }
    // The field can hold more than eight, but only eight sets are kept; the clamp also keeps the
    // shift below within 32 bits.
    l.tex_count = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (UINT i = 0; i < l.tex_count; ++i) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr uint8_t sizes[] = {2, 3, 4, 1};
        l.tex_size[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = int(at);
        at += 4u * l.tex_size[i];
    }
    l.stride = at;
    l.valid = true;
    return l;
}

// Here offsets are given rather than implied, so elements may come in any order. The stride is the
// end of the farthest element, counting those whose usage is ignored.
vertex_layout decode_declaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
    vertex_layout l;
    UINT end = 0;
    for (const auto& e : elements) {
        // The float types are numbered 0 to 3, so FLOAT3 gives three floats, 12 bytes. A D3DCOLOR
        // takes four bytes and counts as one.
        const UINT floats = e.Type <= D3DDECLTYPE_FLOAT4 ? UINT(e.Type) + 1 : 1;
        end = std::max(end, UINT(e.Offset) + 4 * floats);
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITION:
            l.position = e.Offset;
            // A fourth component is not counted: the generated shader puts 1.0 in its place for
            // untransformed positions.
            l.position_size = uint8_t(std::min<UINT>(floats, 3));
            break;
        case D3DDECLUSAGE_POSITIONT:
            l.position = e.Offset;
            l.rhw = true;
            break;
        case D3DDECLUSAGE_NORMAL: l.normal = e.Offset; break;
        case D3DDECLUSAGE_TANGENT: l.tangent = e.Offset; break;
        case D3DDECLUSAGE_BINORMAL: l.binormal = e.Offset; break;
        case D3DDECLUSAGE_COLOR: (e.UsageIndex == 0 ? l.diffuse : l.specular) = e.Offset; break;
        case D3DDECLUSAGE_TEXCOORD:
            // The highest index decides the count, whatever order the sets are declared in.
            l.tex_count = std::max<UINT>(l.tex_count, UINT(e.UsageIndex) + 1);
            l.tex[e.UsageIndex] = e.Offset;
            l.tex_size[e.UsageIndex] = uint8_t(floats);
            break;
        default: break;
        }
    }
    // Sets below the highest one used read from the start of the vertex.
    for (UINT i = 0; i < l.tex_count; ++i) {
        if (l.tex_size[i] == 0) l.tex_size[i] = 1;
    }
    l.stride = end;
    l.valid = l.position >= 0;
    return l;
}

namespace {

// The low four bits name the source; the complement and alpha-replicate flags above them do not
// matter here.
bool uses_texture(DWORD arg) { return (arg & 0xF) == D3DTA_TEXTURE; }

// These operations blend by the texture's alpha even when neither argument names the texture, so
// looking at the arguments alone would miss them.
bool op_reads_texture_alpha(DWORD op) { return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM; }

// Whether the operation reads argument 0, 1 or 2. Argument 0 counts only for the two
// three-argument operations; operations not listed count as reading both 1 and 2.
bool op_uses(DWORD op, int arg) {
    switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return arg == 1;
    case D3DTOP_SELECTARG2: return arg == 2;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return true;
    default: return arg != 0;
    }
}

// Without a texture, selecting the texture selects the other argument:
// an untextured draw shows its vertex colours.
void untextured(uint8_t& op, uint8_t arg1, uint8_t arg2) {
    // The `else` keeps the second test from undoing the first. If both arguments are the texture,
    // the swap changes nothing visible, as arg() gives white for either.
    if (op == D3DTOP_SELECTARG1 && uses_texture(arg1)) op = D3DTOP_SELECTARG2;
    else if (op == D3DTOP_SELECTARG2 && uses_texture(arg2)) op = D3DTOP_SELECTARG1;
}

}  // namespace

// Boils the state down to what changes the shader text; values such as colours and matrices stay
// out and reach the shaders as uniforms. Fields that have no effect are left or reset to fixed
// values, so that draws differing only in them share a program. `clamped_by_target` is not decided
// here: a caller that wants it sets it on the result.
program_key make_key(const device_state_t& state, const vertex_layout& layout,
                     const std::array<texture_kind, 8>& texture_kinds) {
    program_key k;
    const auto& rs = state.render;
    k.rhw = layout.rhw;
    k.has_normal = layout.normal >= 0;
    k.has_diffuse = layout.diffuse >= 0;
    k.has_specular = layout.specular >= 0;
    k.tex_count = uint8_t(layout.tex_count);
    k.tex_size = layout.tex_size;

    k.lighting = rs[D3DRS_LIGHTING] && !layout.rhw;
    k.specular = rs[D3DRS_SPECULARENABLE] != 0;
    if (k.specular) {
        // A specular colour that is zero adds nothing: no per-pixel add, and
        // no highlights worked out per vertex. Unlit, it is the vertices'
        // own (none without the component); lit, the material's or a vertex
        // colour's times the lights' highlights, so zero with a material
        // specular of zero where the material is its source.
        if (!k.lighting) {
            // Without lighting the colour can only come from the vertices.
            k.specular = layout.specular >= 0;
        } else {
            const DWORD from = rs[D3DRS_COLORVERTEX] ? rs[D3DRS_SPECULARMATERIALSOURCE] : D3DMCS_MATERIAL;
            // A vertex colour counts only if the vertex has it; otherwise the material is used,
            // the same fallback as in vertex_lighting(). The two must agree, or highlights would
            // be left out that should be drawn.
            const bool from_vertex = (from == D3DMCS_COLOR1 && layout.diffuse >= 0) ||
                                     (from == D3DMCS_COLOR2 && layout.specular >= 0);
            const D3DCOLORVALUE& s = state.material.Specular;
            k.specular = from_vertex || s.r != 0.0f || s.g != 0.0f || s.b != 0.0f;
        }
    }
    // Unlit draws skip these, so a change of material source does not give them a new program.
    if (k.lighting) {
        k.local_viewer = rs[D3DRS_LOCALVIEWER] != 0;
        k.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        k.color_vertex = rs[D3DRS_COLORVERTEX] != 0;
        k.diffuse_source = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        k.ambient_source = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        k.specular_source = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE]);
        k.emissive_source = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        for (const auto& [index, slot] : state.lights) {
            // Enabled lights are packed together and those past eight dropped. Index i in the
            // shader is the i-th enabled light, not the application's index, so the light uniforms
            // have to be filled in the same order.
            if (!slot.enabled || k.light_count == 8) continue;
            k.light_type[k.light_count++] = uint8_t(slot.light.Type);
        }
    }

    if (rs[D3DRS_FOGENABLE]) {
        // The fog byte holds the mode in its low two bits, plus 4 for per-pixel fog and 8 for
        // distance in place of depth; 16 alone takes the factor from specular alpha, and 0 is no
        // fog. Table fog wins over vertex fog: a linear table gives 3 | 4 = 7, ranged EXP2 vertex
        // fog 2 | 8 = 10. Pre-transformed vertices cannot use vertex modes and fall to 16.
        const DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
            k.fog = uint8_t(table | 4);
        } else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR && !layout.rhw) {
            k.fog = uint8_t(vertex | (rs[D3DRS_RANGEFOGENABLE] ? 8 : 0));
        } else {
            k.fog = 16;
        }
    }
    // Zero means no test, so a test that would pass everything yields the same key as a disabled
    // one.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS)
        k.alpha_func = uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], D3DCMP_NEVER, D3DCMP_ALWAYS));
    k.flat_shading = rs[D3DRS_SHADEMODE] == 1;
    // One bit for each of six planes; pre-transformed vertices skip them, as the shader has no
    // untransformed position to measure from.
    if (!layout.rhw) k.clip_planes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);

    for (UINT s = 0; s < stage_count; ++s) {
        const auto& st = state.stage[s];
        const DWORD color_op = st[D3DTSS_COLOROP];
        // The first disabled stage ends the cascade, whatever follows it. As stages are never
        // skipped over, entry i of the key is Direct3D stage i, and the generator relies on that
        // for its sampler, constant and matrix indices.
        if (color_op == D3DTOP_DISABLE || color_op > D3DTOP_LERP) break;
        stage_key sk;
        sk.color_op = uint8_t(color_op);
        sk.color_arg0 = uint8_t(st[D3DTSS_COLORARG0]);
        sk.color_arg1 = uint8_t(st[D3DTSS_COLORARG1]);
        sk.color_arg2 = uint8_t(st[D3DTSS_COLORARG2]);
        sk.alpha_op = uint8_t(std::min<DWORD>(st[D3DTSS_ALPHAOP], D3DTOP_LERP));
        sk.alpha_arg0 = uint8_t(st[D3DTSS_ALPHAARG0]);
        sk.alpha_arg1 = uint8_t(st[D3DTSS_ALPHAARG1]);
        sk.alpha_arg2 = uint8_t(st[D3DTSS_ALPHAARG2]);
        // Any value other than TEMP counts as CURRENT.
        sk.result_arg = st[D3DTSS_RESULTARG] == D3DTA_TEMP ? uint8_t(D3DTA_TEMP) : uint8_t(D3DTA_CURRENT);
        const DWORD index = st[D3DTSS_TEXCOORDINDEX];
        sk.coord_index = uint8_t(index & 7);
        // The low bits choose the coordinate set and the high word the generated source:
        // 0x00020001 is set 1 with source 2, the camera-space position.
        sk.coord_gen = uint8_t(std::min<DWORD>(index >> 16, 3));
        // Pre-transformed vertices have no camera-space position or normal to generate from.
        if (layout.rhw) sk.coord_gen = 0;
        const DWORD ttff = st[D3DTSS_TEXTURETRANSFORMFLAGS];
        // D3DTTFF_PROJECTED does not fit into a byte, so it moves to bit 7 above the component
        // count: COUNT3 with PROJECTED, 0x103, becomes 0x83.
        sk.transform = uint8_t(std::min<DWORD>(ttff & 0xFF, 4) | ((ttff & D3DTTFF_PROJECTED) ? 0x80 : 0));
        // A bound texture that no used argument or blend reads is left out of the key, so the
        // shader neither declares nor samples it.
        const bool reads = [&] {
            for (int a = 0; a < 3; ++a) {
                const uint8_t c = a == 0 ? sk.color_arg0 : a == 1 ? sk.color_arg1 : sk.color_arg2;
                const uint8_t al = a == 0 ? sk.alpha_arg0 : a == 1 ? sk.alpha_arg1 : sk.alpha_arg2;
                if ((op_uses(sk.color_op, a) && uses_texture(c)) || (op_uses(sk.alpha_op, a) && uses_texture(al)))
                    return true;
            }
            return op_reads_texture_alpha(sk.color_op) || op_reads_texture_alpha(sk.alpha_op);
        }();
        sk.texture = reads ? texture_kinds[s] : texture_kind::none;
        if (sk.texture == texture_kind::none) {
            // Colour and alpha are switched separately, since each may select the texture through
            // a different argument.
            untextured(sk.color_op, sk.color_arg1, sk.color_arg2);
            untextured(sk.alpha_op, sk.alpha_arg1, sk.alpha_arg2);
        }
        if (sk.texture == texture_kind::none) {
            // Nothing is sampled, so the coordinates have no effect; clearing them lets such
            // stages share a program.
            sk.coord_index = 0;
            sk.coord_gen = 0;
            sk.transform = 0;
        }
        k.stages[k.stage_count++] = sk;
    }
    return k;
}

// Each 64-bit word is xored in and the result multiplied, so the order of the words counts as well
// as their values. Equal keys have to hash equally, so only the key's fields may go in. A new
// field that is left out costs extra collisions, but does not break that rule.
size_t program_key_hash::operator()(const program_key& k) const {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    // The fields within a word get bit ranges that do not overlap. They are widened to 64 bits
    // before shifting, as shifts past bit 31 would not work on a 32-bit int.
    mix(uint64_t(k.rhw) | uint64_t(k.has_normal) << 1 | uint64_t(k.has_diffuse) << 2 | uint64_t(k.has_specular) << 3 |
        uint64_t(k.lighting) << 4 | uint64_t(k.specular) << 5 | uint64_t(k.local_viewer) << 6 |
        uint64_t(k.normalize) << 7 | uint64_t(k.color_vertex) << 8 | uint64_t(k.flat_shading) << 9 |
        uint64_t(k.clamped_by_target) << 10);
    mix(k.tex_count | uint64_t(k.light_count) << 8 | uint64_t(k.fog) << 16 | uint64_t(k.alpha_func) << 24 |
        uint64_t(k.stage_count) << 32 | uint64_t(k.clip_planes) << 40);
    mix(uint64_t(k.diffuse_source) | uint64_t(k.ambient_source) << 8 | uint64_t(k.specular_source) << 16 |
        uint64_t(k.emissive_source) << 24);
    for (int i = 0; i < 8; ++i) mix(uint64_t(k.tex_size[i]) | uint64_t(k.light_type[i]) << 8);
    // Stages past the count are left out: make_key() does not write them.
    for (int i = 0; i < k.stage_count; ++i) {
        const auto& s = k.stages[i];
        mix(uint64_t(s.color_op) | uint64_t(s.color_arg0) << 8 | uint64_t(s.color_arg1) << 16 |
            uint64_t(s.color_arg2) << 24 | uint64_t(s.alpha_op) << 32 | uint64_t(s.alpha_arg0) << 40 |
            uint64_t(s.alpha_arg1) << 48 | uint64_t(s.alpha_arg2) << 56);
        mix(uint64_t(s.result_arg) | uint64_t(s.coord_index) << 8 | uint64_t(s.coord_gen) << 16 |
            uint64_t(s.transform) << 24 | uint64_t(s.texture) << 32);
    }
    return size_t(h);
}

namespace {

// A pattern whose %s stands for the attribute name. The 1.0 comes directly after the last
// component given, so the matrix row after it acts as the translation: (0.25, 0.5) becomes (0.25,
// 0.5, 1, 0), and the third row moves it.
const char* texcoord_pad(uint8_t size) {
    switch (size) {
    case 1: return "vec4(%s.x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(%s.xy, 1.0, 0.0)";
    case 3: return "vec4(%s.xyz, 1.0)";
    default: return "%s";
    }
}

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement containing `what` is not
    // replaced again. `what` must not be empty, or there would be a match every time and no end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Writes the part of main() that sets v_diffuse and v_specular from the lights. Everything is
// worked out in camera space, so light positions and directions must be uploaded in that space
// too.
void vertex_lighting(std::ostringstream& v, const program_key& k) {
    v << "    vec3 P = (u_wv * vec4(a_position.xyz, 1.0)).xyz;\n";
    if (k.has_normal) {
        v << "    vec3 N = u_normal_matrix * a_normal;\n";
        // Only on request, as in Direct3D: a world matrix that scales otherwise makes the lighting
        // brighter or darker.
        if (k.normalize) v << "    N = normalize(N);\n";
    } else {
        // A zero normal makes every N dot L zero, which leaves just the ambient and emissive
        // parts.
        v << "    vec3 N = vec3(0.0);\n";
    }
    // The eye sits at the origin and looks along +z, so a distant viewer lies towards -z for every
    // vertex; a local one is worked out per vertex.
    v << "    vec3 V = " << (k.local_viewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") << ";\n";
    // Material colours from the material or the vertex colours.
    auto source = [&](uint8_t from, const char* material) -> std::string {
        // A source that names a missing vertex colour falls back to the material. This also keeps
        // the text from using a colour that the vertex format does not supply.
        if (k.color_vertex && from == D3DMCS_COLOR1 && k.has_diffuse) return "a_diffuse";
        if (k.color_vertex && from == D3DMCS_COLOR2 && k.has_specular) return "a_specular";
        return material;
    };
    v << "    vec4 m_diffuse = " << source(k.diffuse_source, "u_material[0]") << ";\n"
      << "    vec4 m_ambient = " << source(k.ambient_source, "u_material[1]") << ";\n"
      << "    vec4 m_specular = " << source(k.specular_source, "u_material[2]") << ";\n"
      << "    vec4 m_emissive = " << source(k.emissive_source, "u_material[3]") << ";\n"
      << "    vec3 l_ambient = u_ambient.rgb;\n"
      << "    vec3 l_diffuse = vec3(0.0);\n"
      << "    vec3 l_specular = vec3(0.0);\n";
    for (int i = 0; i < k.light_count; ++i) {
        // Each light gets its own braces, so that names such as L and att can be declared again
        // for the next.
        v << "    {\n";
        if (k.light_type[i] == D3DLIGHT_DIRECTIONAL) {
            // The uniform points the way the light travels, while L points from the surface to the
            // light.
            v << "        vec3 L = -u_light_direction[" << i << "].xyz;\n"
              << "        float att = 1.0;\n";
        } else {
            // A.x is the range, the rest the constant, linear and quadratic factors. With A =
            // (100, 1, 0.1, 0), a distance of 10 gives 1 / (1 + 1) = 0.5 and one of 101 gives 0.
            // The guards keep a vertex at the light's position, or three zero factors, from
            // dividing by zero.
            v << "        vec3 D = u_light_position[" << i << "].xyz - P;\n"
              << "        float d = length(D);\n"
              << "        vec3 L = d > 0.0 ? D / d : vec3(0.0);\n"
              << "        vec4 A = u_light_atten[" << i << "];\n"
              << "        float att = d > A.x ? 0.0 : 1.0 / max(A.y + A.z * d + A.w * d * d, 1e-20);\n";
            if (k.light_type[i] == D3DLIGHT_SPOT) {
                // `rho` is the cosine of the angle off the light's axis: full light above S.x,
                // none at or below S.y, a falloff with exponent S.z between. With S = (0.9, 0.7,
                // 1), a rho of 0.8 lets half through.
                v << "        vec4 S = u_light_spot[" << i << "];\n"
                  << "        float rho = dot(-L, u_light_direction[" << i << "].xyz);\n"
                  << "        att *= rho > S.x ? 1.0 : rho <= S.y ? 0.0 : pow(max((rho - S.y) / max(S.x - S.y, "
                     "1e-20), 0.0), S.z);\n";
            }
        }
        // Ambient light fades with distance and spot cone but not with the surface's angle.
        v << "        float ndl = max(dot(N, L), 0.0);\n"
          << "        l_ambient += u_light_ambient[" << i << "].rgb * att;\n"
          << "        l_diffuse += u_light_diffuse[" << i << "].rgb * ndl * att;\n";
        if (k.specular) {
            // Surfaces turned away get no highlight. The test of the power also avoids pow(0, 0),
            // which GLSL leaves undefined.
            v << "        vec3 H = normalize(L + V);\n"
              << "        float ndh = max(dot(N, H), 0.0);\n"
              << "        if (ndl > 0.0 && u_power > 0.0) l_specular += u_light_specular[" << i
              << "].rgb * pow(ndh, u_power) * att;\n";
        }
        v << "    }\n";
    }
    // Alpha comes from the diffuse source alone; no light changes it.
    v << "    v_diffuse = clamp(vec4(m_emissive.rgb + m_ambient.rgb * l_ambient + m_diffuse.rgb * l_diffuse, "
         "m_diffuse.a), 0.0, 1.0);\n"
      << "    v_specular = clamp(vec4(m_specular.rgb * l_specular, "
      << (k.has_specular ? "a_specular.a" : "0.0") << "), 0.0, 1.0);\n";
}

// Builds the GLSL expression for a stage's coordinates in three steps: source, texture matrix,
// projection. The sources 1 to 3 use N_gen and P_gen, so generate() has to declare those before
// it.
std::string stage_coordinates(const program_key& k, int s) {
    const stage_key& sk = k.stages[s];
    std::string c;
    switch (sk.coord_gen) {
    case 1: c = "vec4(N_gen, 1.0)"; break;
    case 2: c = "vec4(P_gen, 1.0)"; break;
    case 3: c = "vec4(reflect(normalize(P_gen), N_gen), 1.0)"; break;
    default:
        if (sk.coord_index < k.tex_count) {
            const std::string name = std::string("a_tex") + char('0' + sk.coord_index);
            // For set 1 with two floats this gives vec4(a_tex1.xy, 1.0, 0.0).
            c = replace_all(texcoord_pad(k.tex_size[sk.coord_index]), "%s", name);
        } else {
            // A set the vertex lacks reads as the origin, so the whole draw samples one place
            // unless the matrix moves it.
            c = "vec4(0.0, 0.0, 0.0, 1.0)";
        }
    }
    const int count = sk.transform & 0x7F;
    // A count of zero means no transform, and then the projection flag has no effect either.
    if (count == 0) return c;
    const std::string m = "u_texm[" + std::to_string(s) + "]";
    std::string t = "(" + m + " * " + c + ")";
    // Only the counted components come out; with PROJECTED the last of them divides.
    switch (count) {
    case 1: t = "vec4(" + t + ".x, 0.0, 0.0, 1.0)"; break;
    case 2: t = "vec4(" + t + ".xy, 0.0, 1.0)"; break;
    case 3: t = "vec4(" + t + ".xyz, 1.0)"; break;
    default: break;
    }
    // The division goes by the last counted component: a count of 3 divides by z.
    if (sk.transform & 0x80) t = "project_coord(" + t + ", " + std::to_string(count) + ")";
    return t;
}

// The expression for one argument, a float when `alpha` is set and a vec3 otherwise. Each result
// is a complete operand, so operation() can join them without brackets of its own.
std::string arg(const program_key& k, int s, uint8_t code, bool alpha) {
    std::string base;
    switch (code & 0xF) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    // Before the first stage there is no earlier result, and the diffuse colour stands in for it.
    case D3DTA_CURRENT: base = s == 0 ? "diffuse" : "current"; break;
    case D3DTA_TEXTURE:
        base = k.stages[s].texture == texture_kind::none ? "vec4(1.0)" : "tex" + std::to_string(s);
        break;
    case D3DTA_TFACTOR: base = "u_tfactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "u_constant[" + std::to_string(s) + "]"; break;
    default: base = "vec4(0.0)"; break;
    }
    // Complement comes before the choice of channels, so both flags together give one minus alpha
    // in all three: for the texture at stage 0, vec3((vec4(1.0) - tex0).a).
    if (code & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    if (alpha) return base + ".a";
    if (code & D3DTA_ALPHAREPLICATE) return "vec3(" + base + ".a)";
    return base + ".rgb";
}

// The operation on arguments a0, a1, a2 of type vec3 (colour) or float (alpha).
std::string operation(const program_key& k, int s, uint8_t op, bool alpha, const std::string& a0,
                      const std::string& a1, const std::string& a2) {
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    const std::string tex_alpha = k.stages[s].texture == texture_kind::none ? "1.0" : "tex" + std::to_string(s) + ".a";
    // In a colour operation a1 holds only rgb, so the alpha comes from the local `a1_alpha`, which
    // generate() declares ahead of the operation.
    const std::string arg1_alpha = alpha ? a1 : "a1_alpha";
    // Sums and products come back without outer brackets; generate() wraps every result in clamp()
    // or in brackets. Results may leave 0 to 1 here: ADDSIGNED2X of 0.75 and 0.5 gives 1.5, which
    // the clamp cuts to 1.
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X: return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix() returns its first operand at weight 0, so argument 2 goes first and a full alpha shows
    // argument 1.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex_alpha + ")";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    // Argument 1 is taken as already multiplied by its alpha, so only argument 2 is scaled.
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex_alpha + ")";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", " + (s == 0 ? "diffuse.a" : "current.a") + ")";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? a1 : a1 + " + " + arg1_alpha + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? a1 + " * " + a2 : a1 + " * " + a2 + " + " + arg1_alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? a1 : "(1.0 - " + arg1_alpha + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return alpha ? a1 : "(" + one + " - " + a1 + ") * " + a2 + " + " + arg1_alpha;
    case D3DTOP_DOTPRODUCT3:
        // Arguments hold signed vectors packed into 0 to 1, hence the 0.5 taken off and the factor
        // 4. (0.5, 0.5, 1) with itself gives 4 * 0.25 = 1.
        return alpha ? "clamp(4.0 * dot(" + a1 + " - 0.5, " + a2 + " - 0.5), 0.0, 1.0)"
                     : "vec3(clamp(4.0 * dot(" + a1 + " - vec3(0.5), " + a2 + " - vec3(0.5)), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;  // PREMODULATE and bump mapping: the first argument passes
    }
}

// The condition under which a pixel stays. `a` is alpha as a whole number from 0 to 255, so
// u_alpha_ref must be on that scale; whole numbers also make the equality tests exact.
const char* compare(uint8_t func) {
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < u_alpha_ref";
    case D3DCMP_EQUAL: return "a == u_alpha_ref";
    case D3DCMP_LESSEQUAL: return "a <= u_alpha_ref";
    case D3DCMP_GREATER: return "a > u_alpha_ref";
    case D3DCMP_NOTEQUAL: return "a != u_alpha_ref";
    case D3DCMP_GREATEREQUAL: return "a >= u_alpha_ref";
    default: return "true";
    }
}

const char* fog_formula(int mode) {
    // The mask takes off the flag for per-pixel or ranged fog, so 7 and 3 both give the linear
    // formula. The result is the share of the pixel's own colour, 1 being no fog: from start 10 to
    // end 50, a distance of 20 gives 30 / 40 = 0.75. The text expects a local `d` and the uniform
    // u_fog where it is pasted.
    switch (mode & 3) {
    case D3DFOG_EXP: return "exp(-u_fog.z * d)";
    case D3DFOG_EXP2: return "exp(-(u_fog.z * d) * (u_fog.z * d))";
    default: return "(u_fog.y - d) / max(u_fog.y - u_fog.x, 1e-20)";
    }
}

}  // namespace

// Writes both stages side by side from one key. What the vertex stage puts out and the fragment
// stage takes in must match in name, type and `flat` qualifier, so a change to one declaration
// needs the same change in the other.
program_source generate(const program_key& k) {
    std::ostringstream v, f;
    const char* interp = k.flat_shading ? "flat " : "";
    v << "#version 330 core\n"
      << "in vec4 a_position;\n";
    if (k.has_normal) v << "in vec3 a_normal;\n";
    v << "in vec4 a_diffuse;\nin vec4 a_specular;\n";
    for (int i = 0; i < k.tex_count; ++i) v << "in vec4 a_tex" << i << ";\n";
    v << "uniform mat4 u_wvp;\nuniform mat4 u_wv;\nuniform mat3 u_normal_matrix;\n"
      << "uniform vec4 u_viewport;\n"  // x, y, 2 / width, 2 / height
      << "uniform vec4 u_material[4];\nuniform float u_power;\nuniform vec4 u_ambient;\n"
      << "uniform vec4 u_light_diffuse[8];\nuniform vec4 u_light_specular[8];\nuniform vec4 u_light_ambient[8];\n"
      << "uniform vec4 u_light_position[8];\nuniform vec4 u_light_direction[8];\n"
      << "uniform vec4 u_light_atten[8];\nuniform vec4 u_light_spot[8];\n"
      << "uniform mat4 u_texm[8];\nuniform vec4 u_fog;\n"
      << "uniform vec4 u_clip[6];\n"
      << interp << "out vec4 v_diffuse;\n" << interp << "out vec4 v_specular;\nout float v_fog;\n";
    bool layers = false;
    for (int s = 0; s < k.stage_count; ++s) {
        v << "out vec4 v_coord" << s << ";\n";
        if (k.stages[s].texture == texture_kind::layer) {
            // The layer is a whole index that must not be interpolated between vertices, hence
            // `flat`.
            v << "flat out float v_layer" << s << ";\n";
            layers = true;
        }
    }
    // Two vec4 attributes carry the layers of eight stages, four each: stage 5 reads a_layer1[1].
    if (layers) v << "in vec4 a_layer0;\nin vec4 a_layer1;\n";
    v << "vec4 project_coord(vec4 c, int n) {\n"
      << "    float q = n == 1 ? c.x : n == 2 ? c.y : n == 3 ? c.z : c.w;\n"
      << "    return vec4(c.xyz / q, 1.0);\n}\n";
    v << "void main() {\n";
    if (k.rhw) {
        // The fourth component is 1 / w. Multiplying the finished position by w leaves the screen
        // position unchanged after GL's division but keeps interpolation perspective-correct. With
        // a viewport 640 wide at 0, x = 319.5 gives 320 * 2 / 640 - 1 = 0, the centre. A zero or
        // negative value counts as w = 1.
        v << "    float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;\n"
          << "    vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) * u_viewport.zw - 1.0;\n"
          << "    gl_Position = vec4(ndc * w, (a_position.z * 2.0 - 1.0) * w, w);\n"
          << "    vec3 P_gen = vec3(0.0);\n    vec3 N_gen = vec3(0.0);\n";
    } else {
        v << "    vec4 clip = u_wvp * vec4(a_position.xyz, 1.0);\n"
          << "    gl_Position = vec4(clip.x + clip.w * 0.5 * u_viewport.z, -clip.y + clip.w * 0.5 * u_viewport.w,\n"
          << "                       2.0 * clip.z - clip.w, clip.w);\n"
          << "    vec3 P_gen = (u_wv * vec4(a_position.xyz, 1.0)).xyz;\n"
          << "    vec3 N_gen = " << (k.has_normal ? "normalize(u_normal_matrix * a_normal)" : "vec3(0.0)") << ";\n";
        // The planes come in the vertices' own space (the backend turns the
        // world-space planes by the world matrix), so the distance is one dot.
        for (int i = 0; i < 6; ++i) {
            if (k.clip_planes & (1 << i))
                v << "    gl_ClipDistance[" << i << "] = dot(u_clip[" << i << "], vec4(a_position.xyz, 1.0));\n";
        }
    }
    if (k.lighting) {
        vertex_lighting(v, k);
    } else {
        // Without lighting or vertex colours the diffuse colour is white, so textures show
        // unchanged, and the specular colour is black.
        v << "    v_diffuse = " << (k.has_diffuse ? "a_diffuse" : "vec4(1.0)") << ";\n"
          << "    v_specular = " << (k.has_specular ? "a_specular" : "vec4(0.0)") << ";\n";
    }
    // Fog: per vertex the factor, per pixel the depth it comes from.
    if (k.fog & 16) {
        // Nothing computes a factor in this mode; it comes with the vertex, and without a specular
        // colour it is 0, full fog.
        v << "    v_fog = " << (k.has_specular ? "a_specular.a" : "0.0") << ";\n";
    } else if (k.fog & 4) {
        // For per-pixel fog v_fog carries a depth, not a factor; the fragment stage turns it into
        // one.
        v << "    v_fog = " << (k.rhw ? "a_position.z" : "P_gen.z") << ";\n";
    } else if (k.fog) {
        v << "    float d = " << ((k.fog & 8) ? "length(P_gen)" : "abs(P_gen.z)") << ";\n"
          << "    v_fog = clamp(" << fog_formula(k.fog) << ", 0.0, 1.0);\n";
    } else {
        // Written even without fog, since the fragment stage declares the input in any case.
        v << "    v_fog = 1.0;\n";
    }
    for (int s = 0; s < k.stage_count; ++s) {
        v << "    v_coord" << s << " = " << stage_coordinates(k, s) << ";\n";
        if (k.stages[s].texture == texture_kind::layer)
            v << "    v_layer" << s << " = a_layer" << s / 4 << "[" << s % 4 << "];\n";
    }
    v << "}\n";

    f << "#version 330 core\n"
      << interp << "in vec4 v_diffuse;\n" << interp << "in vec4 v_specular;\nin float v_fog;\n";
    for (int s = 0; s < k.stage_count; ++s) {
        f << "in vec4 v_coord" << s << ";\n";
        // The sampler type follows the texture's kind. A stage without a texture gets no sampler,
        // and arg() and operation() then put constants where `tex` would stand.
        if (k.stages[s].texture == texture_kind::flat) f << "uniform sampler2D u_tex" << s << ";\n";
        if (k.stages[s].texture == texture_kind::cube) f << "uniform samplerCube u_tex" << s << ";\n";
        if (k.stages[s].texture == texture_kind::layer)
            f << "uniform sampler2DArray u_tex" << s << ";\nflat in float v_layer" << s << ";\n";
    }
    f << "uniform vec4 u_tfactor;\nuniform vec4 u_constant[8];\nuniform float u_alpha_ref;\n"
      << "uniform vec4 u_fog_color;\nuniform vec4 u_fog;\n"
      << "out vec4 o_color;\n"
      << "void main() {\n"
      << "    vec4 diffuse = v_diffuse;\n    vec4 specular = v_specular;\n"
      << "    vec4 current = diffuse;\n    vec4 temp = vec4(0.0);\n";
    for (int s = 0; s < k.stage_count; ++s) {
        const stage_key& sk = k.stages[s];
        // Braces let each stage declare rgb, alpha and a1_alpha again.
        f << "    {\n";
        if (sk.texture == texture_kind::flat) {
            f << "        vec4 tex" << s << " = texture(u_tex" << s << ", v_coord" << s << ".xy);\n";
        } else if (sk.texture == texture_kind::cube) {
            f << "        vec4 tex" << s << " = texture(u_tex" << s << ", v_coord" << s << ".xyz);\n";
        } else if (sk.texture == texture_kind::layer) {
            f << "        vec4 tex" << s << " = texture(u_tex" << s << ", vec3(v_coord" << s << ".xy, v_layer" << s
              << "));\n";
        }
        const std::string c0 = arg(k, s, sk.color_arg0, false), c1 = arg(k, s, sk.color_arg1, false),
                          c2 = arg(k, s, sk.color_arg2, false);
        const std::string a0 = arg(k, s, sk.alpha_arg0, true), a1 = arg(k, s, sk.alpha_arg1, true),
                          a2 = arg(k, s, sk.alpha_arg2, true);
        // What the last stage leaves in `current` goes straight to the target
        // when nothing is added or mixed after it; a target that clamps
        // makes its clamp redundant (the operations of finite arguments are
        // finite).
        const bool clamp = !(k.clamped_by_target && s == k.stage_count - 1 && sk.result_arg != D3DTA_TEMP &&
                             !k.specular && !k.fog);
        const char* open = clamp ? "clamp(" : "(";
        const char* close = clamp ? ", 0.0, 1.0);\n" : ");\n";
        f << "        float a1_alpha = " << arg(k, s, sk.color_arg1, true) << ";\n";
        f << "        vec3 rgb = " << open << operation(k, s, sk.color_op, false, c0, c1, c2) << close;
        if (sk.color_op == D3DTOP_DOTPRODUCT3) {
            // Whatever alpha operation the stage asks for is passed over in this case.
            f << "        float alpha = rgb.r;\n";  // the dot product goes to alpha as well
        } else if (sk.alpha_op == D3DTOP_DISABLE) {
            // A disabled alpha operation hands on the alpha from before the stage.
            f << "        float alpha = " << (s == 0 ? "diffuse.a" : "current.a") << ";\n";
        } else {
            f << "        float alpha = " << open << operation(k, s, sk.alpha_op, true, a0, a1, a2) << close;
        }
        // Stored only once rgb and alpha are both worked out, so the alpha operation still reads
        // the previous `current`.
        f << "        " << (sk.result_arg == D3DTA_TEMP ? "temp" : "current") << " = vec4(rgb, alpha);\n"
          << "    }\n";
    }
    // Always taken from `current`: a value left in `temp` shows only if a later stage reads it.
    f << "    vec4 color = current;\n";
    // Specular is added after the stages and before fog, so highlights fade into the fog too.
    // Alpha stays as the stages left it.
    if (k.specular) f << "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    if (k.fog & 4) {
        f << "    float d = abs(v_fog);\n"
          << "    float fog = clamp(" << fog_formula(k.fog) << ", 0.0, 1.0);\n"
          << "    color.rgb = mix(u_fog_color.rgb, color.rgb, fog);\n";
    } else if (k.fog) {
        f << "    color.rgb = mix(u_fog_color.rgb, color.rgb, clamp(v_fog, 0.0, 1.0));\n";
    }
    if (k.alpha_func) {
        // Rounds to the nearest of 256 steps, so 0.5 becomes floor(127.5 + 0.5) = 128. Fog and
        // specular change only rgb, so the test sees the alpha of the stages.
        f << "    float a = floor(clamp(color.a, 0.0, 1.0) * 255.0 + 0.5);\n"
          << "    if (!(" << compare(k.alpha_func) << ")) discard;\n";
    }
    f << "    o_color = color;\n}\n";
    return {v.str(), f.str()};
}

}  // namespace platform::d3d9::gl
