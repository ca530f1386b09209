/*
 * Checks points that follow a model's frame, and the smoke, callback and sound events fired on a
 * figure. A smoke event turns its index into a name from the figure's list, asks the body for a
 * point of that name and makes an effect there, which a recorder catches. The callback event hands
 * its owner, key and value to the figure, and the sound event starts a sound that nobody holds.
 * The figures here are built after a shared table has been remembered, so a new test should keep
 * that order.
 */
#include "puppet/events.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"
#include "puppet/locater.h"

#include "device/d3d_object.h"
#include "device/sound_buffer.h"
#include "device/sound_fixture.h"
#include "device/sound_levels.h"
#include "effect/effect.h"
#include "platform/xfile_fixture.h"
#include "support/effect_creator_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>

using namespace dunvel;
using namespace dunvel::puppet;

namespace {

// A figure over the inert sprite body, with a table of its own.
std::shared_ptr<implement_t> bare_figure() {
    static const auto table = std::make_shared<implement_t::shared_t>();
    // Repeated on every call, because other tests here put tables of their own in its place.
    implement_t::shared_t::remember(table);
    return std::make_shared<implement_t>(nullptr, nullptr, nullptr, 'S', string_t("BARE"), 1.0f, false);
}

// Compares with an absolute tolerance, meant for small coordinates. A failure is reported at these
// lines and not at the caller's, and the test goes on.
void expect_vector(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(Locater, FollowsTheFrameWhileTheFigureLivesThenAnswersTheIdentity) {
    const std::string path = ::testing::TempDir() + "locater_two_bones.x";
    std::ofstream(path, std::ios::binary) << kTwoBoneModel;
    D3DObject* object = nullptr;
    ASSERT_EQ(D3DObject::Create(&object, path.c_str(), D3DXMESH_MANAGED), S_OK);
    object->position = D3DXVECTOR3(5, 0, 0);
    // Assigning the position doesn't mark the object by itself, so the flag is raised after each
    // move and before UpdateTransform, which brings the frame matrices up to date.
    object->flags |= 1;
    ASSERT_EQ(object->UpdateTransform(0), S_OK);
    auto* bone = static_cast<D3DFrame*>(D3DXFrameFind(object->root, "Bone2"));
    ASSERT_NE(bone, nullptr);

    auto figure = bare_figure();
    model_locater_t point(figure, bone);
    // Bone2 sits at (1, 6, 3) from the object: 5 + 1 gives x 6 here, and 7 + 1 gives 8 after the
    // move below.
    expect_vector(*point.position(), 6, 6, 3);
    D3DXVECTOR3 ahead;
    const D3DXVECTOR3 minus_z(0, 0, -1);
    // TransformNormal leaves out the translation, so this is the frame's own -z direction, which
    // forward() has to match without normalizing.
    D3DXVec3TransformNormal(&ahead, &minus_z, &bone->combined);
    expect_vector(*point.forward(), ahead.x, ahead.y, ahead.z);
    D3DXVECTOR3 scale, translation;
    D3DXQUATERNION rotation;
    EXPECT_TRUE(point.decompose(&scale, &rotation, &translation));
    expect_vector(translation, 6, 6, 3);
    expect_vector(*point.translation(), 6, 6, 3);
    expect_vector(*point.scale(), scale.x, scale.y, scale.z);

    // Held across frames, it follows the moved model.
    object->position = D3DXVECTOR3(7, 0, 0);
    object->flags |= 1;
    ASSERT_EQ(object->UpdateTransform(0), S_OK);
    expect_vector(*point.position(), 8, 6, 3);

    // The object and its frame are still alive, so the identity answers come from the figure's end
    // alone. It also shows that the point keeps no share in the figure, or this reset wouldn't end
    // it.
    figure.reset();
    // False still means filled outputs: scale 1, no rotation, no translation, so a caller that
    // ignores the result reads usable values.
    EXPECT_FALSE(point.decompose(&scale, &rotation, &translation));
    expect_vector(scale, 1, 1, 1);
    EXPECT_EQ(rotation, D3DXQUATERNION(0, 0, 0, 1));
    expect_vector(translation, 0, 0, 0);
    expect_vector(*point.scale(), 1, 1, 1);
    expect_vector(*point.position(), 0, 0, 0);
    expect_vector(*point.forward(), 0, 0, -1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(*point.matrix(), identity);
    object->Release();
}

// A body whose points are frames of the test's own.
class pointed_body final : public holder_t {
public:
    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    std::unique_ptr<locater_t> locater(const std::shared_ptr<implement_t>& figure, const string_t& name) override {
        // Noted before the name is checked, so refused names are recorded too; the tests use this
        // to tell whether the body was asked at all.
        asked.push_back(name.str());
        if (name.view() != "hand") return nullptr;
        // The frame is a member of this body, which the figure owns, so the pointer holds for as
        // long as the figure does.
        return std::make_unique<model_locater_t>(figure, &hand);
    }
    double directional_length(const string_t&) override { return 0; }
    double motion_length(const string_t&) override { return 0; }
    bool play(const string_t&, bool) override { return false; }
    bool play_at(const string_t&, double) override { return false; }
    bool play_repeat(const string_t&, double, int) override { return false; }
    void stop() override {}
    void advance(double) override {}
    void update(const render::prepare_info_t*, const float*, const float*, uint32_t, uint32_t, float,
                D3DCOLOR) override {}
    void draw(const render::pass_info_t&, int, const render_param_t&) override {}

    D3DFrame hand{};
    std::vector<std::string> asked;
};

class SmokeEvent : public ::testing::Test {
protected:
    void SetUp() override {
        implement_t::shared_t::remember(table);
        auto body = std::make_unique<pointed_body>();
        D3DXMatrixTranslation(&body->hand.combined, 1, 2, 3);
        // Ownership moves into the figure below; this raw pointer stays valid while the figure
        // lives. The local variable hides the member, hence this->.
        this->body = body.get();
        figure = std::make_shared<implement_t>(nullptr, nullptr, nullptr, 'M', string_t("SMOKER"), 2.0f,
                                               std::move(body));
        // Index 0 names a frame the body refuses and index 1 the one it has, which gives the tests
        // both outcomes inside the list.
        figure->figure->locater_names = {"head", "hand"};
        figure->scale_x = 1.5f;
        SetInheritLayerFlag(false);
        // Makes the column effect really enter the effect table, where the test reads it back and
        // TearDown deletes it.
        recorder.answer_with(EffectCreator::CSmoke, testsupport::effect_creator_recorder::answer::registered);
    }
    void TearDown() override {
        // The table holds bare pointers, so the effects are deleted first and the table emptied
        // after, leaving nothing dangling for the next test.
        for (CEffect* e : GetEffectTable().entries) delete e;
        ClearEffectTable();
    }

    std::shared_ptr<implement_t::shared_t> table = std::make_shared<implement_t::shared_t>();
    std::shared_ptr<implement_t> figure;
    pointed_body* body = nullptr;
    testsupport::effect_creator_recorder recorder;
};

TEST_F(SmokeEvent, PuffsOrRisesAtThePointSizedByTheFigure) {
    smoke_t(1, 0.5f, false).fire(nullptr, *figure);
    auto puffs = recorder.calls_of(EffectCreator::SmokePuff);
    ASSERT_EQ(puffs.size(), 1u);
    expect_vector(puffs[0].record.position, 1, 2, 3);
    // The scale is the event's size x scale_x x 2: 0.5 x 1.5 x 2 = 1.5 here, and 2 x 1.5 x 2 = 6
    // for the column, which is also raised by a quarter of that.
    EXPECT_EQ(puffs[0].record.scale.x, 1.5f);

    smoke_t(1, 2.0f, true).fire(nullptr, *figure);
    auto columns = recorder.calls_of(EffectCreator::CSmoke);
    ASSERT_EQ(columns.size(), 1u);
    expect_vector(columns[0].record.position, 1, 2 + 0.25f * 6.0f, 3);
    EXPECT_EQ(columns[0].record.scale.x, 6.0f);
    EXPECT_EQ(columns[0].args.colours[0], 0xa0f0f0f0u);
    EXPECT_EQ(columns[0].args.values[1], 0.015f);
    EXPECT_EQ(columns[0].args.values[2], 1.0f);
    CEffect* column = GetEffectTable().entries.back();
    EXPECT_EQ(column->layer_mask, 2u);  // made on the inherited layer
    EXPECT_EQ(column->elapsed, 0.4);
    EXPECT_FALSE(InheritLayerFlag());  // put back
}

TEST_F(SmokeEvent, APointOutsideTheListOrWithoutAFrameDoesNothing) {
    // 2 is the first index past the two names. The list of asked names staying empty proves that
    // the range is checked before the body is asked.
    for (int point : {-1, 2, 100, std::numeric_limits<int>::min()}) smoke_t(point, 1.0f, false).fire(nullptr, *figure);
    EXPECT_TRUE(body->asked.empty());
    smoke_t(0, 1.0f, true).fire(nullptr, *figure);  // "head": the body has no such frame
    EXPECT_EQ(body->asked, std::vector<std::string>{"head"});
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(CallbackEvent, CallsTheFigureCallbackOnlyWithCallbackAndOwner) {
    const auto table = std::make_shared<implement_t::shared_t>();
    implement_t::shared_t::remember(table);
    implement_t figure(nullptr, nullptr, nullptr, 'S', string_t("CALLER"), 1.0f, std::make_unique<pointed_body>());
    int owner_object = 0;
    // Not a real puppet, only an address to compare: the event may pass it on but mustn't read
    // through it.
    auto* owner = reinterpret_cast<puppet_t*>(&owner_object);
    callback_t event(7, 2.5);
    event.fire(owner, figure);  // no callback: nothing happens

    std::vector<std::tuple<puppet_t*, int, double>> calls;
    figure.event_callback = [&](puppet_t* o, int key, double value) { calls.emplace_back(o, key, value); };
    event.fire(nullptr, figure);
    EXPECT_TRUE(calls.empty());
    event.fire(owner, figure);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(owner, 7, 2.5));
}

class SoundEvent : public soundtest::sound_device_test {
protected:
    void SetUp() override {
        sound_device_test::SetUp();
        sound::reset_sounds();
        sound::levels() = {};
    }
    void TearDown() override {
        // The sounds are dropped while the device still exists; SetUp goes the other way round,
        // device first.
        sound::reset_sounds();
        sound_device_test::TearDown();
    }
};

TEST_F(SoundEvent, PlaysTheSoundAndLetsItsHandleGo) {
    // 441 samples at 44100 Hz last 10 ms, and the constant non-zero level makes the very first
    // mixed sample tell whether it plays.
    write("sound/se1.wav", soundtest::wave(1, 44100, 16, soundtest::constant16(441, 1000)));
    const size_t before = DirectSound::instance()->buffers.size();
    // Both the event and the figure are temporaries gone by the next line, so the buffer counted
    // there lives on without them.
    sound_t(string_t("se1"), 1.0f).fire(nullptr, *bare_figure());
    EXPECT_EQ(DirectSound::instance()->buffers.size(), before + 1);
    EXPECT_NE(mix(1)[0], 0);
    // Nobody holds the sound: it ends itself once played out.
    mix(1000);
    run_for(1000);
    EXPECT_EQ(DirectSound::instance()->buffers.size(), before);
}

}  // namespace
