// Golden image on a headless OpenGL device of two hugs: the carrier's sprite
// figure with the carried one held in front of it near the ground (left), and
// held up behind it (right), each placed by the hug's frame step; and two
// figures side by side, the right one taken along by an effect that inverts
// its colours. Skips, saying why, where no headless OpenGL exists.
#include "actor_fixture.h"
#include "figure_pixels.h"

#include "../../tools/sprite_text.h"
#include "device/d3d_app.h"
#include "device/sprite.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "interface/actors/hug.h"
#include "platform/testing.h"
#include "puppet/implement.h"
#include "puppet/sprite_body.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace hug_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using platform::testing::rgba_image;

struct hug_pixels : actor_fixture {
    testsupport::temp_folder pictures;
    IDirect3DDevice9Ex* d = nullptr;

    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        d = screen_testing_pixels::start_figure_scene(true, D3DXVECTOR3(-2.5f, 5.0f, -24.0f), D3DXVECTOR3(-2.5f, 2.5f, 0.0f));
        ASSERT_NE(d, nullptr);
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n");
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
    }

    // A 16 x 32 figure: a light head over a body of one colour.
    void write_figure(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        rgba_image image;
        image.width = 16;
        image.height = 32;
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 16; ++x) {
                const uint8_t px[4] = {y < 8 ? uint8_t(240) : r, y < 8 ? uint8_t(220) : g, y < 8 ? uint8_t(200) : b,
                                       255};
                image.pixels.insert(image.pixels.end(), px, px + 4);
            }
        ASSERT_TRUE(platform::testing::save_png((pictures.path() / (name + ".png")).string(), image));
        pictures.write(name + ".spr", sprite_text::build("magic SPA4\ntexture " + name + ".png 0\n"
                                                         "cell 0 1 0 0 16 32 -8 -32\n"
                                                         "animation STAND_0 p1\n"));
        SpriteData* data = SpriteData::Create(name.c_str());
        const std::string path = (pictures.path() / (name + ".spr")).string();
        ASSERT_TRUE(ISprite::LoadFile(path.c_str(), data, 1, name.c_str()));
        held.push_back(data);
    }
    // Draws a sprite figure where the recording figure stands, colour-inverted
    // while the figure's newest live inversion request says so.
    void draw_at(const char* name, const dunvel::testing::recording_figure& figure) {
        struct param_t final : puppet::render_param_t, puppet::check_invert_t {
            explicit param_t(const dunvel::testing::recording_figure& f) : figure(f) {}
            bool has_second() const override { return false; }
            void second(D3DXVECTOR3*, float*, float*) const override {}
            bool is_inverted() override { return figure.inverted(); }
            const dunvel::testing::recording_figure& figure;
        };
        puppet::sprite_t body(ISprite::Create(name, 1), 0);
        ASSERT_NE(body.sprite(), nullptr);
        body.sprite()->filter = D3DTEXF_POINT;
        ASSERT_TRUE(body.play(string_t("STAND"), false));
        const float position[3] = {figure.position.x, figure.position.y, figure.position.z};
        const float scale[2] = {10.0f, 10.0f};
        body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFF);
        param_t param(figure);
        for (int pass = 1; pass <= 6; ++pass)
            body.draw(render::pass_info_t{nullptr, pass, 1, false, false}, 255, param);
    }

    std::vector<SpriteData*> held;
};

TEST_F(hug_pixels, CarriedInFrontAndBehind) {
    write_figure("carrier", 60, 120, 220);
    write_figure("carried", 220, 70, 60);
    // Left: the carried unit's cell lies beyond its carrier's; right: on
    // the near side.
    auto left = add(1, 1, 3, 3);
    auto in_front = add(2, 1, 3, 2);
    auto right = add(3, 1, 6, 3);
    auto behind = add(4, 1, 6, 4);
    in_front->begin_hug(left.get(), true);
    behind->begin_hug(right.get(), true);
    const auto front_hug = in_front->live_hug();
    const auto back_hug = behind->live_hug();
    ASSERT_TRUE(front_hug && back_hug);
    const render::prepare_info_t frame{nullptr};
    front_hug->prepare(frame);
    back_hug->prepare(frame);
    EXPECT_FLOAT_EQ(figure_of(*in_front).position.y, 0.05f);
    EXPECT_FLOAT_EQ(figure_of(*behind).position.y, 2.0f);

    d->BeginScene();
    // Farther figures first.
    draw_at("carried", figure_of(*in_front));
    draw_at("carrier", figure_of(*left));
    draw_at("carrier", figure_of(*right));
    draw_at("carried", figure_of(*behind));
    d->EndScene();
    for (SpriteData* data : held) data->Release();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "hug_in_front_and_behind.png");
}

TEST_F(hug_pixels, InvertedWhileTheEffectLives) {
    write_figure("plain", 60, 120, 220);
    auto left = add(1, 1, 3, 3);
    auto right = add(2, 1, 5, 3);
    auto effect = std::make_shared<int>(0);
    right->invert_color(effect, false);
    ASSERT_TRUE(figure_of(*right).inverted());
    ASSERT_FALSE(figure_of(*left).inverted());

    d->BeginScene();
    draw_at("plain", figure_of(*left));
    draw_at("plain", figure_of(*right));
    d->EndScene();
    for (SpriteData* data : held) data->Release();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "actor_inverted_colours.png");
}

}  // namespace hug_pixels_test
