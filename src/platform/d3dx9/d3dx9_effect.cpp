/*
 * Turns a line-based effect text into GLSL programs and runs them as the passes of an ID3DXEffect
 * on a Direct3D 9 device. D3DXCreateEffect parses the text, expands the stage bodies into full
 * GLSL sources, compiles them once to catch errors and gives the result to an effect_t. The
 * setters only change values held in the effect; BeginPass and CommitChanges copy them into a
 * program for the device's backend. Calls nest as Begin, BeginPass, EndPass, End, and a value
 * changed inside a pass needs CommitChanges to take effect.
 */
#include "platform/d3dx9/d3dx9_effect.h"

#include "platform/com/com_object.h"
#include "platform/d3d9/d3d9_backend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::d3d9::effect_program_t;

// ---- the text ----

enum class param_kind { scalar, matrix, texture };

// A declared parameter together with its current value. The kind decides which fields count:
// scalars and matrices use values, textures use texture, unit and cube.
struct parameter_t {
    std::string name;
    param_kind kind = param_kind::scalar;
    UINT count = 1;  // floats of one element of a scalar kind
    UINT elements = 0;  // an array's length; 0 for a single value
    bool cube = false;  // a cube texture
    // Sixteen zeros have room for any single value, so a matrix starts as all zeros and not as the
    // identity. The parser resizes this for an array to count * elements, 32 floats for
    // "float4[8]".
    std::vector<float> values = std::vector<float>(16);
    // A counted reference, taken in SetTexture and dropped there on replacement or in the effect's
    // destructor.
    IDirect3DBaseTexture9* texture = nullptr;
    // The number of texture parameters declared before this one, so units follow declaration order
    // from 0.
    UINT unit = 0;
};

struct pass_t {
    std::string name;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    // The raw stage bodies after parsing; D3DXCreateEffect then overwrites them with complete GLSL
    // sources, which is what CommitChanges sends.
    std::string vertex, fragment;
    // The line of the keyword that opens the stage. Zero means the stage was not seen, which works
    // because the parser counts lines from 1.
    int vertex_line = 0, fragment_line = 0;
    // Stays 0 until D3DXCreateEffect draws an id, and those start at 1.
    uint64_t id = 0;
};

struct technique_t {
    std::string name;
    std::vector<pass_t> passes;
};

struct effect_text_t {
    std::vector<parameter_t> parameters;
    std::vector<technique_t> techniques;
    // Text put before every vertex (fragment) stage, with its first line.
    std::string common_vertex, common_fragment;
    // Zero doubles as "no such block yet", which is how the parser finds a second one.
    int common_vertex_line = 0, common_fragment_line = 0;
};

// Compares without regard to case. The cast to unsigned char is needed because tolower is
// undefined for negative values, which a plain char above 127 can have.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits at spaces and tabs. The words are views into the line, so they live only as long as the
// effect text; whatever must outlast parsing is copied into a std::string.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

struct named_value {
    const char* name;
    DWORD value;
};

constexpr named_value kStates[] = {
    {"ZEnable", D3DRS_ZENABLE},
    {"FillMode", D3DRS_FILLMODE},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE},
    {"SrcBlend", D3DRS_SRCBLEND},
    {"DestBlend", D3DRS_DESTBLEND},
    {"CullMode", D3DRS_CULLMODE},
    {"ZFunc", D3DRS_ZFUNC},
    {"AlphaRef", D3DRS_ALPHAREF},
    {"AlphaFunc", D3DRS_ALPHAFUNC},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE},
    {"Lighting", D3DRS_LIGHTING},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE},
    {"BlendOp", D3DRS_BLENDOP},
    {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE},
};

// One table serves all states, so words of different enumerations share numbers: "True", "Zero",
// "None", "Add" and "Never" are all 1. Nothing ties a word to the state it is used with.
constexpr named_value kValues[] = {
    {"False", 0},       {"True", 1},         {"Zero", 1},         {"One", 2},         {"SrcColor", 3},
    {"InvSrcColor", 4}, {"SrcAlpha", 5},     {"InvSrcAlpha", 6},  {"DestAlpha", 7},   {"InvDestAlpha", 8},
    {"DestColor", 9},   {"InvDestColor", 10}, {"None", 1},        {"CW", 2},          {"CCW", 3},
    {"Add", 1},         {"Subtract", 2},     {"RevSubtract", 3},  {"Min", 4},         {"Max", 5},
    {"Never", 1},       {"Less", 2},         {"Equal", 3},        {"LessEqual", 4},   {"Greater", 5},
    {"NotEqual", 6},    {"GreaterEqual", 7}, {"Always", 8},
};

// Reads an unsigned decimal or 0x number that fills the whole word; a sign, a stray character or a
// value above 32 bits gives nullopt. A bare "0x" keeps base 10 and fails at the x.
std::optional<DWORD> number_of(std::string_view word) {
    if (word.empty()) return std::nullopt;
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap however long the word is.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

// Tries the names first and then a plain number, so "state 14 1" means the same as "state
// ZWriteEnable True".
template <size_t N> std::optional<DWORD> lookup(const named_value (&table)[N], std::string_view word) {
    for (const auto& entry : table) {
        if (same_word(entry.name, word)) return entry.value;
    }
    return number_of(word);
}

// Atomic so that effects created on different threads still draw distinct ids.
std::atomic<uint64_t> next_program_id{1};

// Parses the text; false with the messages in `errors`.
bool parse(std::string_view text, effect_text_t& out, std::string& errors) {
    // Returns false so that a caller can report and leave in one statement; parsing therefore
    // stops at the first error.
    auto fail = [&](int line, const std::string& message) {
        errors += "effect(" + std::to_string(line) + "): " + message + "\n";
        return false;
    };
    // The block the current line belongs to. While it is stage, stage_text points at the string
    // that collects the lines, so the two are set together.
    enum class where { top, technique, pass, stage } at = where::top;
    std::string* stage_text = nullptr;
    where stage_owner = where::pass;  // where a stage's "end" returns to
    int line_number = 0;
    bool seen_header = false;
    std::vector<int> open_lines;  // the blocks open, innermost last
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the newline. For a last line without one, pos ends up past the size and the
        // loop stops.
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> words = words_of(line);
        // Stage lines are taken before the comment and blank-line filter below, because GLSL needs
        // its own "#" lines and dropped lines would shift the compiler's line numbers. The only
        // line looked at is one holding just "end", which closes the stage and so cannot occur in
        // its body.
        if (at == where::stage) {
            if (words.size() == 1 && same_word(words[0], "end")) {
                at = stage_owner;
                open_lines.pop_back();
                continue;
            }
            stage_text->append(line);
            stage_text->push_back('\n');
            continue;
        }
        if (words.empty() || words[0].starts_with("#") || words[0].starts_with("//")) continue;
        const std::string_view key = words[0];
        // Blank and comment lines may come before the header, but the first line with content must
        // be "effect 1".
        if (!seen_header) {
            if (words.size() != 2 || !same_word(key, "effect") || words[1] != "1")
                return fail(line_number, "the text does not begin with \"effect 1\"");
            seen_header = true;
            continue;
        }
        switch (at) {
        case where::top:
            if (same_word(key, "parameter")) {
                if (words.size() != 3) return fail(line_number, "parameter needs a type and a name");
                parameter_t p;
                p.name = std::string(words[2]);
                std::string_view type = words[1];
                // "float4[8]": an array of eight, set as one run of floats.
                if (const size_t open = type.find('['); open != std::string_view::npos) {
                    // For "float4[8]" the bracket is at 6 and the size is 9, so the substring
                    // starts at 7 with length 9 - 6 - 2 = 1 and gives "8". A missing "]" or an
                    // empty length ends as nullopt and is refused below.
                    const auto length = type.back() == ']' ? number_of(type.substr(open + 1, type.size() - open - 2))
                                                           : std::nullopt;
                    if (!length || *length == 0 || *length > 256)
                        return fail(line_number, "bad array length in \"" + std::string(type) + "\"");
                    p.elements = *length;
                    type = type.substr(0, open);
                    if (!same_word(type, "float") && !same_word(type, "float2") && !same_word(type, "float3") &&
                        !same_word(type, "float4"))
                        return fail(line_number, "only float types make arrays");
                }
                if (same_word(type, "float")) p.count = 1;
                else if (same_word(type, "float2")) p.count = 2;
                else if (same_word(type, "float3")) p.count = 3;
                else if (same_word(type, "float4")) p.count = 4;
                else if (same_word(type, "float4x4")) p.kind = param_kind::matrix, p.count = 16;
                else if (same_word(type, "texture")) p.kind = param_kind::texture, p.count = 0;
                else if (same_word(type, "texturecube")) p.kind = param_kind::texture, p.count = 0, p.cube = true;
                else return fail(line_number, "unknown parameter type \"" + std::string(type) + "\"");
                // Names are compared exactly, unlike the keywords, so "Color" and "color" are two
                // parameters.
                for (const auto& q : out.parameters) {
                    if (q.name == p.name) return fail(line_number, "parameter \"" + p.name + "\" declared twice");
                }
                if (p.kind == param_kind::texture) {
                    p.unit = static_cast<UINT>(std::count_if(out.parameters.begin(), out.parameters.end(),
                                                             [](const parameter_t& q) {
                                                                 return q.kind == param_kind::texture;
                                                             }));
                    // The unit is counted from 0, so the eighth texture gets 7 and the ninth is
                    // refused.
                    if (p.unit >= 8) return fail(line_number, "more than 8 texture parameters");
                }
                if (p.elements) p.values.assign(size_t{p.count} * p.elements, 0.0f);
                out.parameters.push_back(std::move(p));
            } else if (same_word(key, "common")) {
                const bool vertex = words.size() == 2 && same_word(words[1], "vertex");
                if (!vertex && !(words.size() == 2 && same_word(words[1], "fragment")))
                    return fail(line_number, "common needs \"vertex\" or \"fragment\"");
                // A reference, so that the test for a second block and the recording of its line
                // work on the same field for either stage.
                int& first = vertex ? out.common_vertex_line : out.common_fragment_line;
                if (first) return fail(line_number, "a second common " + std::string(words[1]) + " block");
                first = line_number;
                stage_text = vertex ? &out.common_vertex : &out.common_fragment;
                // A common block sits at top level, so its "end" must lead back there and not into
                // a pass. It may follow the techniques that use it, since the sources are put
                // together only after the whole text is parsed.
                stage_owner = where::top;
                at = where::stage;
                open_lines.push_back(line_number);
            } else if (same_word(key, "technique")) {
                if (words.size() != 2) return fail(line_number, "technique needs a name");
                out.techniques.push_back({std::string(words[1]), {}});
                at = where::technique;
                open_lines.push_back(line_number);
            } else {
                return fail(line_number, "unexpected \"" + std::string(key) + "\"");
            }
            break;
        case where::technique:
            if (same_word(key, "pass")) {
                if (words.size() != 2) return fail(line_number, "pass needs a name");
                out.techniques.back().passes.push_back({});
                out.techniques.back().passes.back().name = std::string(words[1]);
                at = where::pass;
                open_lines.push_back(line_number);
            } else if (same_word(key, "end") && words.size() == 1) {
                if (out.techniques.back().passes.empty())
                    return fail(line_number, "technique \"" + out.techniques.back().name + "\" has no pass");
                at = where::top;
                open_lines.pop_back();
            } else {
                return fail(line_number, "unexpected \"" + std::string(key) + "\" in a technique");
            }
            break;
        case where::pass: {
            pass_t& pass = out.techniques.back().passes.back();
            if (same_word(key, "state")) {
                if (words.size() != 3) return fail(line_number, "state needs a name and a value");
                const auto state = lookup(kStates, words[1]);
                // The number fallback in lookup lets any 32-bit value through, so the range is
                // checked here before the cast to a state.
                if (!state || *state == 0 || *state > 255)
                    return fail(line_number, "unknown render state \"" + std::string(words[1]) + "\"");
                const auto value = lookup(kValues, words[2]);
                if (!value) return fail(line_number, "unknown value \"" + std::string(words[2]) + "\"");
                pass.states.emplace_back(static_cast<D3DRENDERSTATETYPE>(*state), *value);
            } else if ((same_word(key, "vertex") || same_word(key, "fragment")) && words.size() == 1) {
                const bool vertex = same_word(key, "vertex");
                if (vertex ? pass.vertex_line : pass.fragment_line)
                    return fail(line_number, "a second " + std::string(vertex ? "vertex" : "fragment") + " stage");
                (vertex ? pass.vertex_line : pass.fragment_line) = line_number;
                stage_text = vertex ? &pass.vertex : &pass.fragment;
                stage_owner = where::pass;
                at = where::stage;
                open_lines.push_back(line_number);
            } else if (same_word(key, "end") && words.size() == 1) {
                // Both stages are required, and the recorded lines are tested instead of the
                // bodies, so an empty stage passes here and is left to the compiler.
                if (!pass.vertex_line || !pass.fragment_line)
                    return fail(line_number, "pass \"" + pass.name + "\" needs a vertex and a fragment stage");
                at = where::technique;
                open_lines.pop_back();
            } else {
                return fail(line_number, "unexpected \"" + std::string(key) + "\" in a pass");
            }
            break;
        }
        // Never reached, as stage lines are handled before the switch; it is here so the switch
        // covers the enumeration.
        case where::stage: break;
        }
    }
    if (!seen_header) return fail(line_number, "the text does not begin with \"effect 1\"");
    // Each open block has pushed its line, so the list is not empty here. The message names the
    // opening line of the innermost one, which is more use than the end of the text.
    if (at != where::top) return fail(open_lines.back(), "block not closed by \"end\"");
    if (out.techniques.empty()) return fail(line_number, "no technique");
    return true;
}

// The GLSL type of one element; stage_source adds the array length after the name.
const char* glsl_type(const parameter_t& p) {
    switch (p.kind) {
    case param_kind::matrix: return "mat4";
    case param_kind::texture: return p.cube ? "samplerCube" : "sampler2D";
    case param_kind::scalar: break;
    }
    // Indexed by the float count, 1 to 4; the entry at 0 only fills the slot so the count needs no
    // offset.
    static const char* const kinds[] = {"float", "float", "vec2", "vec3", "vec4"};
    return kinds[std::min<UINT>(p.count, 4)];
}

// Builds the full source of one stage: version, uniforms, built-in inputs or outputs, the common
// block, then the body. The order matters, since GLSL wants the version first and names declared
// before use. Every parameter is declared in both stages, whichever of them uses it.
std::string stage_source(const effect_text_t& text, const std::string& body, int first_line, bool vertex) {
    std::string s = "#version 330 core\n";
    for (const auto& p : text.parameters) {
        s += "uniform " + std::string(glsl_type(p)) + " " + p.name;
        if (p.elements) s += "[" + std::to_string(p.elements) + "]";
        s += ";\n";
    }
    if (vertex) {
        s += "in vec4 a_position;\nin vec3 a_normal;\nin vec4 a_diffuse;\nin vec4 a_specular;\n"
             "in vec3 a_tangent;\nin vec3 a_binormal;\n";
        for (int i = 0; i < 8; ++i) s += "in vec4 a_tex" + std::to_string(i) + ";\n";
        // dv_screen takes a position in pixels whose w is a reciprocal, and multiplies by w so
        // that the later divide cancels it: p.w 0.5 gives w 2, so 0.25 becomes 0.5 and divides
        // back to 0.25. dv_clip takes an ordinary clip position, flips y and shifts it by half a
        // pixel. Both stretch depth from Direct3D's 0..1 to OpenGL's -1..1. The pixel mapping
        // spans -1..1 only when dv_viewport.zw is two over the viewport size.
        s += "uniform vec4 dv_viewport;\n"
             "vec4 dv_screen(vec4 p) {\n"
             "    float w = p.w > 0.0 ? 1.0 / p.w : 1.0;\n"
             "    vec2 ndc = (p.xy + 0.5 - dv_viewport.xy) * dv_viewport.zw - 1.0;\n"
             "    return vec4(ndc * w, (p.z * 2.0 - 1.0) * w, w);\n"
             "}\n"
             "vec4 dv_clip(vec4 c) {\n"
             "    return vec4(c.x + c.w * 0.5 * dv_viewport.z, -c.y + c.w * 0.5 * dv_viewport.w,\n"
             "                2.0 * c.z - c.w, c.w);\n"
             "}\n";
    } else {
        s += "out vec4 o_color;\nuniform vec4 dv_fog_color;\n";
    }
    // Compiler messages then count lines of the effect text.
    const std::string& common = vertex ? text.common_vertex : text.common_fragment;
    if (!common.empty()) {
        s += "#line " + std::to_string((vertex ? text.common_vertex_line : text.common_fragment_line) + 1) + "\n";
        s += common;
    }
    // Needed even without a common block, because the generated declarations above have already
    // moved the compiler's count.
    s += "#line " + std::to_string(first_line + 1) + "\n";
    return s + body;
}

// ---- the objects ----

class buffer_t final : public platform::com::object<ID3DXBuffer> {
public:
    explicit buffer_t(DWORD size) : bytes_(size) {}
    void* GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXBuffer; }
    std::vector<uint8_t> bytes_;
};

// Counts the terminating zero in the size, so the buffer can be read as a C string.
ID3DXBuffer* text_buffer(const std::string& text) {
    auto* b = new buffer_t(static_cast<DWORD>(text.size() + 1));
    std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    return b;
}

// Owns the parsed text, a reference to the device and one to each texture set. The techniques do
// not change after construction, which keeps pass_ and the name pointers handed out valid for the
// effect's lifetime.
class effect_t final : public platform::com::object<ID3DXEffect> {
public:
    effect_t(IDirect3DDevice9* device, effect_text_t text) : device_(device), text_(std::move(text)) {
        device_->AddRef();
    }

    ~effect_t() override {
        // Everything here needs the device, so its release comes last. Ending an open Begin first
        // takes the program off the backend and restores the saved states before the programs are
        // forgotten.
        if (begun_) End();
        auto& backend = platform::d3d9::backend_of(device_);
        for (auto& t : text_.techniques) {
            for (auto& p : t.passes) backend.forget_program(p.id);
        }
        for (auto& p : text_.parameters) {
            if (p.texture) p.texture->Release();
        }
        device_->Release();
    }

    // Takes the name's text, not the identity of the pointer, so a string literal works as well as
    // a handle from GetTechniqueByName. An unknown name leaves the current technique as it was.
    HRESULT SetTechnique(D3DXHANDLE name) override {
        if (!name) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < text_.techniques.size(); ++i) {
            if (text_.techniques[i].name == name) {
                technique_ = i;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }
    D3DXHANDLE GetCurrentTechnique() override { return text_.techniques[technique_].name.c_str(); }
    // The result points into this effect's own string, so it must not be used after the effect is
    // gone.
    D3DXHANDLE GetTechniqueByName(const char* name) override {
        if (!name) return nullptr;
        for (const auto& t : text_.techniques) {
            if (t.name == name) return t.name.c_str();
        }
        return nullptr;
    }

    // Saves the device's value of each state that the technique's passes set, before any pass has
    // changed it. With D3DXFX_DONOTSAVESTATE nothing is saved, and End leaves the states as the
    // passes set them.
    HRESULT Begin(UINT* passes, DWORD flags) override {
        if (lost_ || begun_) return D3DERR_INVALIDCALL;
        saved_.clear();
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            for (const auto& pass : text_.techniques[technique_].passes) {
                for (const auto& entry : pass.states) {
                    const D3DRENDERSTATETYPE state = entry.first;
                    const bool known = std::any_of(saved_.begin(), saved_.end(),
                                                   [&](const auto& s) { return s.first == state; });
                    DWORD old = 0;
                    // A state used by several passes is saved once. If the device refuses to
                    // report it, it is left out and End does not touch it.
                    if (!known && SUCCEEDED(device_->GetRenderState(state, &old))) saved_.emplace_back(state, old);
                }
            }
        }
        begun_ = true;
        if (passes) *passes = static_cast<UINT>(text_.techniques[technique_].passes.size());
        return D3D_OK;
    }

    HRESULT BeginPass(UINT index) override {
        const auto& passes = text_.techniques[technique_].passes;
        if (lost_ || !begun_ || pass_ || index >= passes.size()) return D3DERR_INVALIDCALL;
        const pass_t& pass = passes[index];
        // States of an earlier pass stay set until End, so a pass that relies on a state should
        // set it itself.
        for (const auto& [state, value] : pass.states) device_->SetRenderState(state, value);
        // Must come before CommitChanges, which refuses to run without a current pass.
        pass_ = &pass;
        return CommitChanges();
    }

    // Binds the textures and hands the backend a fresh program with copies of the values. As it is
    // a snapshot, a setter called afterwards changes nothing there until the next call, while the
    // id stays that of the pass.
    HRESULT CommitChanges() override {
        if (!pass_) return D3DERR_INVALIDCALL;
        auto program = std::make_shared<effect_program_t>();
        program->id = pass_->id;
        program->vertex = pass_->vertex;
        program->fragment = pass_->fragment;
        for (const auto& p : text_.parameters) {
            if (p.kind == param_kind::texture) {
                device_->SetTexture(p.unit, p.texture);
                (p.cube ? program->cube_samplers : program->samplers).emplace_back(p.name, p.unit);
            } else {
                effect_program_t::value_t v;
                v.name = p.name;
                v.count = p.count;
                v.elements = p.elements;
                v.matrix = p.kind == param_kind::matrix;
                v.values = p.values;
                program->values.push_back(std::move(v));
            }
        }
        platform::d3d9::backend_of(device_).set_effect_program(std::move(program));
        return D3D_OK;
    }

    // Takes the program off the backend but leaves the pass's render states in place; End restores
    // those.
    HRESULT EndPass() override {
        if (!pass_) return D3DERR_INVALIDCALL;
        pass_ = nullptr;
        platform::d3d9::backend_of(device_).set_effect_program(nullptr);
        return D3D_OK;
    }

    HRESULT End() override {
        if (!begun_) return D3DERR_INVALIDCALL;
        // Closes a pass left open, so the backend does not keep this effect's program after End.
        if (pass_) EndPass();
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) device_->SetRenderState(it->first, it->second);
        saved_.clear();
        begun_ = false;
        return D3D_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX* matrix) override {
        parameter_t* p = find(name);
        if (!p || !matrix || p->kind != param_kind::matrix) return D3DERR_INVALIDCALL;
        // Stored row by row, so m[3][0] lands at index 12.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) p->values[r * 4 + c] = matrix->m[r][c];
        }
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4* vector) override {
        parameter_t* p = find(name);
        if (!p || !vector || p->kind != param_kind::scalar) return D3DERR_INVALIDCALL;
        const float v[4] = {vector->x, vector->y, vector->z, vector->w};
        // Only as many components as the type has are copied: a float3 takes x, y and z and
        // ignores w. For an array this writes the first element; SetValue reaches the others.
        std::copy(v, v + std::min<UINT>(p->count, 4), p->values.begin());
        return D3D_OK;
    }

    HRESULT SetFloat(D3DXHANDLE name, FLOAT value) override {
        parameter_t* p = find(name);
        if (!p || p->kind != param_kind::scalar) return D3DERR_INVALIDCALL;
        // Only the first component changes; the rest of a wider parameter keeps its values.
        p->values[0] = value;
        return D3D_OK;
    }

    HRESULT SetBool(D3DXHANDLE name, BOOL value) override { return SetFloat(name, value ? 1.0f : 0.0f); }

    // Copies whole floats, cut to what the parameter holds, and succeeds either way: 14 bytes set
    // three floats, and data shorter than the parameter leaves its tail unchanged.
    HRESULT SetValue(D3DXHANDLE name, const void* data, UINT bytes) override {
        parameter_t* p = find(name);
        if (!p || !data || p->kind == param_kind::texture) return D3DERR_INVALIDCALL;
        // A single value has 16 floats of storage whatever its type, so its limit is count and not
        // the vector's size.
        const size_t room = p->elements ? p->values.size() : p->count;
        const size_t count = std::min<size_t>(bytes / sizeof(float), room);
        std::memcpy(p->values.data(), data, count * sizeof(float));
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9* texture) override {
        parameter_t* p = find(name);
        if (!p || p->kind != param_kind::texture) return D3DERR_INVALIDCALL;
        // The new texture is referenced before the old one is released, so setting the same
        // texture again cannot destroy it in between.
        if (texture) texture->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = texture;
        return D3D_OK;
    }

    // Blocks Begin and BeginPass until OnResetDevice and drops the current pass. begun_ stays set,
    // so the caller's End still works and restores the saved states.
    HRESULT OnLostDevice() override {
        lost_ = true;
        if (pass_) EndPass();
        return D3D_OK;
    }

    HRESULT OnResetDevice() override {
        lost_ = false;
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        // The caller receives its own reference and has to release it.
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXEffect; }

    // Returns null for a null or unknown name, which the setters turn into D3DERR_INVALIDCALL. The
    // match is exact, including case.
    parameter_t* find(D3DXHANDLE name) {
        if (!name) return nullptr;
        for (auto& p : text_.parameters) {
            if (p.name == name) return &p;
        }
        return nullptr;
    }

    IDirect3DDevice9* device_;
    effect_text_t text_;
    size_t technique_ = 0;
    bool begun_ = false;
    bool lost_ = false;
    const pass_t* pass_ = nullptr;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> saved_;
};

}  // namespace

// The contents start as zeros, since the vector initialises its bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new buffer_t(size);
    return D3D_OK;
}

// Clears both outputs first, so they are null on any early return. Macros, an include handler and
// a pool are refused, not ignored. Null data is accepted only with length 0, and that then fails
// in the parser for want of a header.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD /*flags*/, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors) {
    if (effect) *effect = nullptr;
    if (errors) *errors = nullptr;
    if (!device || !effect || (!data && length) || defines || include || pool) return D3DERR_INVALIDCALL;
    effect_text_t text;
    std::string messages;
    const std::string_view source(static_cast<const char*>(data), length);
    if (!parse(source, text, messages)) {
        if (errors) *errors = text_buffer(messages);
        return E_FAIL;
    }
    auto& backend = platform::d3d9::backend_of(device);
    // A failed pass does not stop the loop, so the messages cover every pass that does not
    // compile.
    bool compiled = true;
    for (auto& technique : text.techniques) {
        for (auto& pass : technique.passes) {
            pass.id = next_program_id.fetch_add(1);
            // The body is replaced by the full source in place, so from here on the pass holds
            // exactly the text that is compiled now and sent again by CommitChanges.
            pass.vertex = stage_source(text, pass.vertex, pass.vertex_line, true);
            pass.fragment = stage_source(text, pass.fragment, pass.fragment_line, false);
            effect_program_t program;
            program.id = pass.id;
            program.vertex = pass.vertex;
            program.fragment = pass.fragment;
            std::string log;
            if (!backend.compile_program(program, &log)) {
                messages += "effect(" + std::to_string(pass.vertex_line) + "): technique \"" + technique.name +
                            "\" pass \"" + pass.name + "\" does not compile:\n" + log;
                if (messages.back() != '\n') messages += '\n';
                compiled = false;
            }
        }
    }
    if (!compiled) {
        // One bad pass discards the whole effect. No effect_t exists to clean up, so the ids drawn
        // above are forgotten here, including those of passes that did compile.
        for (auto& technique : text.techniques) {
            for (auto& pass : technique.passes) backend.forget_program(pass.id);
        }
        if (errors) *errors = text_buffer(messages);
        return E_FAIL;
    }
    *effect = new effect_t(device, std::move(text));
    return D3D_OK;
}
