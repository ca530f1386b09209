// Pop-ups over cells: the curves' rise, scale and fade at their known
// times, the item pop's record lookup, styles and follow-up, a cell without
// coordinates, and the exclamation's squash and fade.
#include "hud_fixture.h"

#include "data/unit_table.h"
#include "engine/view_snapshot.h"
#include "interface/effects/pop_any.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pop_any_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Must match the id of the one row written to the unit table in the fixture's constructor.
constexpr int32_t kItem = 0x2000005;
// The item's image number 5 with one further bit set, 0x200005. Item pictures are looked up under
// this id, so the image table needs a record for it.
constexpr int32_t kItemImage = 5 | 0x200000;

// A camera over a 10 x 8 floor on a 1280 x 720 viewport.
struct view_scope {
    // Initialised before the constructor body runs, so it holds the snapshot from before the
    // change.
    graphic::view_snapshot_t saved = graphic::shared_view_snapshot();
    view_scope() {
        graphic::view_snapshot_t& v = graphic::shared_view_snapshot();
        v.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        const D3DXVECTOR3 eye(0.0f, 40.0f, -40.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.785398f, 16.0f / 9.0f, 1.0f, 1000.0f);
        v.captured.view = view;
        v.captured.projection = projection;
    }
    ~view_scope() { graphic::shared_view_snapshot() = saved; }
};

// Records what a pop does to its shape.
struct recording_shape final : POP_ANY::shape_t {
    void set_position(float x, float y) override { position = {x, y}; }
    // Appends instead of overwriting, so a test can tell how often the scale was set as well as to
    // what.
    void set_scale(float s) override { scales.push_back(s); }
    void set_opacity(double a) override { opacity = a; }
    D3DXVECTOR2 position{0.0f, 0.0f};
    std::vector<float> scales;
    // Lies outside the range of an opacity, so a shape whose opacity was never set stands out.
    double opacity = -1.0;
};

// Fixture with a camera, a floor of 10 x 8 cells, one item and the pictures the pops use. As a
// member, the camera is in place before the constructor body and is taken down after the
// destructor body, so the pops are cleared while it is still installed.
struct pops : hud_fixture {
    view_scope camera;
    // Read before the constructor body sets its own floor size; the destructor puts both back.
    uint32_t old_width = stratum::floor_width, old_height = stratum::floor_height;

    pops() {
        stratum::set_floor_size(10, 8);
        std::vector<uint8_t> bytes;
        std::string error;
        // The item's image number (its second word) is 5.
        const std::string units =
            "id:i32 word:i32 group:i32 type:i32 size:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
            "growth:i32 hp:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u16 :pad[1]\n"
            "0x2000005 5 0 10 1 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(kdl::fld_text_to_file(units, bytes, error)) << error;
        data.write("btUnit", bytes);
        info::unit_table().request_reload();
        // Image records whose width tells their id (hud_fixture.h).
        std::vector<uint8_t> records;
        std::vector<int32_t> ids = {1011, 1013, 1014, kItemImage};
        // The sixteen pictures that a pop callback can choose from, next to the fixed ones above.
        for (int32_t id = 1015; id <= 1030; ++id) ids.push_back(id);
        for (int32_t id : ids) {
            uint8_t record[64] = {};
            // Image 1013 gets the width 13, image 1030 gets 30. The item's id gives 2096157, which
            // a float still holds exactly, so it stays distinguishable too.
            const float right = static_cast<float>(id - 1000);
            std::memcpy(record, &id, 4);
            std::memcpy(record + 24, &right, 4);
            std::memcpy(record + 28, &right, 4);
            std::memcpy(record + 32, "probe", 5);
            records.insert(records.end(), record, record + 64);
        }
        data.write("btImage", kdl::make_fld1(records, 64));
        widget::reload_image_tables();
    }
    ~pops() override {
        // Live pops go first, before the tables and the floor they were made from change.
        suicider::clear(core->keep_alive());
        info::unit_table().request_reload();
        stratum::set_floor_size(old_width, old_height);
    }
    // Ends every pop-up now, as if its time were over.
    void end_pops() {
        // A copy, because ending a pop may change the list being walked. The copy also keeps the
        // pops alive through the loop; they are released when this function returns, so a test may
        // check for expiry straight after the call.
        const auto entries = core->keep_alive().entries;
        for (const auto& entry : entries)
            if (auto* pop = dynamic_cast<POP_ANY::pop_any_t*>(entry.get())) suicider::suicide(*pop);
    }
    // Returns the last kept object, or null if the list is empty or that object has another type.
    // Call it right after making a pop, before something else is added.
    template <class T> std::shared_ptr<T> newest() {
        auto& entries = core->keep_alive().entries;
        return entries.empty() ? nullptr : std::dynamic_pointer_cast<T>(entries.back());
    }
    // Steps in small slices and keeps the caller's clock in line, so several calls continue one
    // timeline. The 1e-9 absorbs rounding: without it the last step could be lost when t is a
    // multiple of dt. From 0 to 2.15 it takes 43 steps.
    void advance_to(double& clock, double t, double dt = 0.05) {
        while (clock + dt <= t + 1e-9) {
            step(dt);
            clock += dt;
        }
    }
};

TEST_F(pops, StandardCurveRisesGrowsHoldsAndEnds) {
    const D3DXVECTOR2 floor = cell_hud_point({5, 4});
    auto pop = POP_ANY::make_pop_any(core.get(), {5, 4}, 1013);
    auto shape = std::dynamic_pointer_cast<POP_ANY::image_shape_t>(pop->shape);
    ASSERT_TRUE(shape);
    const widget::image_box_t& box = *shape->box;
    EXPECT_EQ(box.priority(), 0x7fff8006);
    EXPECT_EQ(box.alpha, 0.0);
    EXPECT_FLOAT_EQ(box.scale.x, 0.7578582832551990f);  // 0.25^0.2
    // Screen y grows downwards, so the picture starts 75 above the cell's point and rises to 150
    // above it.
    EXPECT_FLOAT_EQ(box.position.y, floor.y - 75.0f);
    EXPECT_FLOAT_EQ(box.position.x, floor.x);

    step(0.3);
    step(0.3);  // t = 0.6: grown, faded in
    EXPECT_EQ(box.scale.x, 1.0f);
    EXPECT_EQ(box.alpha, 1.0);
    step(0.8);  // t = 1.4: risen
    EXPECT_FLOAT_EQ(box.position.y, floor.y - 150.0f);
    step(0.935);  // t = 2.335: half way out
    // The fade ends at 2.5 s, 0.165 s after this moment, so the half-way value fits a fade of 0.33
    // s in all.
    EXPECT_NEAR(box.alpha, 0.5, 1e-9);

    // Once the test's own references are dropped, only the running pop-up keeps itself and its box
    // alive, which lets the weak pointers show the end. `box` must not be used after that.
    std::weak_ptr<POP_ANY::pop_any_t> alive = pop;
    std::weak_ptr<widget::image_box_t> drawn = shape->box;
    pop.reset();
    shape.reset();
    step(0.155);  // t = 2.49
    EXPECT_FALSE(alive.expired());
    step(0.02);  // t = 2.51
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(drawn.expired());
}

TEST_F(pops, ShortCurveIsOpaqueAtOnceWithOneConstantScale) {
    auto shape = std::make_shared<recording_shape>();
    auto pop = POP_ANY::make_pop_any(core.get(), {5, 4}, POP_ANY::short_curve, nullptr, shape);
    // The scale is set once, when the pop is made; the count at the end shows that no later step
    // sets it again.
    EXPECT_EQ(shape->scales, std::vector<float>{0.66f});
    EXPECT_EQ(shape->opacity, 1.0);
    step(0.2);
    EXPECT_EQ(shape->opacity, 1.0);
    step(0.365);  // t = 0.565: between the hold end (0.37) and the end (0.7)
    // (0.565 - 0.37) / 0.33 is about 0.59, which leaves an opacity of about 0.41.
    EXPECT_NEAR(shape->opacity, 1.0 - (0.565 - 0.37) / 0.33, 1e-9);
    EXPECT_EQ(shape->scales.size(), 1u);
}

TEST_F(pops, ItemPopStylesPickTheirCurves) {
    // Styles 0 to 4 have fixed curves; the tested values outside that range, 9 and -1, fall back
    // to the quick curve of style 1.
    const struct {
        int32_t style;
        const POP_ANY::pop_curve_t* curve;
    } cases[] = {{0, &POP_ANY::standard_curve}, {1, &POP_ANY::quick_curve},     {2, &POP_ANY::short_curve},
                 {3, &POP_ANY::high_curve},     {4, &POP_ANY::low_start_curve}, {9, &POP_ANY::quick_curve},
                 {-1, &POP_ANY::quick_curve}};
    for (const auto& c : cases) {
        cockpit().pop_item(kItem, {5, 4}, c.style, 0);
        auto pop = newest<POP_ANY::pop_any_t>();
        ASSERT_TRUE(pop) << c.style;
        EXPECT_EQ(pop->curve, c.curve) << c.style;
        auto shape = std::dynamic_pointer_cast<POP_ANY::image_shape_t>(pop->shape);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->box->priority(), 0x7fff8006);
    }
    // Style 9 ends with the quick curve, at 1.25 s.
    end_pops();
    cockpit().pop_item(kItem, {5, 4}, 9, 0);
    std::weak_ptr<POP_ANY::pop_any_t> pop = newest<POP_ANY::pop_any_t>();
    // Four steps reach 1.2 s, just before the end.
    for (int i = 0; i < 4; ++i) step(0.3);
    EXPECT_FALSE(pop.expired());
    step(0.05);
    EXPECT_TRUE(pop.expired());
}

TEST_F(pops, AnItemWithoutARecordPopsNothing) {
    const size_t before = core->keep_alive().size();
    // The id has no row in the unit table. Not even the follow-up value 7 makes an object.
    cockpit().pop_item(0x2000999, {5, 4}, 0, 7);
    EXPECT_EQ(core->keep_alive().size(), before);
    cockpit().pop_item(kItem, {5, 4}, 0, 0);
    EXPECT_EQ(core->keep_alive().size(), before + 1);
}

TEST_F(pops, TheFollowUpFiresOnceBeforeTheEndAndNeverAfterAnEarlyEnd) {
    cockpit().pop_item(kItem, {5, 4}, 0, 7);
    auto pop = newest<POP_ANY::pop_any_t>();
    ASSERT_TRUE(pop && pop->follow_up);
    EXPECT_EQ(pop->follow_up->effect, 82);
    EXPECT_EQ(pop->follow_up->value, 7);
    // The rectangle's far edges are exclusive, so this covers the single cell (5, 4).
    EXPECT_EQ(pop->follow_up->cells, (h_rect_t<int>{5, 4, 6, 5}));
    double clock = 0.0;
    advance_to(clock, 2.15);
    EXPECT_TRUE(pop->follow_up);
    advance_to(clock, 2.2);
    // Firing empties the follow-up, so it cannot fire a second time in the 0.3 s the pop still has
    // to run.
    EXPECT_FALSE(pop->follow_up);

    // Without a follow-up value there is none; a pop cleared early takes its
    // follow-up with it.
    cockpit().pop_item(kItem, {5, 4}, 0, 0);
    EXPECT_FALSE(newest<POP_ANY::pop_any_t>()->follow_up);
    end_pops();
    cockpit().pop_item(kItem, {5, 4}, 0, 7);
    std::weak_ptr<POP_ANY::pop_any_t> early = newest<POP_ANY::pop_any_t>();
    // At 1 s the follow-up is still waiting, so ending the pop here is an early end.
    step(1.0);
    end_pops();
    EXPECT_TRUE(early.expired());
}

TEST_F(pops, ACellWithoutCoordinatesIsNeverDrawnButRunsItsCurve) {
    // The smallest 32-bit integer stands for a missing coordinate.
    constexpr int32_t none = static_cast<int32_t>(0x80000000u);
    auto pop = POP_ANY::make_pop_any(core.get(), {none, none}, 1013);
    auto shape = std::dynamic_pointer_cast<POP_ANY::image_shape_t>(pop->shape);
    std::weak_ptr<POP_ANY::pop_any_t> alive = pop;
    // `shape` stays referenced, so its box can be examined while the pop is left to its own
    // lifetime.
    pop.reset();
    for (int i = 0; i < 4; ++i) {
        step(0.5);
        // A pop over a real cell is fully opaque at 0.6 s, so a box that stays at 0 shows the
        // missing cell at work and not an early moment of the curve.
        EXPECT_EQ(shape->box->alpha, 0.0);
        EXPECT_FALSE(std::isnan(shape->box->position.x));
        EXPECT_FALSE(std::isnan(shape->box->position.y));
    }
    // 2 s have passed; the next half second reaches the same end at 2.5 s as for a drawn pop.
    EXPECT_FALSE(alive.expired());
    step(0.5);
    EXPECT_TRUE(alive.expired());
}

TEST_F(pops, TheExclamationStretchesSquashesAndFades) {
    // The height grows from 0.05 to 1 within 0.15 s, so at 0.05 s it is 0.05 + 0.95 / 3 = 0.3667.
    // It then dips to 0.95 at 0.25 s and is back at 1 by 0.35 s. The opacity rises over the first
    // 0.1 s and falls over the last.
    const struct {
        double t;
        float squash;
        double opacity;
    } cases[] = {{0.0, 0.05f, 0.0},   {0.05, 0.36666667f, 0.5}, {0.15, 1.0f, 1.0},  {0.25, 0.95f, 1.0},
                 {0.3, 0.975f, 1.0},  {0.35, 1.0f, 1.0},        {0.9, 1.0f, 1.0},   {0.95, 1.0f, 0.5},
                 {1.0, 1.0f, 0.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(pop_exclamation_t::squash(c.t), c.squash, 1e-6) << c.t;
        EXPECT_NEAR(pop_exclamation_t::opacity(c.t), c.opacity, 1e-9) << c.t;
    }

    const D3DXVECTOR2 floor = cell_hud_point({5, 4});
    cockpit().pop_exclamation({5, 4});
    auto pop = newest<pop_exclamation_t>();
    ASSERT_TRUE(pop);
    widget::image_box_t& box = *pop->box;
    EXPECT_EQ(box.priority(), 0x7fff8005);
    EXPECT_FLOAT_EQ(box.position.y, floor.y - 100.0f);
    // The squash multiplies a base scale of 0.25 and acts on the height alone; the width stays at
    // 0.25.
    EXPECT_FLOAT_EQ(box.scale.y, 0.25f * 0.05f);
    step(0.15);
    EXPECT_FLOAT_EQ(box.scale.y, 0.25f);
    step(0.1);
    EXPECT_FLOAT_EQ(box.scale.y, 0.25f * 0.95f);
    EXPECT_EQ(box.scale.x, 0.25f);
    std::weak_ptr<pop_exclamation_t> alive = pop;
    pop.reset();
    // 0.15 + 0.1 + 0.74 = 0.99 s, one step short of the end at 1 s.
    step(0.74);
    EXPECT_FALSE(alive.expired());
    step(0.01);
    EXPECT_TRUE(alive.expired());
}

TEST_F(pops, FacadeCallbacksPopTheirPictures) {
    // Bits 20 to 23 of the value are added to 1015: 0xF gives 1015 + 15 = 1030. Bit 24 is ignored,
    // so the last two cases show the same picture.
    const struct {
        uint32_t value;
        int32_t image;
    } cases[] = {{0, 1015}, {0x00100000, 1016}, {0x00F00000, 1030}, {0x01F00000, 1030}};
    for (const auto& c : cases) {
        run(ui->make_pop_callback(c.value, {5, 4}));
        step();
        auto pop = newest<POP_ANY::pop_any_t>();
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->curve, &POP_ANY::standard_curve);
        EXPECT_EQ(image_of(*std::dynamic_pointer_cast<POP_ANY::image_shape_t>(pop->shape)->box), c.image);
    }
    run(ui->make_pop_image_callback({5, 4}));
    step();
    EXPECT_EQ(image_of(*std::dynamic_pointer_cast<POP_ANY::image_shape_t>(newest<POP_ANY::pop_any_t>()->shape)->box),
              1014);
    run(ui->make_item_pop_callback(kItem, {5, 4}, 2, 0));
    step();
    auto item = newest<POP_ANY::pop_any_t>();
    EXPECT_EQ(item->curve, &POP_ANY::short_curve);
    EXPECT_EQ(image_of(*std::dynamic_pointer_cast<POP_ANY::image_shape_t>(item->shape)->box), kItemImage);
    run(ui->make_pop_exclamation_callback({5, 4}));
    step();
    auto exclamation = newest<pop_exclamation_t>();
    ASSERT_TRUE(exclamation);
    EXPECT_EQ(image_of(*exclamation->box), 1011);
}

}  // namespace pop_any_test
