// The HUD's box helpers: the scaled colour, the device-state guards around
// box drawing (each leaves the device as it found it, a failed read restores
// nothing, a texture that fails to load binds nothing and stays failed), the
// image box cut from a held texture, and the number and formatting helpers.
#include "engine/render_state.h"
#include "ui/hud_math.h"
#include "ui/image_table.h"
#include "ui/widget_boxes.h"

#include "support/null_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace dunvel;
using platform::d3d9::describe_difference;
using platform::testing::d3d9_fail_read;
using platform::testing::d3d9_read;

// Only the fields that box drawing is tested on are set: the default transform, the opacity passed
// down from above, and whether positions snap.
draw::draw_context context_of(double alpha, bool snap = false) {
    draw::draw_context c;
    c.transform = graphic::default_matrix();
    c.alpha = alpha;
    c.point_filter = snap;
    return c;
}

TEST(hud_colour, AlphaScalesByWidgetAndContextAndSaturates) {
    struct Case {
        D3DCOLOR colour;
        double alpha, context;
        D3DCOLOR expected;
    };
    // Only the top byte may change. 0x80 is 128, so half of it is 64 or 0x40, three times it is
    // 384 and stops at 255, and 255 x 0.999 = 254.7 is cut to 254 or 0xFE.
    const Case cases[] = {
        {0x80112233, 0.5, 1.0, 0x40112233},  // 0x80 x 0.5
        {0x80112233, 1.0, 0.5, 0x40112233},  // the context's opacity multiplies in
        {0x80112233, 1.0, 1.0, 0x80112233},  // exactly 1: untouched
        {0x80112233, 3.0, 1.0, 0xFF112233},  // above 1 saturates
        {0xFF112233, 0.0, 1.0, 0x00112233},
        {0xFF112233, 0.999, 1.0, 0xFE112233},  // truncated, not rounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(widget::scale_color_alpha(context_of(c.context), c.colour, c.alpha), c.expected)
            << std::hex << c.colour << " " << c.alpha << " " << c.context;
}

// A holder whose loader is counted and yields what the test says.
struct counted_texture_t final : graphic::texture_t {
    // What load() will yield. The holder takes no reference of its own to it, so the test that
    // made the texture releases it, and null stands for a load that fails.
    IDirect3DTexture9* give = nullptr;
    IDirect3DTexture9* held = nullptr;
    int loads = 0;
    void load() override {
        ++loads;
        held = give;
    }
    IDirect3DBaseTexture9* base_texture() const noexcept override { return held; }
};

class hud_guards : public testing_support::null_device_test {
protected:
    // The caller owns the returned reference and must release it or hand it to a holder that does.
    IDirect3DTexture9* make_texture(UINT size = 8) {
        IDirect3DTexture9* t = nullptr;
        device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        return t;
    }
    // The log also holds records of other kinds, so only draw calls are counted. A comparison adds
    // 1 or 0.
    size_t draws() const {
        size_t n = 0;
        for (const auto& r : backend->log) n += r.kind == platform::d3d9::draw_record_t::kind_t::draw;
        return n;
    }
    // Searches from the end of the log and gives null if nothing was drawn. The pointer leads into
    // the log, so the tests read it before they draw again.
    const platform::d3d9::draw_record_t* last_draw() const {
        for (auto it = backend->log.rbegin(); it != backend->log.rend(); ++it)
            if (it->kind == platform::d3d9::draw_record_t::kind_t::draw) return &*it;
        return nullptr;
    }
};

TEST_F(hud_guards, EachGuardSetsItsStateAndLeavesTheDeviceAsFound) {
    // Two different textures, so that the one put back can be told from the one the guard bound.
    IDirect3DTexture9* previous = make_texture();
    IDirect3DTexture9* bound = make_texture();
    device->SetTexture(0, previous);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    device->SetStreamSource(0, buffer, 4, 16);
    // Everything set up above is part of this snapshot. A guard that forgot any of it would show
    // up in the comparison after the block.
    const auto before = dump();
    {
        graphic::sampler_filter_guard filters(D3DTEXF_LINEAR);
        EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
        counted_texture_t holder;
        holder.give = bound;
        graphic::texture_guard texture(0, &holder);
        EXPECT_EQ(now().textures[0], bound);
        EXPECT_EQ(holder.state, 1);
        graphic::stream_source_guard stream;
        EXPECT_EQ(now().streams[0].buffer, nullptr);
        EXPECT_EQ(now().streams[0].stride, 0u);
        // The guards end in reverse order: this one puts the bound texture back first, and only
        // then does the earlier texture guard restore the previous one.
        graphic::texture_guard none;
        EXPECT_EQ(now().textures[0], nullptr);
    }
    EXPECT_EQ(describe_difference(before, now()), "");
    // The bindings are taken off the device before the test gives up its own references.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    previous->Release();
    bound->Release();
}

TEST_F(hud_guards, AFailedReadRestoresNothing) {
    // Only the read of the minification filter fails, so one half of the pair is left unarmed
    // while the other works as usual.
    d3d9_fail_read(device, d3d9_read::sampler_state, D3DSAMP_MINFILTER, 0);
    {
        graphic::sampler_filter_guard filters(D3DTEXF_LINEAR);
        EXPECT_FALSE(filters.min.armed);
        EXPECT_TRUE(filters.mag.armed);
        // Both filters are changed to a third value inside the block. Whichever still has it
        // afterwards was not restored.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    }
    EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC)) << "unread: left as changed";
    EXPECT_NE(sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_ANISOTROPIC)) << "read: restored";
    // A failure set up this way lasts until it is cleared, so each part of the test removes its
    // own.
    platform::testing::d3d9_clear_read_failures(device);

    d3d9_fail_read(device, d3d9_read::stream_source);
    {
        graphic::stream_source_guard stream;
        EXPECT_FALSE(stream.armed);
    }
    platform::testing::d3d9_clear_read_failures(device);
}

TEST_F(hud_guards, AFailingLoaderStaysFailedAndBindsNothing) {
    IDirect3DTexture9* previous = make_texture();
    device->SetTexture(0, previous);
    counted_texture_t holder;  // its loader yields nothing
    {
        graphic::texture_guard texture(0, &holder);
        EXPECT_EQ(now().textures[0], nullptr);
    }
    // The state is 1 after a load that worked and -1 after one that gave no texture. The failed
    // holder still unbinds the stage, and the guard still puts the previous texture back.
    EXPECT_EQ(holder.state, -1);
    EXPECT_EQ(now().textures[0], previous);
    {
        graphic::texture_guard again(0, &holder);
        EXPECT_EQ(now().textures[0], nullptr);
    }
    // Two guards have used the holder by now, but the second saw the failed state and did not call
    // the loader.
    EXPECT_EQ(holder.loads, 1) << "a failed holder never loads again";
    {
        graphic::texture_guard null_holder(0, static_cast<graphic::texture_t*>(nullptr));
        EXPECT_EQ(now().textures[0], nullptr);
    }
    EXPECT_EQ(now().textures[0], previous);
    device->SetTexture(0, nullptr);
    previous->Release();
}

TEST_F(hud_guards, ImageBoxCutFromAHeldTextureDrawsTexturedAndFiltersWhenScaled) {
    auto holder = std::make_shared<graphic::file_texture_t>(string_t("unused"));
    // The texture is put straight into the holder, so the file name is never needed.
    holder->texture.reset(make_texture(64), graphic::texture_releaser_t());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    auto box = widget::make_image_box_at(holder, {16, 0, 48, 32}, {100, 50});
    const auto before = dump();
    box->prepare(context_of(1.0));
    box->draw(context_of(1.0));
    const auto* plain = last_draw();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->state->fvf, DWORD(0x144));
    EXPECT_EQ(plain->state->textures[0], holder->texture.get());
    EXPECT_EQ(plain->state->sampler[0][D3DSAMP_MINFILTER], DWORD(D3DTEXF_POINT));
    widget::tex_vertex_t v[4];
    // The size is checked first, because the copy below takes exactly four vertices from the
    // record.
    ASSERT_EQ(plain->vertices.size(), sizeof v);
    std::memcpy(v, plain->vertices.data(), sizeof v);
    // Positions are moved by half a pixel so that texels meet pixels in Direct3D 9: 100 - 0.5 =
    // 99.5 on the left and 100 + 32 - 0.5 = 131.5 on the right. The texture is 64 wide, so the cut
    // from 16 to 48 runs from 0.25 to 0.75.
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[2].x, 131.5f);
    EXPECT_FLOAT_EQ(v[2].y, 81.5f);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[2].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].v, 0.5f);

    // The box is prepared again after the change of scale and before it is drawn. Any scale other
    // than 1 needs linear filtering, and the check below shows that the point filter returns after
    // the draw.
    box->set_uniform_scale(2.0f).prepare(context_of(1.0));
    EXPECT_EQ(box->scale.x, 2.0f);
    EXPECT_EQ(box->scale.y, 2.0f);
    box->draw(context_of(1.0));
    const auto* scaled = last_draw();
    EXPECT_EQ(scaled->state->sampler[0][D3DSAMP_MINFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(scaled->state->sampler[0][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(describe_difference(before, now()), "");

    const size_t count = draws();
    box->set_alpha(0.001).draw(context_of(1.0));  // the alpha byte truncates to 0
    auto solid = widget::make_solid_box({0, 0, 10, 10}, 0x80FFFFFF);
    solid->prepare(context_of(1.0));
    // The box was prepared at full opacity and is drawn at 0, so the context given to draw is the
    // one that counts. At 0.5 the alpha is 0x40 and one call goes out.
    solid->draw(context_of(0.0));
    EXPECT_EQ(draws(), count) << "a scaled alpha of 0 issues no draw call";
    solid->draw(context_of(0.5));
    EXPECT_EQ(draws(), count + 1);
}

TEST(hud_math, NextdownStepsTowardMinusInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    // Both zeros step to the smallest negative number, so the sign of a zero must not matter. The
    // comparisons are exact because neighbouring doubles differ only in the last bit.
    EXPECT_EQ(dunvel::nextdown(0.0), -std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(dunvel::nextdown(-0.0), -std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(dunvel::nextdown(1.0), 0.99999999999999989);
    EXPECT_EQ(dunvel::nextdown(-1.0), -1.0000000000000002);
    EXPECT_EQ(dunvel::nextdown(inf), std::numeric_limits<double>::max());
    // Minus infinity has nothing below it and stays, and a NaN stays a NaN.
    EXPECT_EQ(dunvel::nextdown(-inf), -inf);
    EXPECT_TRUE(std::isnan(dunvel::nextdown(std::nan(""))));
    EXPECT_EQ(dunvel::nextdown(std::numeric_limits<double>::denorm_min()), 0.0);
}

TEST(hud_math, PolarSquareAndTranslation) {
    // The angle comes first, in radians, and then the radius: x is 2 cos 0.5 and y is 2 sin 0.5.
    const auto [x, y] = polar_to_xy(0.5f, 2.0f);
    EXPECT_FLOAT_EQ(x, 1.7551651f);
    EXPECT_FLOAT_EQ(y, 0.95885108f);
    EXPECT_EQ(square(-3), 9);
    EXPECT_EQ(square(1.5f), 2.25f);
    // A translation by nothing gives back the shared default matrix itself, so the pointers are
    // compared and not the contents. Any real offset gets a matrix of its own.
    EXPECT_EQ(shared_matrix_holder::make_translation(0.0f, 0.0f).get(), graphic::default_matrix().get());
    const auto moved = shared_matrix_holder::make_translation(3.0f, -4.0f);
    EXPECT_NE(moved.get(), graphic::default_matrix().get());
    EXPECT_EQ(moved->_41, 3.0f);
    EXPECT_EQ(moved->_42, -4.0f);
    graphic::reset_defaults();
}

TEST(hud_math, FormattingStaysInsideItsBuffer) {
    char small[8];
    EXPECT_EQ(format_to_buffer(small, "%d-%s", 42, "ab"), 5);
    EXPECT_STREQ(small, "42-ab");
    // Eight bytes hold seven characters and the closing zero. Text that does not fit returns -1,
    // not the length it would have needed.
    EXPECT_EQ(format_to_buffer(small, "%s", "too long a text"), -1);
    EXPECT_STREQ(small, "too lon") << "what fitted, ended with a zero";
    char room[64];
    // The short form stops at 31 characters and a zero even though the buffer has 64 bytes, so 40
    // digits are cut and reported as -1.
    EXPECT_EQ(format_short(room, "%040d", 7), -1);
    EXPECT_EQ(std::strlen(room), 31u);
    EXPECT_EQ(format_short(room, "%.2f", 1.5), 4);
    EXPECT_STREQ(room, "1.50");
}

}  // namespace
