/*
 * Tests effects on two levels: the D3DEffect wrapper, which loads a file, keeps a list and tracks
 * one current effect, and the text container beneath it, reached directly through
 * D3DXCreateEffect. Wrapper tests write effect text to a temporary folder, load it by path and
 * follow Begin, End and Release through return codes and the log. Container tests pass text from
 * memory and check parse errors, parameter lookup and the saving and restoring of render states.
 * The order of calls matters throughout: a pass needs a Begin, and a lost effect needs a
 * successful device reset before it can begin again.
 */
#include "device/effect.h"

#include "device/shader_checks.h"
#include "engine/log.h"
#include "engine/shader_switch.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using dunvel::testing_support::d3d_app_test;

// A minimal valid container: the header line, the parameters, then one technique with one pass
// that holds both stages. The fragment stage uses Tint and Base by their parameter names, and the
// two state lines give the render-state test something to observe.
const char* const kEffect =
    "effect 1\n"
    "# a plain textured pass\n"
    "parameter float4x4 WorldViewProj\n"
    "parameter float4 Tint\n"
    "parameter texture Base\n"
    "technique Main\n"
    "  pass P0\n"
    "    state AlphaBlendEnable True\n"
    "    state DestBlend One\n"
    "    vertex\n"
    "      out vec2 uv;\n"
    "      void main() { uv = a_tex0.xy; gl_Position = dv_screen(a_position); }\n"
    "    end\n"
    "    fragment\n"
    "      in vec2 uv;\n"
    "      void main() { o_color = texture(Base, uv) * Tint; }\n"
    "    end\n"
    "  end\n"
    "end\n";

class EffectTest : public d3d_app_test {
protected:
    // Returns the full path, since effects are loaded and found by path, while their name is the
    // file name alone.
    std::string write(const char* name, const std::string& text) {
        folder.write(name, text);
        return (folder.path() / name).string();
    }
    testsupport::temp_folder folder;
};

TEST_F(EffectTest, FoundByPathInAnyCaseAndNamedAfterTheFile) {
    const std::string path = write("Glow.fx", kEffect);
    D3DEffect* effect = nullptr;
    ASSERT_EQ(D3DEffect::CreateFromFile(path.c_str(), &effect), S_OK);
    EXPECT_STREQ(effect->name, "Glow.fx");
    std::string upper = path;
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(D3DEffect::Find(upper.c_str()), effect);
    EXPECT_EQ(D3DEffect::Find("other.fx"), nullptr);
    EXPECT_EQ(effect->refcount, 1);
    // The count was 1, so this destroys the effect, which also has to take itself off the list.
    effect->Release();
    EXPECT_TRUE(D3DEffect::List().empty());
}

TEST_F(EffectTest, OneEffectIsCurrent) {
    D3DEffect *a = nullptr, *b = nullptr;
    ASSERT_EQ(D3DEffect::CreateFromFile(write("a.fx", kEffect).c_str(), &a), S_OK);
    ASSERT_EQ(D3DEffect::CreateFromFile(write("b.fx", kEffect).c_str(), &b), S_OK);
    // Empties the log after loading, so the exact comparisons below see just the lines from Begin,
    // End and Release.
    take_log();
    ASSERT_EQ(a->Begin(), S_OK);
    EXPECT_EQ(D3DEffect::Current(), a);
    // Beginning b while a is still active ends a first. The logged name is that of the effect
    // being ended, not of the one that begins.
    ASSERT_EQ(b->Begin(), S_OK);
    EXPECT_EQ(take_log(), "D3DEffect::Begin: a.fx\r\n");
    EXPECT_EQ(D3DEffect::Current(), b);
    // A ended: a second End of A is an invalid call of the container.
    EXPECT_EQ(a->End(), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DEffect::Current(), b);

    // Releasing the current effect ends it and names it first.
    b->Release();
    EXPECT_EQ(take_log(), "D3DEffect::destructor: b.fx\r\n");
    EXPECT_EQ(D3DEffect::Current(), nullptr);
    ASSERT_EQ(a->Begin(), S_OK);
    EXPECT_EQ(a->End(), S_OK);
    // A Begin paired with its own End writes nothing. The log lines above come from effects that
    // were still active when another call ended them.
    EXPECT_EQ(take_log(), "");
    a->Release();
}

TEST_F(EffectTest, LoadFailures) {
    D3DEffect* effect = nullptr;
    // A missing file: only the file reader's line, none of the effect's.
    const std::string missing = (folder.path() / "none.fx").string();
    EXPECT_EQ(D3DEffect::CreateFromFile(missing.c_str(), &effect), E_OUTOFMEMORY);
    EXPECT_EQ(effect, nullptr);
    const std::string log = take_log();
    EXPECT_EQ(log.find("D3DEffect"), std::string::npos) << log;
    EXPECT_TRUE(D3DEffect::List().empty());

    // HLSL text: the compiler's message, then the load line.
    const std::string path = write("hlsl.fx", "float4x4 WorldViewProj;\ntechnique T { pass P {} }\n");
    EXPECT_EQ(D3DEffect::CreateFromFile(path.c_str(), &effect), E_FAIL);
    // The parser's message carries its own newline and the log adds a line end after it, hence the
    // "\n\r\n" between the two lines.
    EXPECT_EQ(take_log(), "effect(1): the text does not begin with \"effect 1\"\n\r\n"
                          "D3DEffect::Load: " + std::string(GetErrorText(E_FAIL)) + " \"" + path + "\"\r\n");
    EXPECT_TRUE(D3DEffect::List().empty());
}

TEST_F(EffectTest, ResetCallsTheLostAndResetHooks) {
    D3DEffect* effect = nullptr;
    ASSERT_EQ(D3DEffect::CreateFromFile(write("e.fx", kEffect).c_str(), &effect), S_OK);
    // A reset that fails leaves the effect lost: it cannot begin.
    platform::testing::d3d9_lose_device(device());
    platform::testing::d3d9_restore_device(device());
    D3DPRESENT_PARAMETERS bad = app().present_parameters;
    // The device has been restored, so it is this back buffer format that makes the reset fail.
    // The effect has been told of the loss but not of a recovery.
    bad.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_TRUE(FAILED(app().Reset(&bad)));
    EXPECT_EQ(effect->Begin(), D3DERR_INVALIDCALL);
    effect->End();
    D3DPRESENT_PARAMETERS good = dunvel::testing_support::windowed_parameters();
    // A successful reset brings the existing effect back. It is not loaded again, and the same
    // pointer can begin.
    ASSERT_EQ(app().Reset(&good), S_OK);
    EXPECT_EQ(effect->Begin(), S_OK);
    EXPECT_EQ(effect->End(), S_OK);
    effect->Release();
}

TEST_F(EffectTest, ShaderChecks) {
    dunvel::graphic_services::settings().shader_enable = 1;
    EXPECT_TRUE(IsVertexShader2Enabled());
    EXPECT_TRUE(IsPixelShader2Enabled());
    dunvel::graphic_services::settings().shader_enable = 0;
    EXPECT_FALSE(IsVertexShader2Enabled());
    EXPECT_FALSE(IsPixelShader2Enabled());
    dunvel::graphic_services::settings().shader_enable = 1;
    // The setting is on again here, so this shows that the switch alone is enough to turn the
    // check off.
    ShaderSwitch = 0;
    EXPECT_FALSE(IsPixelShader2Enabled());
    ShaderSwitch = 1;
    // Pixel shader 1.4 is below the 2.0 the check asks for. The vertex check reads its own
    // capability and stays true.
    app().caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    EXPECT_FALSE(IsPixelShader2Enabled());
    EXPECT_TRUE(IsVertexShader2Enabled());
    // With the application object gone there are no capabilities to read, and the check has to
    // answer false rather than use the missing instance.
    D3DApp::Destroy();
    EXPECT_FALSE(IsVertexShader2Enabled());
}

// ---- the effect container's text ----

TEST_F(EffectTest, ContainerTextErrorsNameTheirLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string head = "effect 1\n";
    // A complete pass with both stages present and empty. Added after a technique line without a
    // closing "end", it leaves the technique as the sole thing wrong.
    const std::string pass = "  pass P\n    vertex\n    end\n    fragment\n    end\n  end\n";
    const Case cases[] = {
        {"", "effect(0): the text does not begin with \"effect 1\"\n"},
        {head, "effect(1): no technique\n"},
        {head + "parameter float5 X\n", "effect(2): unknown parameter type \"float5\"\n"},
        {head + "parameter float X\nparameter texture X\n", "effect(3): parameter \"X\" declared twice\n"},
        {head + "technique T\nend\n", "effect(3): technique \"T\" has no pass\n"},
        {head + "technique T\n  pass P\n    state Fog 1\n", "effect(4): unknown render state \"Fog\"\n"},
        {head + "technique T\n  pass P\n    state CullMode Sideways\n", "effect(4): unknown value \"Sideways\"\n"},
        {head + "technique T\n  pass P\n    vertex\n    end\n  end\nend\n",
         "effect(6): pass \"P\" needs a vertex and a fragment stage\n"},
        {head + "technique T\n" + pass, "effect(2): block not closed by \"end\"\n"},
        {head + "technique T\n  pass P\n    vertex\n", "effect(4): block not closed by \"end\"\n"},
    };
    for (const Case& c : cases) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(device(), c.text.data(), UINT(c.text.size()), nullptr, nullptr, 0, nullptr, &effect,
                                   &errors),
                  E_FAIL)
            << c.text;
        EXPECT_EQ(effect, nullptr);
        ASSERT_NE(errors, nullptr) << c.text;
        EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())), c.message) << c.text;
        errors->Release();
    }
}

TEST_F(EffectTest, ContainerPassesSetStatesAndEndRestoresThem) {
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device(), kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr,
                               D3DXFX_NOT_CLONEABLE | D3DXSHADER_SKIPVALIDATION, nullptr, &effect, nullptr),
              S_OK);
    EXPECT_STREQ(effect->GetCurrentTechnique(), "Main");
    // Technique names are case-sensitive, unlike the paths that D3DEffect::Find compares.
    EXPECT_EQ(effect->SetTechnique("main"), D3DERR_INVALIDCALL);
    const D3DXVECTOR4 tint(1, 0.5f, 0.25f, 1);
    EXPECT_EQ(effect->SetVector("Tint", &tint), S_OK);
    EXPECT_EQ(effect->SetFloat("Missing", 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->SetMatrix("Tint", nullptr), D3DERR_INVALIDCALL);
    // Sets a value that differs from the pass's One, so that both the change in BeginPass and the
    // later restoration are visible.
    device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 1u);
    // Pass indices start at 0, so with one pass the index 1 is already out of range. The refusal
    // leaves the effect able to begin pass 0.
    EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    DWORD value = 0;
    device()->GetRenderState(D3DRS_DESTBLEND, &value);
    EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
    EXPECT_EQ(effect->CommitChanges(), S_OK);
    EXPECT_EQ(effect->EndPass(), S_OK);
    EXPECT_EQ(effect->End(), S_OK);
    device()->GetRenderState(D3DRS_DESTBLEND, &value);
    EXPECT_EQ(value, DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(effect->Release(), 0u);
}

}  // namespace
