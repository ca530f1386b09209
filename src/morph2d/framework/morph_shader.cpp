/*
 * Builds one effect source out of string-literal macros and turns it, with a matching vertex
 * declaration, into Direct3D objects. Shared vertex and fragment pieces are joined at compile
 * time, so the colour and coverage formulas exist once and the techniques differ only in which
 * pieces they combine. SetupShader creates the objects when neither is held and binds the
 * declaration; GetTechniqueName gives the string that selects a technique. ReleaseShaderProgram
 * empties both pointers, which is the state SetupShader needs before it will create again.
 */
#include "morph2d/framework/morph_shader.h"

#include "morph2d/framework/morph_framework.h"

#include <cstring>

namespace {

// Vertex stages. dv_clip turns a Direct3D clip position into the backend's.
#define MORPH_VS_HEAD                                   \
    "    vertex\n"                                      \
    "out vec2 v_uv;\n"                                  \
    "out vec4 v_clip;\n"                                \
    "void main() {\n"                                   \
    "    vec4 p = vec4(a_position.xy, 0.0, 1.0);\n"     \
    "    vec4 c = projectMatrix * p;\n"                 \
    "    gl_Position = dv_clip(c);\n"                   \
    "    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);\n"

// MORPH_VS_HEAD leaves main() open, so each of these variants must set v_clip and close the
// function and the stage. Here v_clip keeps the projected position from before dv_clip, so the
// fragment stage can compare it with the rectangle in Direct3D clip units.
#define MORPH_VS_SETUP_MASK MORPH_VS_HEAD "    v_clip = c;\n}\n    end\n"
// The unmasked passes never read v_clip, but it is still written because the shared fragment head
// declares it as an input.
#define MORPH_VS_NORMAL MORPH_VS_HEAD "    v_clip = vec4(0.0, 0.0, 0.0, 1.0);\n}\n    end\n"
// clipMatrix takes the untransformed model position, not the projected one; after division by w
// the result is used directly as the mask texture coordinate.
#define MORPH_VS_MASKED MORPH_VS_HEAD "    v_clip = clipMatrix * p;\n}\n    end\n"

#define MORPH_FS_HEAD    \
    "    fragment\n"     \
    "in vec2 v_uv;\n"    \
    "in vec4 v_clip;\n"

// For textures with straight alpha: multiply, then screen (a + b - ab), then premultiply last.
// With texel rgb 0.5 and alpha 0.5, multiplyColor 1, screenColor 0.5 and baseColor all 1, rgb
// becomes 0.5 + 0.5 - 0.25 = 0.75 and leaves as 0.375.
#define MORPH_FS_NORMAL_COLOR                                                     \
    "vec4 morph_color() {\n"                                                      \
    "    vec4 t = texture(mainTexture, v_uv);\n"                                  \
    "    vec3 rgb = t.rgb * multiplyColor.rgb;\n"                                 \
    "    rgb = rgb + screenColor.rgb - rgb * screenColor.rgb;\n"                  \
    "    vec4 color = vec4(rgb, t.a) * baseColor;\n"                              \
    "    color.rgb *= color.a;\n"                                                 \
    "    return color;\n"                                                         \
    "}\n"

// For textures whose rgb already contains alpha. The added screen term is scaled by t.a, so a
// fully transparent texel stays black; the colour of the example above, stored as 0.25 with alpha
// 0.5, gives 0.25 + 0.25 - 0.125 = 0.375 again. Nothing is multiplied by alpha afterwards, so
// baseColor's rgb must already include its opacity.
#define MORPH_FS_PREMULT_COLOR                                                    \
    "vec4 morph_color() {\n"                                                      \
    "    vec4 t = texture(mainTexture, v_uv);\n"                                  \
    "    vec3 rgb = t.rgb * multiplyColor.rgb;\n"                                 \
    "    rgb = rgb + screenColor.rgb * t.a - rgb * screenColor.rgb;\n"            \
    "    return vec4(rgb, t.a) * baseColor;\n"                                    \
    "}\n"

// channelFlag is expected to have a single component at 1, which makes the sum pick one channel:
// flag (0, 1, 0, 0) and a green texel of 0.25 give coverage 0.75. A texel of 1 means uncovered.
// Callers scale all four colour components by the result, which keeps the colour premultiplied.
#define MORPH_FS_COVERAGE                                                         \
    "float morph_coverage() {\n"                                                  \
    "    vec4 k = (1.0 - texture(maskTexture, v_clip.xy / v_clip.w)) * channelFlag;\n" \
    "    return k.r + k.g + k.b + k.a;\n"                                         \
    "}\n"

#define MORPH_FS_END "    end\n"

// Joins by literal adjacency, so every argument must be a string literal. Both stages bring their
// own closing "end"; the two added here close the pass and the technique.
#define MORPH_PASS(technique, vs, fs) "technique " technique "\n  pass p0\n" vs fs "  end\nend\n"

// Must stay an array, since the length is taken with sizeof. In the mask pass baseColor is a
// rectangle rather than a colour: the four step() factors are each 0 or 1, edges included, so
// their product clears everything outside it.
const char kEffectText[] =
    "effect 1\n"
    "# The model renderer: a mask pass and six drawable passes.\n"
    "parameter float4x4 projectMatrix\n"
    "parameter float4x4 clipMatrix\n"
    "parameter float4 baseColor\n"
    "parameter float4 multiplyColor\n"
    "parameter float4 screenColor\n"
    "parameter float4 channelFlag\n"
    "parameter texture mainTexture\n"
    "parameter texture maskTexture\n"
    MORPH_PASS("ShaderNames_SetupMask", MORPH_VS_SETUP_MASK,
               MORPH_FS_HEAD
               "void main() {\n"
               "    vec2 c = v_clip.xy / v_clip.w;\n"
               "    float inside = step(baseColor.x, c.x) * step(baseColor.y, c.y) *\n"
               "                   step(c.x, baseColor.z) * step(c.y, baseColor.w);\n"
               "    o_color = channelFlag * texture(mainTexture, v_uv).a * inside;\n"
               "}\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_Normal", MORPH_VS_NORMAL,
               MORPH_FS_HEAD MORPH_FS_NORMAL_COLOR
               "void main() { o_color = morph_color(); }\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_NormalMasked", MORPH_VS_MASKED,
               MORPH_FS_HEAD MORPH_FS_NORMAL_COLOR MORPH_FS_COVERAGE
               "void main() { o_color = morph_color() * morph_coverage(); }\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_NormalMaskedInverted", MORPH_VS_MASKED,
               MORPH_FS_HEAD MORPH_FS_NORMAL_COLOR MORPH_FS_COVERAGE
               "void main() { o_color = morph_color() * (1.0 - morph_coverage()); }\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_NormalPremultipliedAlpha", MORPH_VS_NORMAL,
               MORPH_FS_HEAD MORPH_FS_PREMULT_COLOR
               "void main() { o_color = morph_color(); }\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_NormalMaskedPremultipliedAlpha", MORPH_VS_MASKED,
               MORPH_FS_HEAD MORPH_FS_PREMULT_COLOR MORPH_FS_COVERAGE
               "void main() { o_color = morph_color() * morph_coverage(); }\n" MORPH_FS_END)
    MORPH_PASS("ShaderNames_NormalMaskedInvertedPremultipliedAlpha", MORPH_VS_MASKED,
               MORPH_FS_HEAD MORPH_FS_PREMULT_COLOR MORPH_FS_COVERAGE
               "void main() { o_color = morph_color() * (1.0 - morph_coverage()); }\n" MORPH_FS_END);

// Indexed by ShaderNames, so the order must follow the enum and each string must match a technique
// in the text above. An entry left out at the end would compile and become a null name.
const char* const kTechniqueNames[MorphShader_D3D9::ShaderNames_Max] = {
    "ShaderNames_SetupMask",
    "ShaderNames_Normal",
    "ShaderNames_NormalMasked",
    "ShaderNames_NormalMaskedInverted",
    "ShaderNames_NormalPremultipliedAlpha",
    "ShaderNames_NormalMaskedPremultipliedAlpha",
    "ShaderNames_NormalMaskedInvertedPremultipliedAlpha",
};

}  // namespace

MorphShader_D3D9::~MorphShader_D3D9() { ReleaseShaderProgram(); }

const char* MorphShader_D3D9::GetEffectText() { return kEffectText; }
// Leaves out the literal's terminating zero.
uint32_t MorphShader_D3D9::GetEffectTextLength() { return static_cast<uint32_t>(sizeof kEffectText - 1); }

const char* MorphShader_D3D9::GetTechniqueName(ShaderNames name) {
    // ShaderNames_Max is a count, not a technique, so it yields null like any other value out of
    // range.
    if (name < 0 || name >= ShaderNames_Max) return nullptr;
    return kTechniqueNames[name];
}

void MorphShader_D3D9::SetupShader(IDirect3DDevice9* device) {
    // Creation needs both pointers empty. If just one object could be made, later calls skip this
    // block until ReleaseShaderProgram runs; if both failed, the next call tries again.
    if (!_shaderEffect && !_vertexFormat && device) {
        ID3DXBuffer* errors = nullptr;
        if (FAILED(D3DXCreateEffect(device, kEffectText, GetEffectTextLength(), nullptr, nullptr, 0, nullptr,
                                    &_shaderEffect, &errors))) {
            _shaderEffect = nullptr;
            MORPH_LOG_ERROR("CreateShader failed\n");
        }
        // The buffer is released on success too, because a compile that succeeds may still return
        // messages.
        if (errors) errors->Release();
        // Must match MorphVertexD3D9: the texture coordinate starts at byte 8, after two 4-byte
        // floats, and a vertex takes 16 bytes.
        static const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END(),
        };
        if (FAILED(device->CreateVertexDeclaration(elements, &_vertexFormat))) {
            _vertexFormat = nullptr;
            MORPH_LOG_ERROR("CreateVertexDeclaration failed\n");
        }
    }
    // Runs on every call, not only after creation, so the declaration is current again even if
    // other drawing has replaced it on the device. It is bound even when the effect failed to
    // compile.
    if (_vertexFormat && device) device->SetVertexDeclaration(_vertexFormat);
}

// Clearing the pointers makes a repeated call harmless, such as the destructor running after an
// explicit release.
void MorphShader_D3D9::ReleaseShaderProgram() {
    if (_vertexFormat) _vertexFormat->Release();
    _vertexFormat = nullptr;
    if (_shaderEffect) _shaderEffect->Release();
    _shaderEffect = nullptr;
}
