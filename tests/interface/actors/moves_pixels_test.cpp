// Golden image on a headless OpenGL device of two figure commands drawn as
// sprite figures where the recording figures stand: a blur's after-images
// behind a figure moving right (fading and turning blue, the oldest
// faintest; left), and a swap's swing from the side of smaller x onto its
// cell, fading in, at four moments (right). Skips, saying why, where no
// headless OpenGL exists.
#include "actor_fixture.h"
#include "figure_pixels.h"

#include "../../tools/sprite_text.h"
#include "device/d3d_app.h"
#include "device/sprite.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "interface/actors/figure_moves.h"
#include "platform/testing.h"
#include "puppet/sprite_body.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace moves_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using platform::testing::rgba_image;

using screen_testing_pixels::no_second_t;

// Turns the state of two figure commands into a picture. SetUp starts the device, writes a small
// sprite to a temporary folder and loads it as "mover". The test then runs the commands on
// recording figures, copies out positions, tints and opacities as it goes, and only afterwards
// draws a real sprite at each copied place between BeginScene and EndScene. TearDown releases the
// sprite data before it destroys the device.
struct moves_pixels : actor_fixture {
    testsupport::temp_folder pictures;
    IDirect3DDevice9Ex* d = nullptr;
    SpriteData* data = nullptr;

    void SetUp() override {
        // This comes before anything is created, so a skipped run leaves both pointers null, and
        // TearDown, which still runs after a skip, finds nothing to undo.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        d = screen_testing_pixels::start_figure_scene(false, D3DXVECTOR3(-4.0f, 5.0f, -20.0f), D3DXVECTOR3(-4.0f, 1.5f, 0.0f));
        ASSERT_NE(d, nullptr);
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        // A 16 x 32 figure: a light head over a white body (tints show).
        rgba_image image;
        image.width = 16;
        image.height = 32;
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < 16; ++x) {
                // Bytes are red, green, blue, alpha. Rows 0 to 7 become 255, 210, 170 and the
                // other 24 rows pure white, on which a tint appears unchanged.
                const uint8_t px[4] = {255, y < 8 ? uint8_t(210) : uint8_t(255), y < 8 ? uint8_t(170) : uint8_t(255),
                                       255};
                image.pixels.insert(image.pixels.end(), px, px + 4);
            }
        ASSERT_TRUE(platform::testing::save_png((pictures.path() / "mover.png").string(), image));
        pictures.write("mover.spr", sprite_text::build("magic SPA4\ntexture mover.png 0\n"
                                                       "cell 0 1 0 0 16 32 -8 -32\n"
                                                       "animation STAND_0 p1\n"));
        data = SpriteData::Create("mover");
        const std::string path = (pictures.path() / "mover.spr").string();
        ASSERT_TRUE(ISprite::LoadFile(path.c_str(), data, 1, "mover"));
    }
    void TearDown() override {
        if (data) data->Release();
        // Without an instance SetUp skipped or failed early, so there is no device to destroy.
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        graphic_services::reset();
    }

    void draw_at(const D3DXVECTOR3& at, const D3DXCOLOR& tint, double opacity) {
        puppet::sprite_t body(ISprite::Create("mover", 1), 0);
        ASSERT_NE(body.sprite(), nullptr);
        // Point filtering keeps the enlarged pixels hard-edged instead of blending neighbours.
        body.sprite()->filter = D3DTEXF_POINT;
        ASSERT_TRUE(body.play(string_t("STAND"), false));
        const float position[3] = {at.x, at.y, at.z};
        const float scale[2] = {4.0f, 4.0f};
        // The added 0.5 rounds to the nearest step and the clamp keeps the result in a byte:
        // opacity 0.15 gives 38.75, cut to 38, and 1.0 gives 255.
        const int alpha = std::clamp(static_cast<int>(opacity * 255.0 + 0.5), 0, 255);
        const auto channel = [](float v) { return static_cast<D3DCOLOR>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        // Packed as alpha, red, green, blue from the top byte down. The alpha is also passed
        // separately to each draw call.
        const D3DCOLOR c = (static_cast<D3DCOLOR>(alpha) << 24) | (channel(tint.r) << 16) | (channel(tint.g) << 8) |
                           channel(tint.b);
        body.update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), c);
        const no_second_t param;
        for (int pass = 1; pass <= 6; ++pass)
            body.draw(render::pass_info_t{nullptr, pass, 1, false, false}, alpha, param);
    }
};

TEST_F(moves_pixels, BlurAfterImagesAndASwapsSwing) {
    // The blur: the figure moves 0.4 units a sub-step for 0.15 s.
    auto runner = add(7, 1, 1, 3);
    auto& figure = figure_of(*runner);
    figure.position = D3DXVECTOR3(-14.0f, 0.0f, 0.0f);
    auto watched = std::make_shared<int>(0);
    auto blur = start(Interface::make_blur_command(impl(), 7, watched));
    for (int i = 0; i < 9; ++i) {
        // The figure is moved before the step, so the blur sees the new place. Nine moves of 1.6
        // units take x from -14 to 0.4.
        figure.position.x += 0.4f * 4.0f;
        step(1.0 / 60.0);
    }
    struct ghost_t {
        D3DXVECTOR3 at;
        D3DXCOLOR tint;
        double opacity;
    };
    // The values are copied because the after-images are live objects: the swap's steps below run
    // on the same core and would go on changing them.
    std::vector<ghost_t> ghosts;
    // The keep-alive list can hold other kinds of entry, so the cast picks out the after-images.
    for (const auto& entry : core->keep_alive().entries)
        if (const auto* image = dynamic_cast<const Interface::blur_t::fadeout_t*>(entry.get()))
            ghosts.push_back({image->figure->position, *image->tint, *image->opacity});
    ASSERT_GE(ghosts.size(), 5u);

    // The swap: the figure's place at four moments of a 0.4 s appearance.
    auto swapper = add(8, 1, 6, 3);
    auto& swung = figure_of(*swapper);
    auto swap = start(Interface::make_swap_command(impl(), 8, true, {6.0f, 3.0f}, 0.4, {}));
    std::vector<ghost_t> swings;
    for (int i = 0; i < 4; ++i) {
        // The first step is almost no time at all, to catch the swing at its start; the others
        // follow at about 0.1, 0.2 and 0.3 s.
        step(i == 0 ? 1e-9 : 0.1);
        const std::vector<double> seen = swung.visibility();
        // No visibility modifier means fully visible, hence 1.0; otherwise the last one counts.
        swings.push_back({swung.position, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), seen.empty() ? 1.0 : seen.back()});
    }

    d->BeginScene();
    for (const ghost_t& g : ghosts) draw_at(g.at, g.tint, g.opacity);
    draw_at(figure.position, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 1.0);
    // The swing starts close to invisible, so opacity is raised to at least 0.15 to keep its first
    // position in the picture.
    for (const ghost_t& g : swings) draw_at(g.at, g.tint, std::max(g.opacity, 0.15));
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "blur_and_swap.png");
}

}  // namespace moves_pixels_test
