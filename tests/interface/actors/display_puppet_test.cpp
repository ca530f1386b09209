// Display puppets and the sprite shapes of pops: which records give one,
// the animation fallback, the two alpha byte rules with their clamping, the
// bobbing of floating races and the still base of the others, and files
// that do not load.
#include "actor_fixture.h"

#include "../../tools/sprite_text.h"
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "interface/actors/display_puppet.h"
#include "interface/effects/pop_any.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace display_puppet_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Checks how a race record becomes a sprite on screen, as a display puppet or as the shape of a
// pop. The fixture loads the records and registers sprite data under the names they lead to; the
// tests then ask for puppets or shapes and read the sprite's animation, colour, scale and
// position. A puppet belongs to its caller, while a pop is kept by the core until it ends, so
// teardown empties the core's store before it releases the sprite data.
constexpr char kStanding[] = R"(magic SPA4
texture units.png 0
cell 0 1 0 0 24 24 -12 -24
animation BASIC_1 s200p1
animation RUN_1 s200p1
animation STAND_1 s200p1
)";
// STAND_00 shares its beginning with STAND_1 but does not stand in for it: race 13 must end up
// with BASIC_1.
constexpr char kBasicOnly[] = R"(magic SPA4
texture units.png 0
cell 0 1 0 0 24 24 -12 -24
animation BASIC_1 s200p1
animation STAND_00 s200p1
)";

struct puppets : actor_fixture {
    // Holds the reference that Create gives for each parsed SpriteData, until the destructor
    // releases it.
    std::vector<SpriteData*> registered;

    // The third column is the figure number, and the sprite name carries it in three digits: races
    // 9 and 12 both lead to ch009, race 13 to ch013. No data is registered for figure 14, which
    // makes race 14 the one whose file does not load.
    puppets() {
        // Races: 9 a standing sprite, 12 the same floating, 13 a sprite with
        // BASIC_1 only, 14 a sprite figure without a file, 10 a model, 11
        // effect-built.
        load("9 \"S\" 9 \"\" \"\" 0 0 2 0 0 0 1 1 0\n"
             "12 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 4\n"
             "13 \"S\" 13 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"
             "14 \"S\" 14 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"
             "10 \"M\" 9 \"PUPPET\" \"\" 0 0 1 0 0 0 1 1 0\n"
             "11 \"E\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        add_sprite("unit\\ch009", kStanding);
        add_sprite("unit\\ch013", kBasicOnly);
    }
    ~puppets() override {
        // Pops left in the core may still hold sprites, so they go before the data those sprites
        // draw from.
        suicider::clear(core->keep_alive());
        for (SpriteData* data : registered) data->Release();
    }
    void add_sprite(const char* name, const char* text) {
        SpriteData* data = SpriteData::Create(name);
        device::sprite_loader_t loader;
        // Accepts the texture without opening it, so units.png need not exist.
        loader.texture = [](const std::string&, int) { return true; };
        ASSERT_TRUE(device::parse_sprite_file(sprite_text::build(text), name, *data, loader));
        registered.push_back(data);
    }
    // Gives null both when load_puppet makes nothing and when it makes something other than a
    // sprite puppet, so callers assert the result before using it.
    std::shared_ptr<display_puppet::sprite_t> puppet(int32_t race, double alpha = 1.0,
                                                     D3DXVECTOR2 at = {100.0f, 200.0f}) {
        auto made = interface_t::load_puppet(core.get(), static_cast<gameid::RACE_ID>(race), at, 0.4f, 0x7FFF8011,
                                             alpha);
        return std::dynamic_pointer_cast<display_puppet::sprite_t>(made);
    }
    static uint32_t alpha_byte(const display_puppet::sprite_t& p) { return p.sprite->colour >> 24; }
    // The core's draw list holds weak references. An expired entry locks to null and so cannot
    // match a living node.
    bool drawn(const draw::node_t* node) {
        for (const auto& entry : core->draw_nodes().entries)
            if (entry.lock().get() == node) return true;
        return false;
    }
};

TEST_F(puppets, OnlyPlainSpriteFiguresGetAPuppet) {
    EXPECT_FALSE(interface_t::load_puppet(core.get(), static_cast<gameid::RACE_ID>(10), {}, 1.0f, 0, 1.0));
    EXPECT_FALSE(interface_t::load_puppet(core.get(), static_cast<gameid::RACE_ID>(11), {}, 1.0f, 0, 1.0));
    // Race 99 has no record at all, and must give null just as the model and the effect-built
    // figure do.
    EXPECT_FALSE(interface_t::load_puppet(core.get(), static_cast<gameid::RACE_ID>(99), {}, 1.0f, 0, 1.0));
    auto standing = puppet(9);
    ASSERT_TRUE(standing && standing->sprite);
    EXPECT_EQ(static_cast<const draw::node_t&>(*standing).priority(), 0x7FFF8011);
    // BASIC_1 and RUN_1 come earlier in the file, so the animation is picked by name and not by
    // position.
    EXPECT_EQ(standing->sprite->animation_name, "STAND_1");
    EXPECT_EQ(standing->sprite->scale_x, 0.4f);
    EXPECT_EQ(standing->sprite->scale_y, 0.4f);
    EXPECT_TRUE(drawn(standing.get()));

    auto basic = puppet(13);
    ASSERT_TRUE(basic && basic->sprite);
    EXPECT_EQ(basic->sprite->animation_name, "BASIC_1");

    // A file that does not load: a puppet that draws nothing, registered nowhere.
    auto missing = puppet(14);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->sprite);
    EXPECT_FALSE(drawn(missing.get()));
    // Without a sprite both calls must simply do nothing; a crash here is the failure being looked
    // for.
    missing->set_alpha(0.5);
    missing->draw();

    // The caller's reference is the only one.
    std::weak_ptr<display_puppet::sprite_t> gone = standing;
    standing.reset();
    EXPECT_TRUE(gone.expired());
}

// Example: 0.999 x 255 is 254.745, which truncates to 254 at construction and rounds to 255 in
// set_alpha; 0.5 gives 127.5, so 127 and 128. The 1e300 case needs the clamp to come before the
// conversion to an integer, since converting a double that does not fit is undefined.
TEST_F(puppets, ConstructionTruncatesAndSetAlphaRoundsBothClamped) {
    const struct {
        double alpha;
        uint32_t made, set;
    } cases[] = {{0.999, 254, 255}, {1.0, 255, 255}, {0.5, 127, 128}, {1.5, 255, 255},
                 {-0.5, 0, 0},      {0.0, 0, 0},     {0.001, 0, 0},   {1e300, 255, 255}};
    for (const auto& c : cases) {
        auto p = puppet(9, c.alpha);
        ASSERT_TRUE(p && p->sprite);
        EXPECT_EQ(alpha_byte(*p), c.made) << c.alpha;
        // Alpha changes the top byte alone; the three colour bytes stay white.
        EXPECT_EQ(p->sprite->colour & 0x00FFFFFFu, 0x00FFFFFFu);
        p->set_alpha(c.alpha);
        EXPECT_EQ(alpha_byte(*p), c.set) << c.alpha;
    }
}

TEST_F(puppets, OnlyFloatingRacesBob) {
    auto still = puppet(9, 1.0, {100.25f, 200.75f});
    auto floating = puppet(12, 1.0, {100.25f, 200.75f});
    ASSERT_TRUE(still && floating);
    // Ten steps make one second, at which the bob is cos(2) x 5, about -2.08, so y goes from
    // 200.75 to about 198.67. The comparison has a tolerance because ten steps of 0.1 do not add
    // up to exactly 1.
    for (int i = 0; i < 10; ++i) step(0.1);
    EXPECT_EQ(still->sprite->x, 100.25f);
    EXPECT_EQ(still->sprite->y, 200.75f);
    EXPECT_EQ(floating->sprite->x, 100.25f);
    EXPECT_NEAR(floating->sprite->y, 200.75f + std::cos(2.0) * 5.0, 1e-4);
    // Time that does not run moves nothing.
    step(0.1, false);
    EXPECT_NEAR(floating->sprite->y, 200.75f + std::cos(2.0) * 5.0, 1e-4);
}

TEST_F(puppets, SpriteShapesOfPops) {
    auto shape = POP_ANY::make_sprite_shape(core.get(), find_actorinf(static_cast<gameid::RACE_ID>(9)));
    ASSERT_TRUE(shape->sprite);
    EXPECT_EQ(shape->sprite->animation_name, "STAND_1");
    EXPECT_EQ(shape->base_scale, 1.0f);  // display scale 1 x figure scale 2 x 0.5
    EXPECT_EQ(static_cast<const draw::node_t&>(*shape).priority(), 0x7fff8006);
    EXPECT_TRUE(drawn(shape.get()));
    shape->set_scale(0.5f);
    EXPECT_EQ(shape->sprite->scale_x, 0.5f);
    // Opacity rounds as set_alpha does: truncation would leave 254 here.
    shape->set_opacity(0.999);
    EXPECT_EQ(shape->sprite->colour >> 24, 255u);
    shape->set_opacity(-3.0);
    EXPECT_EQ(shape->sprite->colour >> 24, 0u);

    // The unit portrait pops sprite figures only, with the high curve.
    const size_t before = core->keep_alive().size();
    // The callback does its work when the driver runs it, so a step is needed before the store is
    // counted.
    ui->main_driver()->push(ui->make_unit_portrait_callback(static_cast<gameid::RACE_ID>(10), {2, 2}));
    step();
    EXPECT_EQ(core->keep_alive().size(), before);
    ui->main_driver()->push(ui->make_unit_portrait_callback(static_cast<gameid::RACE_ID>(9), {2, 2}));
    step();
    ASSERT_EQ(core->keep_alive().size(), before + 1);
    auto pop = std::dynamic_pointer_cast<POP_ANY::pop_any_t>(core->keep_alive().entries.back());
    EXPECT_EQ(pop->curve, &POP_ANY::high_curve);

    // A figure that does not load pops invisibly and still ends.
    auto hollow = POP_ANY::make_sprite_shape(core.get(), find_actorinf(static_cast<gameid::RACE_ID>(14)));
    EXPECT_FALSE(hollow->sprite);
    EXPECT_FALSE(drawn(hollow.get()));
    // The weak pointer leaves the core as the owner of the pop. The pop must still be there after
    // 2.0 s and gone after 2.5 s, which shows that its end does not depend on having a sprite.
    std::weak_ptr<POP_ANY::pop_any_t> runs = POP_ANY::make_pop_any(core.get(), {2, 2}, hollow);
    for (int i = 0; i < 4; ++i) step(0.5);
    EXPECT_FALSE(runs.expired());
    step(0.5);
    EXPECT_TRUE(runs.expired());
}

}  // namespace display_puppet_test
