/*
 * Drives a core with a 3D layer against a fake scene and a recording Direct3D 9 backend, and
 * checks what each step leaves behind. A typical test builds a core through the fixture, may call
 * load_field to give it a map and settings, and then runs step_camera, advance or draw. The fake
 * scene and the probe nodes append to one text log, so a single list shows how field, render
 * nodes, effects and draw layers interleave. Camera tests compare the view's current values with
 * their targets instead. The display aspect and the view snapshot outlive a core, so the fixture
 * puts them back around each test.
 */
#include "engine/has_3d.h"

#include "engine/core_services.h"
#include "engine/log.h"
#include "engine/view_snapshot.h"
#include "engine/xorshift.h"
#include "engine/core_test_support.h"
#include "platform/testing.h"
#include "support/fake_scene_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace dunvel::core_testing {
namespace {

using layer_t = core::has_3d_t::implement_t;

// A core that shows a 3D scene, as the battle core is made.
class core_3d : public core::has_3d_t, public core::core_t {
public:
    // The base list puts has_3d_t first, so the 3D part is already built when core_t receives
    // this. Restoring in the constructor means a test gets a core whose layer is registered.
    explicit core_3d(const std::shared_ptr<core_3d>& self) : core::has_3d_t(), core::core_t(self, this, nullptr) {
        core::core_t::restore();
    }
    using core::core_t::draw;
    using core::core_t::restore;
};

// Writes "render <pass>" to the log in every pass, and "prepare" once a frame.
class pass_probe_t : public render::node_t {
public:
    // The log is borrowed, not owned: it belongs to the fixture's fake scene, which must outlive
    // the probe.
    explicit pass_probe_t(std::vector<std::string>* log) : log(log) {}
    void prepare(const render::prepare_info_t& info) override {
        log->push_back("prepare");
        // Kept so that a test can check that the preparation walk hands out the shared view
        // snapshot itself and not a copy.
        view = info.view;
    }
    void render(const render::pass_info_t& pass) override {
        log->push_back("render " + std::to_string(pass.pass));
        frames.push_back(pass.frame);
    }
    std::vector<std::string>* log;
    const graphic::view_snapshot_t* view = nullptr;
    std::vector<int> frames;
};

// A draw node of one half of the core's tree.
class layer_probe_t : public draw::node_t {
public:
    layer_probe_t(int priority, std::vector<std::string>* log) : draw::node_t(priority, 0.0f), log(log) {}
    // The sign of the priority decides the half: -1 logs as back, 0 already counts as front.
    void draw(const draw::draw_context&) override { log->push_back(priority() < 0 ? "layer back" : "layer front"); }
    std::vector<std::string>* log;
};

// Fixture for a core with a 3D layer. It pins the display aspect to 16:9, because load_field
// derives the field of view from it, and starts from a reset view snapshot, so no result depends
// on the test that ran before.
class Has3d : public core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        graphic::reset_view_snapshot();
        // The setter returns the value it replaces, which TearDown puts back.
        previous_aspect = core_services::set_display_aspect(16.0 / 9.0);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, with the base fixture last.
        core_services::set_display_aspect(previous_aspect);
        graphic::reset_view_snapshot();
        core_fixture::TearDown();
    }

    std::shared_ptr<core_3d> make_3d() { return make_core<core_3d>(); }

    // A probe in the render container and one draw node in each half.
    void add_probes(core_3d& core) {
        // The handles stay in the fixture, so the probes remain alive after this function returns.
        // A second call, as in tests that loop over cores, replaces them.
        probe = std::make_shared<pass_probe_t>(&scene.log);
        core.renders->push(probe);
        back = core.draw_nodes().push(std::make_shared<layer_probe_t>(-1, &scene.log));
        front = core.draw_nodes().push(std::make_shared<layer_probe_t>(0, &scene.log));
    }

    // The log of one frame, from the first pass on.
    std::vector<std::string> frame_passes(core_3d& core) {
        // Cleared here and not after the draw, so that a caller can still read the whole frame
        // from scene.log, including the lines that the result leaves out.
        scene.log.clear();
        CProcess body("Battle");
        core.draw(&body);
        std::vector<std::string> passes;
        bool started = false;
        for (const std::string& line : scene.log) {
            // Once set, the flag stays set. A frame with a field starts at "render field" and one
            // without at "render 0"; the preparation and view refresh lines before that are
            // dropped.
            started |= line.starts_with("render field") || line == "render 0" || line == "render 1";
            if (started) passes.push_back(line);
        }
        return passes;
    }

    // Declared before the probes, so it is destroyed after them and their log pointer stays valid.
    testing::fake_scene_services scene;
    double previous_aspect = 16.0 / 9.0;
    std::shared_ptr<pass_probe_t> probe;
    std::shared_ptr<layer_probe_t> back, front;
};

// ---- camera ----

TEST_F(Has3d, CameraApproachSnapsOrClosesATwelfthAtEleven) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    current.camera = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    graphic::raw_camera_t& target = layer.camera_target();
    target = {12.0f, 12.0f, 12.0f, 1.2f, 0.6f, 120.0f};
    // A speed s above 1 keeps s parts of the old value and adds one part of the target: with 11, 0
    // goes to (0 * 11 + 12) / 12 = 1. Speeds of 1 and 0.5 jump straight to the target. The six
    // speeds follow the order of the camera's fields, so yaw becomes 1.2 / 12 = 0.1 and distance
    // 120 / 12 = 10.
    current.cameraSpeed = {11.0f, 1.0f, 0.5f, 11.0f, 1.0f, 11.0f};
    layer.step_camera(1.0 / 60);
    EXPECT_FLOAT_EQ(current.camera.targetX, 1.0f);
    EXPECT_EQ(current.camera.targetY, 12.0f);
    EXPECT_EQ(current.camera.targetZ, 12.0f);
    EXPECT_FLOAT_EQ(current.camera.yaw, 0.1f);
    EXPECT_EQ(current.camera.pitch, 0.6f);
    EXPECT_FLOAT_EQ(current.camera.distance, 10.0f);
    // The target is the layer's own copy: the process-wide default is untouched.
    EXPECT_NE(core->view->camera_target, graphic::default_camera());
    // Loads and glides write the target, so sharing the default between cores would let one core
    // move the camera of another.
    EXPECT_EQ(graphic::default_camera()->at_x, 0.0f);

    // The perspective approaches its target the same way, and reaches the device.
    current.perspectiveSpeed = {1.0f, 1.0f, 1.0f, 1.0f};
    // With speeds of 1 the first step lands on the target, so the far plane of 400 can be read
    // back from the device exactly, while the default keeps 2000.
    layer.perspective_target() = {0.5f, 2.0f, 3.0f, 400.0f};
    layer.step_camera(1.0 / 60);
    EXPECT_EQ(graphic_services::d3d().perspective[3], 400.0f);
    EXPECT_EQ(graphic::default_perspective()->far, 2000.0f);
}

// A glide must end by itself when the eye arrives, and the camera must then hold the requested
// angles and distance, within the rounding of the trip through eye coordinates.
TEST_F(Has3d, GlideWithSpeedsOfOneEndsInOneStep) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    layer.camera_target() = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 100.0f};
    // A first step puts the current camera on its target, which gives the glide a known place to
    // start from.
    layer.step_camera(1.0 / 60);

    const float angles[3] = {1.0f, 0.25f, 50.0f};
    // The middle speed of 0 behaves like 1: pitch goes from 0.5 to 0.25 in the same single step.
    const float speeds[3] = {1.0f, 0.0f, 1.0f};
    layer.start_glide(angles, speeds);
    ASSERT_TRUE(core->view->glide);
    layer.step_camera(1.0 / 60);
    EXPECT_FALSE(core->view->glide);
    EXPECT_NEAR(current.camera.yaw, 1.0f, 1e-5f);
    EXPECT_NEAR(current.camera.pitch, 0.25f, 1e-5f);
    EXPECT_NEAR(current.camera.distance, 50.0f, 1e-4f);
    // The target has taken the end of the glide too, so later steps do not pull the camera back to
    // the old distance of 100.
    EXPECT_EQ(core->view->camera_target->distance, 50.0f);
}

// A glide interpolates the position of the eye and works out the angles from it, where an ordinary
// approach moves each camera value separately.
TEST_F(Has3d, GlideMovesTheEyeInAStraightLine) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    layer.camera_target() = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 120.0f};  // eye (0, 0, -120)
    layer.step_camera(1.0 / 60);

    const float angles[3] = {0.0f, 0.0f, 0.0f};  // glide into the point looked at
    const float speeds[3] = {11.0f, 11.0f, 11.0f};
    layer.start_glide(angles, speeds);
    layer.step_camera(1.0 / 60);
    ASSERT_TRUE(core->view->glide);
    // The eye goes from z = -120 towards 0 by 120 / 12 = 10, so it stands at -110 and the distance
    // to the point looked at is 110.
    EXPECT_NEAR(current.camera.distance, 110.0f, 1e-3f);  // a twelfth of the way
    EXPECT_NEAR(current.camera.yaw, 0.0f, 1e-6f);

    // Writing the target finishes the glide at its end.
    layer.camera_target();
    // Merely asking for the writable target ends the glide, since the caller may change it and a
    // running glide would then work against the new values.
    EXPECT_FALSE(core->view->glide);
    // At distance 0 the elevation is straight up.
    EXPECT_EQ(current.camera.distance, 0.0f);
    EXPECT_EQ(current.camera.pitch, 1.5707964f);
}

TEST_F(Has3d, ShakesDecayRemoveAndNeverTouchTheSharedRandomState) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    // With a duration of 0 there is no time left to decay over, so the entry has to go without
    // adding to the amplitude.
    layer.add_shake(5.0f, 0.0);
    layer.step_camera(1.0 / 60);
    EXPECT_TRUE(core->view->shakes.empty()) << "a shake of no duration goes at once";
    EXPECT_EQ(current.shakeAmplitude, 0.0f);

    layer.add_shake(2.0f, 1.0);
    layer.add_shake(3.0f, 1.0);
    // A NaN in either argument is refused when added. Inside the list it would spread into the
    // amplitude and the look-at point, and comparisons against it would not end the shake.
    layer.add_shake(std::nanf(""), 1.0);
    layer.add_shake(1.0f, std::nan(""));
    EXPECT_EQ(core->view->shakes.size(), 2u) << "shakes that are not numbers are not added";
    // A copy of the process-wide generator. Shaking is only a visual effect, so it must not
    // advance the sequence that other users of the generator draw from.
    const xor128_engine before = xor128_global();
    layer.step_camera(0.25);
    // Each shake fades in a straight line over its duration: after 0.25 of 1.0 the two are at 2 *
    // 0.75 = 1.5 and 3 * 0.75 = 2.25. The sum would be 3.75.
    EXPECT_EQ(current.shakeAmplitude, 2.25f) << "the larger, not the sum";
    EXPECT_EQ(xor128_global(), before);
    const D3DApplication& app = graphic_services::d3d();
    const graphic::raw_camera_t& target = *core->view->camera_target;
    // The offsets are random, so one axis alone could happen to be zero. It is enough that some
    // axis differs from the target.
    EXPECT_TRUE(app.at.x != target.at_x || app.at.y != target.at_y || app.at.z != target.at_z)
        << "the look-at point shakes";
    // The amplitude bounds the offset on the axis.
    EXPECT_LE(std::fabs(app.at.x - target.at_x), 2.25f);

    // Only 0.75 of each duration is left, so a step of 1.0 runs past the end. The shakes must be
    // removed then and not continue with a negative strength.
    layer.step_camera(1.0);
    EXPECT_TRUE(core->view->shakes.empty());
    EXPECT_EQ(current.shakeAmplitude, 0.0f);
}

TEST_F(Has3d, LightSlots) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    // The search gives the lowest index that is not enabled, or -1 when all slots are in use.
    EXPECT_EQ(layer.first_free_light(), 0);
    current.lightEnabled[0] = current.lightEnabled[1] = 1;
    EXPECT_EQ(layer.first_free_light(), 2);
    for (int32_t& enabled : current.lightEnabled) enabled = 1;
    EXPECT_EQ(layer.first_free_light(), -1);

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Range = 42.0f;
    EXPECT_TRUE(layer.set_light(7, light));
    EXPECT_EQ(current.lights[7].Range, 42.0f);
    // Indices 0 to 7 are valid. A refused index must leave every slot as it was, which the byte
    // comparison of the whole array below shows.
    const FieldViewSettings before = current;
    for (int index : {8, -1, 1000, -1000}) {
        EXPECT_FALSE(layer.set_light(index, light)) << index;
    }
    EXPECT_EQ(std::memcmp(before.lights, current.lights, sizeof current.lights), 0);
}

TEST_F(Has3d, DebugLines) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    FieldViewSettings& current = core->view->current;
    current.camera = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f};
    // The line prints the angle in degrees: 0.5 * 180 / pi = 28.647890. The eye in the camera line
    // lies 10 behind the point looked at, so its z is 3 - 10 = -7.
    current.perspective = {0.5f, 1.5f, 1.0f, 2000.0f};
    EXPECT_STREQ(layer.debug_line(0),
                 "At(1.000000,2.000000,3.000000)  Axis:0.000000 Angle:0.000000 Dis:10.000000  "
                 "Orth(1.000000,2.000000,-7.000000)");
    EXPECT_STREQ(layer.debug_line(1), "Fov:28.647890 Aspect:1.500000 Near:1.000000 Far:2000.000000");
    // A null line marks an index outside the two lines that the layer supplies.
    EXPECT_EQ(layer.debug_line(2), nullptr);
    EXPECT_EQ(layer.debug_line(-1), nullptr);
}

// ---- registration ----

TEST_F(Has3d, RestoreRegistersTheLayerOnce) {
    // The constructor has already restored the core once, so with the two calls below registration
    // is attempted three times.
    auto core = make_3d();
    core->restore();
    core->restore();
    EXPECT_EQ(core->implement->owner, core.get());
    size_t advancers = 0, inputters = 0;
    // The containers hold weak entries, so each is locked and compared by address. Adding the
    // comparison counts the entries that are this layer; a second one would advance the scene
    // twice in a step.
    for (const auto& entry : core->advancers().entries) advancers += entry.lock().get() == core->implement.get();
    for (const auto& entry : core->inputters().entries) inputters += entry.lock().get() == core->implement.get();
    EXPECT_EQ(advancers, 1u);
    EXPECT_EQ(inputters, 1u);
    // One below the largest int here and one above the smallest for input, so the layer sits next
    // to the extreme end of each order and still leaves one value beyond it.
    EXPECT_EQ(core->implement->advancer::node_t::priority, 2147483646);
    EXPECT_EQ(core->implement->inputter::node_t::priority, -2147483647);
    size_t supplied = 0;
    // The list holds pointers to the supplier base, so the layer is converted to that base before
    // the addresses are compared.
    for (const auto& s : core->debug()->implement()->text_raw->suppliers)
        supplied += s.lock().get() == static_cast<debugdraw::supplier_t*>(core->implement.get());
    EXPECT_EQ(supplied, 1u);
}

// ---- advance ----

TEST_F(Has3d, UpdateMaskCases) {
    auto core = make_3d();
    layer_t& layer = *core->implement;
    // The loader only has to succeed. The load itself creates the map, and with it the model step
    // that the expected logs contain.
    static_cast<void>(layer.load_field([](auto&&...) { return true; }));
    auto& state = scene_services::effect_state();
    state.layer_flag = 7;
    // 7 and 5 are values that the forced cases do not use, so the log shows whether advance
    // replaced them and the checks afterwards whether it put them back.
    state.update_mask = 5;
    CProcess* script = nullptr;
    CProcess body("Battle");
    core->advance(&body, false, 1.0 / 60);  // the core's first step has no time

    struct Case {
        const char* what;
        bool hold, script_on_top;
        std::vector<std::string> expected;
    };
    // The first case has both a hold and a script on top, which shows that the hold wins: mask 2
    // and no model step. Where nothing applies, the effects run with the caller's own flag and
    // mask.
    const Case cases[] = {
        {"held: mask 2, models stand still", true, true,
         {"refresh view", "effect lights", "update flag 1 mask 2"}},
        {"script over the core: the full mask", false, true,
         {"models 0.016667", "refresh view", "effect lights", "update flag 1 mask 2147483647"}},
        {"otherwise: left alone", false, false,
         {"models 0.016667", "refresh view", "effect lights", "update flag 7 mask 5"}},
    };
    for (const Case& c : cases) {
        auto hold = std::make_shared<int>(0);
        if (c.hold) layer.effect_hold = hold;
        // Created after the core's process, so it becomes the top one. It is deleted before the
        // next case, which would otherwise see a script as well.
        if (c.script_on_top) script = new CProcess("Script");
        scene.log.clear();
        core->advance(&body, false, 1.0 / 60);
        std::vector<std::string> seen;
        for (const std::string& line : scene.log) seen.push_back(line);
        EXPECT_EQ(seen, c.expected) << c.what;
        // Flag and mask are overridden for the effect update alone and are back when advance
        // returns.
        EXPECT_EQ(state.layer_flag, 7) << c.what;
        EXPECT_EQ(state.update_mask, 5u) << c.what;
        delete script;
        script = nullptr;
        // Drops the hold, so the next case starts with the effects free.
        layer.effect_hold.reset();
    }
}

TEST_F(Has3d, FrameFlagsAreClearedWhenTheFirstIsSet) {
    auto core = make_3d();
    auto& flags = scene_services::effect_state().frame_flags;
    CProcess body("Battle");
    // The first flag acts as a switch: while it is 0 a frame leaves the others alone, and once it
    // is 1 the frame clears the flags, itself included.
    flags[0] = 0;
    flags[1] = 1;
    core->draw(&body);
    EXPECT_EQ(flags[1], 1);
    flags[0] = 1;
    core->draw(&body);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    flags[0] = flags[1] = 1;
    // The layer's own advance does the same clearing, so the flags do not have to wait for a draw.
    core->implement->advance(advance_info{});
    EXPECT_EQ(flags[1], 0);
}

// ---- field ----

TEST_F(Has3d, LoadFieldWidensTheFieldOfViewOnNarrowDisplays) {
    struct Case {
        double aspect;
        float fov;
    };
    // Below 16:9 the angle is scaled by the missing width: 0.5 * (16/9) / (4/3) = 0.6666667. At
    // 16:9 and wider it stays as loaded.
    const Case cases[] = {{4.0 / 3.0, 0.6666667f}, {16.0 / 9.0, 0.5f}, {21.0 / 9.0, 0.5f}};
    for (const Case& c : cases) {
        core_services::set_display_aspect(c.aspect);
        auto core = make_3d();
        const bool loaded = core->implement->load_field([](core::has_3d_t::view_t& view, CFieldMap* map,
                                                           std::vector<CModel*>&) {
            // The loader writes into the loaded settings. load_field then copies them to the
            // current ones and to the targets, so both have to show the widened angle.
            view.loaded.perspective.fov = 0.5f;
            view.loaded.camera.distance = 33.0f;
            return map != nullptr;
        });
        EXPECT_TRUE(loaded);
        EXPECT_FLOAT_EQ(core->view->current.perspective.fov, c.fov) << c.aspect;
        // If the target kept 0.5, the next camera steps would take the widening back.
        EXPECT_FLOAT_EQ(core->view->perspective_target->fov, c.fov) << c.aspect;
        EXPECT_EQ(core->view->camera_target->distance, 33.0f);
    }
}

// An empty loader makes the load report false, but the rest still happens: the old models go, a
// map is made, the loaded settings become current and the layer registers itself for rendering.
TEST_F(Has3d, EmptyLoaderGivesFalseAndTheLaterStepsRun) {
    platform::testing::capture_debug_output(true);
    // Taking the output once empties the buffer, so the text searched later comes from this test.
    platform::testing::take_debug_output();
    auto core = make_3d();
    layer_t& layer = *core->implement;
    int destroyed = 0;
    // Given to the layer, which owns the reference from here on. The counter shows when the layer
    // lets go of it.
    auto* old_model = new testing::fake_model(&destroyed);
    old_model->part_user = &destroyed;
    layer.models = {old_model};
    core->view->loaded.camera.targetX = 4.0f;

    EXPECT_FALSE(layer.load_field(nullptr));
    EXPECT_EQ(destroyed, 1) << "the old models are released";
    EXPECT_TRUE(layer.models.empty());
    EXPECT_EQ(layer.field_map, scene.last_map);
    EXPECT_EQ(core->view->current.camera.targetX, 4.0f);
    EXPECT_EQ(core->view->camera_target->at_x, 4.0f);
    EXPECT_EQ(core::registered_layer(), &layer);
    EXPECT_NE(scene_services::render_callback(), nullptr);

    // A second load replaces the map; a failing animation is logged and the rest goes on.
    EXPECT_EQ(scene.last_map->count, 1);
    // The three models cover an animated one, one whose animation call fails, and one without
    // animation. They are handed over as raw pointers and the layer releases them.
    auto* animated = new testing::fake_model(&destroyed, "hero", true);
    auto* failing = new testing::fake_model(&destroyed, "", true);
    failing->animation_result = E_FAIL;
    auto* still = new testing::fake_model(&destroyed, "rock", false);
    EXPECT_TRUE(layer.load_field([&](auto&, CFieldMap*, std::vector<CModel*>& models) {
        models = {animated, nullptr, failing, still, nullptr};
        return true;
    }));
    EXPECT_EQ(scene.maps_destroyed, 1);
    // Null entries are removed and the order of the rest is kept, so later loops over the models
    // need no null check.
    EXPECT_EQ(layer.models, (std::vector<CModel*>{animated, failing, still}));
    EXPECT_EQ(animated->animation_sets, std::vector<UINT>{0});
    // The call was made and failed. The failing model still stays in the list, and the one after
    // it is still handled.
    EXPECT_EQ(failing->animation_sets, std::vector<UINT>{0});
    EXPECT_TRUE(still->animation_sets.empty());
    const std::u16string logged = platform::testing::take_debug_output();
    const std::string expected = std::string("D3DObject::SetAnimation: ") + GetErrorText(E_FAIL) + " \"(no name):(NULL)\"";
    EXPECT_NE(std::string(logged.begin(), logged.end()).find(expected), std::string::npos);
    platform::testing::capture_debug_output(false);

    // The layer's end releases the models and the map and unregisters it.
    core.reset();
    // One model from before the first load and three from the second. The map of the first load
    // went when the second one replaced it, and the current map goes here.
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(scene.maps_destroyed, 2);
    EXPECT_EQ(core::registered_layer(), nullptr);
    EXPECT_EQ(scene_services::render_callback(), nullptr);
}

TEST_F(Has3d, ShareModelTakesOverTheReference) {
    int destroyed = 0;
    CModel* model = new testing::fake_model(&destroyed);
    // share_model sets the caller's pointer to null, so the test keeps its own to look at the
    // count.
    auto* fake = static_cast<testing::fake_model*>(model);
    std::shared_ptr<CModel> handle = core::share_model(model);
    EXPECT_EQ(model, nullptr);
    // Still 1: the handle takes over the existing reference and adds none. The last copy to go
    // releases it, once.
    EXPECT_EQ(fake->count, 1);
    auto copy = handle;
    handle.reset();
    EXPECT_EQ(destroyed, 0);
    copy.reset();
    EXPECT_EQ(destroyed, 1);
    CModel* none = nullptr;
    EXPECT_FALSE(core::share_model(none));
}

// ---- frame render ----

TEST_F(Has3d, PassOrderWithoutAField) {
    auto core = make_3d();
    add_probes(*core);
    // Without a field the layer runs the passes itself in rising order, each group of effects
    // after the pass it belongs to.
    const std::vector<std::string> expected = {
        "render 0",      "render 1",      "effect pass 0", "layer back",    "render 2",
        "render 3",      "effect pass 6", "render 4",      "effect pass 2", "render 5",
        "effect pass 5", "render 6",      "render 7",      "layer front",   "effect pass 8"};
    EXPECT_EQ(frame_passes(*core), expected);
    // Before the passes: the preparation walk, then the effect view.
    const std::vector<std::string> start(scene.log.begin(), scene.log.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"prepare", "refresh view", "effect lights"}));
    EXPECT_EQ(probe->view, &graphic::shared_view_snapshot());
}

TEST_F(Has3d, PassOrderWithAField) {
    struct Case {
        int shadow_pass;
        std::vector<std::string> expected;
    };
    // Here the field's callbacks set the order, so pass 3 and its effects come after pass 5, not
    // right after pass 2 as in a frame without a field.
    const std::vector<std::string> tail = {"render 2",      "render 4", "effect pass 2", "render 5",    "effect pass 5",
                                           "render 3",      "effect pass 6", "render 6",  "render 7", "layer front",
                                           "effect pass 8"};
    const std::vector<std::string> at_pass = {"render 1", "effect pass 0", "layer back"};
    // Either callback, 1 or 5, can carry the shadow pass. Both are in the stages below, and the
    // expected list is the same for each, so the pass must run for the chosen one alone.
    Case cases[2] = {{1, {}}, {5, {}}};
    for (Case& c : cases) {
        c.expected = {"render field"};
        c.expected.insert(c.expected.end(), at_pass.begin(), at_pass.end());
        c.expected.insert(c.expected.end(), tail.begin(), tail.end());
    }
    for (const Case& c : cases) {
        auto core = make_3d();
        add_probes(*core);
        core->implement->shadow_pass = c.shadow_pass;
        ASSERT_TRUE(core->implement->load_field([](auto&&...) { return true; }));
        // Phase 1 calls and the other pass (1 or 5) do nothing; pass 0 is the field's own ground.
        scene.stages = {{0, 0}, {1, 1}, {1, 0}, {5, 1}, {5, 0}, {6, 1}, {6, 0}, {9, 0},
                        {13, 0}, {14, 0}, {15, 0}, {16, 0}, {2, 0}};
        EXPECT_EQ(frame_passes(*core), c.expected) << "shadow pass " << c.shadow_pass;
        // The field is drawn with the layer's own map and the live current settings, compared by
        // address, at the size of the back buffer.
        EXPECT_EQ(scene.rendered_map, core->implement->field_map);
        EXPECT_EQ(scene.rendered_settings, &core->view->current);
        EXPECT_EQ(scene.rendered_size.width, 1280u);
        EXPECT_EQ(scene.rendered_size.height, 720u);
    }
}

TEST_F(Has3d, FieldPassRunsWithTheEffectLayerFlag) {
    auto core = make_3d();
    ASSERT_TRUE(core->implement->load_field([](auto&&...) { return true; }));
    // Records the effect flag as seen from inside a pass, the only place where the temporary value
    // shows.
    struct flag_probe_t : render::node_t {
        void render(const render::pass_info_t&) override { flags.push_back(scene_services::effect_state().layer_flag); }
        std::vector<int> flags;
    };
    auto flag_probe = core->renders->push(std::make_shared<flag_probe_t>());
    scene.stages = {{1, 0}};
    // 3 differs from the 1 set for the pass, so both the change and the return to the old value
    // are visible.
    scene_services::effect_state().layer_flag = 3;
    CProcess body("Battle");
    core->draw(&body);
    EXPECT_EQ(flag_probe->flags, std::vector<int>{1});
    EXPECT_EQ(scene_services::effect_state().layer_flag, 3);
}

// Everything a frame changes goes back, except what the camera and the
// lights set up: the transforms, the viewport and lights.
TEST_F(Has3d, DeviceStateIsTheSameBeforeAndAfterAFrame) {
    for (const bool field : {false, true}) {
        auto core = make_3d();
        add_probes(*core);
        // Fog, two lights, specular and ambient are all set, so a state that the frame forgets to
        // put back shows up in the comparison.
        FieldViewSettings& loaded = core->view->loaded;
        loaded.fogEnable = 1;
        loaded.fogStart = 10.0f;
        loaded.fogEnd = 100.0f;
        loaded.lightEnabled[0] = loaded.lightEnabled[3] = 1;
        loaded.specularEnable = 1;
        loaded.ambientColor = 0xFF404040u;
        // Without a map the load leaves the core with no field, so the same frame is also checked
        // on the layer's own pass order.
        scene.make_maps = field;
        static_cast<void>(core->implement->load_field([](auto&&...) { return true; }));
        scene.stages = {{1, 0}, {6, 0}, {9, 0}, {13, 0}, {14, 0}, {15, 0}};
        auto shadow = std::make_shared<core::ROUND_SHADOW::shadow_t>();
        shadow->vertices.resize(3);
        shadow->indices = {0, 1, 2};
        core->shadows->push_back(shadow);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Chosen to differ from what the shadow pass uses, which is source alpha and no depth
        // writes. A state left behind then shows as a difference.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        device->SetRenderState(D3DRS_FOGENABLE, 0);

        auto before = dump();
        CProcess body("Battle");
        core->draw(&body);
        const auto after = dump();
        // Copying the three excepted parts over from the later dump takes them out of the
        // comparison.
        before.transform = after.transform;
        before.viewport = after.viewport;
        before.lights = after.lights;
        EXPECT_EQ(before, after) << (field ? "field: " : "no field: ")
                                 << platform::d3d9::describe_difference(before, after);
        // The generation starts at -1 and each draw call with content adds one: 0 after the
        // field's single shadow pass, still -1 where no field ran.
        EXPECT_EQ(shadow->generation, field ? 0 : -1) << "shadows are drawn in the field's pass";
    }
}

TEST_F(Has3d, ShadowPassDrawsEachLiveShadowOnceAFrame) {
    auto core = make_3d();
    ASSERT_TRUE(core->implement->load_field([](auto&&...) { return true; }));
    scene.stages = {{1, 0}, {1, 0}};  // the shadow pass twice in one frame
    auto shadow = std::make_shared<core::ROUND_SHADOW::shadow_t>();
    auto gone = std::make_shared<core::ROUND_SHADOW::shadow_t>();
    core->shadows->push_back(gone);
    core->shadows->push_back(shadow);
    // The core holds shadows weakly, so this entry expires while it is still in the list. The pass
    // has to skip it and erase it.
    gone.reset();
    shadow->vertices = {{{0, 0, 0, 0xFF000000u}, 0, 0}, {{1, 0, 0, 0xFF000000u}, 1, 0}, {{0, 0, 1, 0xFF000000u}, 0, 1},
                        {{1, 0, 1, 0xFF000000u}, 1, 1}};
    // Six indices make two triangles over four vertices, which are the counts expected below.
    shadow->indices = {0, 1, 2, 2, 1, 3};
    backend->log.clear();
    CProcess body("Battle");
    core->draw(&body);
    std::vector<platform::d3d9::draw_record_t> draws;
    for (const auto& record : backend->log) {
        if (record.kind == platform::d3d9::draw_record_t::kind_t::draw) draws.push_back(record);
    }
    ASSERT_EQ(draws.size(), 1u) << "drawn once, from memory";
    const auto& call = draws[0];
    EXPECT_EQ(call.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(call.primitive_count, 2u);
    EXPECT_EQ(call.vertex_count, 4u);
    // Three position floats, one colour and two texture floats: 12 + 4 + 8 = 24 bytes. The vertex
    // format 0x142 names the same layout and has to agree with it.
    EXPECT_EQ(call.stride, 24u);
    EXPECT_EQ(call.index_format, D3DFMT_INDEX16);
    EXPECT_EQ(call.state->fvf, 0x142u);
    // Reverse subtraction with these factors gives destination - source * alpha, so a shadow
    // darkens what is already on the ground.
    EXPECT_EQ(call.state->render[D3DRS_BLENDOP], static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT));
    EXPECT_EQ(call.state->render[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(call.state->render[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(call.state->render[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(call.state->sampler[0][D3DSAMP_MIPFILTER], static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(shadow->generation, 1) << "both calls count";
    // Emptied after the draw, so the next frame starts from fresh geometry and does not add to the
    // old.
    EXPECT_TRUE(shadow->vertices.empty());
    EXPECT_TRUE(shadow->indices.empty());
    EXPECT_EQ(shadow->last_frame, core->implement->frame_number);
    EXPECT_EQ(core->shadows->size(), 1u) << "the expired entry is erased";
}

TEST_F(Has3d, RoundShadowDrawsOncePerFrameNumberAndEmptiesEveryTime) {
    core::ROUND_SHADOW::shadow_t shadow;
    // The third value is the frame number, 7. The second round of the loop passes the same number
    // and must draw nothing, yet still empties the lists.
    const render::pass_info_t pass{nullptr, 0, 7, false, false};
    for (int call = 0; call < 2; ++call) {
        shadow.vertices.resize(3);
        shadow.indices = {0, 1, 2};
        backend->log.clear();
        shadow.draw(pass);
        EXPECT_EQ(backend->log.size(), call == 0 ? 1u : 0u) << call;
        EXPECT_TRUE(shadow.vertices.empty());
        EXPECT_TRUE(shadow.indices.empty());
    }
    EXPECT_EQ(shadow.generation, 1);
    // No indices: nothing drawn, the frame not taken.
    shadow.vertices.resize(3);
    shadow.draw({nullptr, 0, 8, false, false});
    // Vertices without indices do not use up frame 8, so a complete shadow could still be drawn in
    // it.
    EXPECT_EQ(shadow.last_frame, 7);
    EXPECT_TRUE(shadow.vertices.empty());
}

TEST_F(Has3d, ViewSnapshotRevisionMovesOnlyOnChange) {
    graphic::view_snapshot_t& snapshot = graphic::shared_view_snapshot();
    graphic_services::D3D_SetPerspective(0.5f, 2.0f, 1.0f, 500.0f);
    graphic_services::D3D_SetViewLookAt({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(graphic::refresh_view_snapshot(snapshot));
    const uint32_t first = snapshot.revision;
    // 0 is kept out of the numbering, so a reader can start with 0 as "nothing seen yet".
    EXPECT_NE(first, 0u);
    EXPECT_FALSE(graphic::refresh_view_snapshot(snapshot));
    // A projection change alone is not a change of view.
    graphic_services::D3D_SetPerspective(0.7f, 2.0f, 1.0f, 500.0f);
    EXPECT_FALSE(graphic::refresh_view_snapshot(snapshot));
    EXPECT_EQ(snapshot.revision, first);
    // The snapshot still holds the old angle: the new projection is picked up with the next change
    // of view, which the viewport below brings about.
    EXPECT_EQ(snapshot.perspective[0], 0.5f);
    // The eye is 10 up and 10 back, so the distance is sqrt(100 + 100), the elevation 45 degrees
    // and the downward part of the direction -10 / sqrt(200) = -0.7071.
    EXPECT_FLOAT_EQ(snapshot.distance, std::sqrt(200.0f));
    EXPECT_FLOAT_EQ(snapshot.angle, 0.7853982f);
    EXPECT_EQ(snapshot.axis, 0.0f);
    EXPECT_FLOAT_EQ(snapshot.direction.y, -0.70710677f);
    EXPECT_EQ(snapshot.horizontal.z, 1.0f);

    D3DVIEWPORT9 viewport{0, 0, 640, 360, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Adding one wraps to 0, which is reserved, so the count goes on to 1.
    snapshot.revision = 0xFFFFFFFFu;
    EXPECT_TRUE(graphic::refresh_view_snapshot(snapshot));
    EXPECT_EQ(snapshot.revision, 1u) << "0 is skipped";
    EXPECT_EQ(snapshot.captured.viewport.Width, 640u);
    EXPECT_EQ(snapshot.perspective[0], 0.7f);

    // Eye and target together: straight up, no horizontal direction.
    graphic_services::D3D_SetViewLookAt({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(graphic::refresh_view_snapshot(snapshot));
    // There is no direction to derive an angle from, so fixed values stand in and no division by
    // the zero length may reach the result.
    EXPECT_EQ(snapshot.angle, 1.5707964f);
    EXPECT_EQ(snapshot.horizontal.x, 0.0f);
}

// ---- rendered callbacks ----

TEST_F(Has3d, RenderedCallbacksRunOnceNewestFirst) {
    auto core = make_3d();
    std::vector<int> ran;
    core->push_rendered([&] { ran.push_back(1); });
    core->push_rendered(nullptr);
    core->push_rendered([&] { throw std::runtime_error("boom"); });
    core->push_rendered([&] { ran.push_back(3); });
    // Pushed last, so it runs first. Its own push must not join the chain that is already running.
    core->push_rendered([&] { core->push_rendered([&] { ran.push_back(9); }); });
    EXPECT_TRUE(ran.empty());
    CProcess body("Battle");
    platform::testing::capture_debug_output(true);
    platform::testing::take_debug_output();
    core->draw(&body);
    // Running from the newest: the nested push, 3, the throwing one, the empty one, 1.
    EXPECT_EQ(ran, (std::vector<int>{3, 1})) << "an empty or throwing callback does not stop the chain";
    const std::u16string logged = platform::testing::take_debug_output();
    EXPECT_NE(std::string(logged.begin(), logged.end()).find("boom"), std::string::npos);
    platform::testing::capture_debug_output(false);
    // A callback pushed while the chain runs waits for the next frame.
    ran.clear();
    core->draw(&body);
    EXPECT_EQ(ran, std::vector<int>{9});
    core->draw(&body);
    // Unchanged by a third frame: a callback is dropped once it has run.
    EXPECT_EQ(ran, std::vector<int>{9});
}

TEST_F(Has3d, LongChainsAreReleasedWithoutRecursion) {
    auto core = make_3d();
    int count = 0;
    // Releasing linked callbacks by nested destructors would go 200000 calls deep and could
    // exhaust the stack, so the chain has to be taken apart in a loop.
    for (int i = 0; i < 200000; ++i) core->push_rendered([&] { ++count; });
    CProcess body("Battle");
    core->draw(&body);
    EXPECT_EQ(count, 200000);
}

}  // namespace
}  // namespace dunvel::core_testing
