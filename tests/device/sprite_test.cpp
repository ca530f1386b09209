/*
 * Plays sprite animations without a graphics device and checks frames, movement, callbacks and
 * lookups. A description is built and parsed into sprite data, a new sprite is given that data, an
 * animation is set on it, and time is then fed in by Update. Steps are in seconds while script
 * durations are in milliseconds. Sprites also join one shared list, which UpdateAll walks, so a
 * test that counts its entries has to empty it first.
 */
#include "device/sprite.h"

#include "../../tools/sprite_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A sprite over data parsed from a description, with no device: textures
// are accepted without loading.
struct sprite_fixture {
    // The fixture never releases the data itself: the reference from Create passes to the sprite,
    // and deleting the sprite is the whole cleanup.
    explicit sprite_fixture(const std::string& text) {
        SpriteData* data = SpriteData::Create("playback");
        dunvel::device::sprite_loader_t loader;
        loader.texture = [](const std::string&, int) { return true; };
        EXPECT_TRUE(dunvel::device::parse_sprite_file(sprite_text::build(text), "p.spr", *data, loader));
        sprite = new ISprite();
        sprite->data = data;
    }
    ~sprite_fixture() { delete sprite; }
    ISprite* sprite;
};

// Keeps what the end callback was told. The callback is a static function, so the log travels in
// the user pointer. A left_over of -1 means it was never called, and returning 1 tells the player
// that the sprite still exists.
struct end_log {
    int calls = 0;
    double left_over = -1;
    static int on_end(ISprite*, double left, void* user) {
        auto* log = static_cast<end_log*>(user);
        ++log->calls;
        log->left_over = left;
        return 1;
    }
};

constexpr DWORD play = ISprite::flag_playing;
constexpr DWORD loop = ISprite::flag_playing | ISprite::flag_loop;

TEST(SpritePlayback, FramesAdvanceByTheirDurationAndTheEndCallbackRunsOnce) {
    sprite_fixture f("magic SPA4\nanimation a s40p1-3\n");
    end_log ends;
    f.sprite->end_callback = &end_log::on_end;
    f.sprite->end_user = &ends;
    ASSERT_TRUE(f.sprite->SetAnimation("A", play));
    EXPECT_EQ(f.sprite->current_frame, 1);
    // Frames last 40 ms. After 50 ms the sprite is 10 ms into frame 2, after 100 ms it is 20 ms
    // into frame 3, and at 150 ms the animation, 120 ms long, is over with 30 ms to spare.
    f.sprite->Update(0.05);
    EXPECT_EQ(f.sprite->current_frame, 2);
    EXPECT_NEAR(f.sprite->frame_time, 0.01, 1e-9);
    f.sprite->Update(0.05);
    EXPECT_EQ(f.sprite->current_frame, 3);
    EXPECT_EQ(ends.calls, 0);
    f.sprite->Update(0.05);
    EXPECT_EQ(ends.calls, 1);
    EXPECT_NEAR(ends.left_over, 0.03, 1e-9);
    EXPECT_EQ(f.sprite->current_frame, 3);
    EXPECT_FALSE(f.sprite->play_flags & ISprite::flag_playing);
    // The playing flag was cleared at the end, so more time neither moves the frame nor calls the
    // callback a second time.
    f.sprite->Update(0.05);
    EXPECT_EQ(ends.calls, 1);
}

TEST(SpritePlayback, LoopsRestartAtTwentyMillisecondsAndSpeedScalesTime) {
    {
        // p1 runs at 20 ms, then s100 for frame 2; after the loop frame 1
        // again lasts 20 ms, not 100.
        sprite_fixture f("magic SPA4\nanimation a p1s100p2\n");
        ASSERT_TRUE(f.sprite->SetAnimation("a", loop));
        f.sprite->Update(0.021);
        EXPECT_EQ(f.sprite->current_frame, 2);
        EXPECT_EQ(f.sprite->frame_duration, 100);
        // The first step left 1 ms in frame 2, so 100 ms more makes 101 and wraps, with 1 ms
        // already spent in frame 1. The next 20 ms make 21, which passes frame 1 only if its
        // duration went back to 20.
        f.sprite->Update(0.1);
        EXPECT_EQ(f.sprite->current_frame, 1);
        EXPECT_EQ(f.sprite->frame_duration, 20);
        f.sprite->Update(0.02);
        EXPECT_EQ(f.sprite->current_frame, 2);
    }
    {
        sprite_fixture f("magic SPA4\nanimation a s40p1-3\n");
        ASSERT_TRUE(f.sprite->SetAnimation("a", play));
        f.sprite->speed = 2.0f;
        // At double speed 25 ms count as 50, past the first 40 ms frame. The next 20 ms count as
        // 40, for 90 in all, which lies in the third frame.
        f.sprite->Update(0.025);
        EXPECT_EQ(f.sprite->current_frame, 2);
        f.sprite->Update(0.02);
        EXPECT_EQ(f.sprite->current_frame, 3);
    }
}

TEST(SpritePlayback, MovesSpreadOverTheListTruncatedAndMirrored) {
    struct Case {
        const char* magic;
        DWORD flags;
        std::vector<float> x_after_each;  // after start and three updates of 20 ms
        float spx_x;
    };
    // A move of 10 over three frames is 3.33 a frame, cut to 3, so x ends at 9 and not 10. The
    // first share is applied by SetAnimation itself, which is why the first entry is already 3,
    // and the third update only ends the list. SPX data leaves x alone and gathers the move in
    // spx_offset, neither cut nor mirrored, so it reaches 10.
    const Case cases[] = {
        {"SPA4", play, {3, 6, 9, 9}, 0},
        {"SPA4", play | ISprite::flag_mirror_x, {-3, -6, -9, -9}, 0},
        {"SPX4", play | ISprite::flag_mirror_x, {0, 0, 0, 0}, 10},
    };
    for (const Case& c : cases) {
        sprite_fixture f(std::string("magic ") + c.magic + "\nanimation a p1,2,3m10,0\n");
        ASSERT_TRUE(f.sprite->SetAnimation("a", c.flags));
        std::vector<float> xs{f.sprite->x};
        for (int i = 0; i < 3; ++i) {
            // Slightly more than the 20 ms of a frame, so that rounding cannot leave a step just
            // short of the frame change.
            f.sprite->Update(0.02001);
            xs.push_back(f.sprite->x);
        }
        EXPECT_EQ(xs, c.x_after_each) << c.magic << " " << c.flags;
        EXPECT_NEAR(f.sprite->spx_offset.x, c.spx_x, 1e-5) << c.magic;
    }
    // A move with no list before it has nothing to spread over.
    sprite_fixture f("magic SPA4\nanimation a m10,10p1\n");
    ASSERT_TRUE(f.sprite->SetAnimation("a", play));
    f.sprite->Update(0.05);
    EXPECT_EQ(f.sprite->x, 0.0f);
    EXPECT_EQ(f.sprite->y, 0.0f);
}

TEST(SpritePlayback, ALoopingAnimationWithoutDurationDoesNotSpin) {
    // None of these scripts uses up time: zero-length frames, no list at all, and a list holding
    // only letters. A loop that waited for the step to be spent would never return, so a fault
    // would show as a hang rather than a failed check.
    for (const char* script : {"s0p1,2", "m1,1", "pab"}) {
        sprite_fixture f(std::string("magic SPA4\nanimation a ") + script + "\n");
        ASSERT_TRUE(f.sprite->SetAnimation("a", loop));
        EXPECT_EQ(f.sprite->Update(1.0), 1) << script;
    }
}

TEST(SpritePlayback, LookupsIgnoreCaseAndUnknownNamesDoNothing) {
    sprite_fixture f("magic SPA4\nanimation Walk p1\nanimation WALK p2\n");
    EXPECT_EQ(f.sprite->FindAnimation("walk", -1), 0);
    // The second argument limits how many characters of the name count, so only WALK is compared;
    // -1 takes the whole string. Both animations match, and the first one wins.
    EXPECT_EQ(f.sprite->FindAnimation("WALKING", 4), 0);
    EXPECT_EQ(f.sprite->FindAnimation("run", -1), -1);
    EXPECT_FALSE(f.sprite->SetAnimation("run", play));
    // A sprite with no data must still answer. Its rectangle comes back with right and bottom
    // below left and top, which marks it as empty.
    ISprite empty;
    RECT r;
    empty.GetBoundingRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, -1);
    EXPECT_EQ(r.bottom, -1);
    EXPECT_EQ(empty.FindAnimation("walk", -1), -1);
}

// Letters arrive as numbers counted from a = 0, so c is 2 and d is 3. Returning 1 keeps the sprite
// alive.
struct letter_log {
    std::vector<int> letters;
    static int keep(ISprite*, int letter, void* user) {
        static_cast<letter_log*>(user)->letters.push_back(letter);
        return 1;
    }
};

// Destroys the sprite it names in its user data, then answers 0 (destroying
// the sprite it runs for).
struct killer {
    ISprite* other = nullptr;
    static int kill(ISprite*, int, void* user) {
        auto* k = static_cast<killer*>(user);
        if (k->other) delete k->other;
        // Cleared after the delete so that another call with the same user data cannot delete the
        // sprite twice.
        k->other = nullptr;
        return 0;
    }
};

TEST(SpritePlayback, LetterCallbacksAndSelfDestructionInUpdateAll) {
    // The list is shared by the whole program, and a leftover sprite would spoil the count of one
    // below. It is copied first because each delete changes it.
    for (ISprite* s : std::vector<ISprite*>(ISprite::List())) delete s;
    {
        sprite_fixture f("magic SPA4\nanimation a p1c2d\n");
        letter_log log;
        f.sprite->letter_callback = &letter_log::keep;
        f.sprite->letter_user = &log;
        ASSERT_TRUE(f.sprite->SetAnimation("a", play));
        EXPECT_EQ(log.letters, std::vector<int>{});
        // The letter c stands between the frames, so it runs when frame 1 is over at 20 ms, not
        // when the animation starts.
        f.sprite->Update(0.021);
        EXPECT_EQ(log.letters, std::vector<int>{2});
        EXPECT_EQ(f.sprite->current_frame, 2);
        // The letter after the last frame runs when the list is passed over.
        f.sprite->Update(0.021);
        EXPECT_EQ(log.letters, (std::vector<int>{2, 3}));
    }
    // Three sprites: the first, at its letter, destroys the third and itself;
    // the walk skips both and still updates the second.
    auto make = [] {
        // These sprites are made without the fixture, because the walk destroys two of them and a
        // fixture would delete them again.
        SpriteData* data = SpriteData::Create("letters");
        dunvel::device::sprite_loader_t loader;
        loader.texture = [](const std::string&, int) { return true; };
        EXPECT_TRUE(dunvel::device::parse_sprite_file(sprite_text::build("magic SPA4\nanimation a p1x2\n"), "p.spr",
                                                      *data, loader));
        auto* s = new ISprite();
        s->data = data;
        return s;
    };
    ISprite* first = make();
    ISprite* second = make();
    ISprite* third = make();
    killer k{third};
    first->letter_callback = &killer::kill;
    first->letter_user = &k;
    for (ISprite* s : {first, second, third}) ASSERT_TRUE(s->SetAnimation("a", play));
    // The step passes frame 1, so the first sprite reaches its letter and the callback deletes the
    // third. Its answer of 0 then has the first destroyed as well. The second has no callback and
    // simply moves to frame 2.
    ISprite::UpdateAll(0.021);
    ASSERT_EQ(ISprite::List().size(), 1u);
    EXPECT_EQ(ISprite::List()[0], second);
    EXPECT_EQ(second->current_frame, 2);
    // Nothing else owns the survivor, so the test deletes it.
    delete second;
}

TEST(SpritePlayback, UpdateAllWithStepZeroClearsDrawnFlagsAndSkipsManualSprites) {
    sprite_fixture a("magic SPA4\nanimation a p1,2\n"), b("magic SPA4\nanimation a p1,2\n");
    a.sprite->SetAnimation("a", play);
    b.sprite->SetAnimation("a", play);
    a.sprite->drawn = b.sprite->drawn = 1;
    ISprite::UpdateAll(0);
    EXPECT_EQ(a.sprite->drawn, 0);
    EXPECT_EQ(b.sprite->drawn, 0);
    // A manual sprite is left out of UpdateAll. The 21 ms step carries the other sprite to frame 2
    // while this one stays on frame 1.
    b.sprite->manual = 1;
    ISprite::UpdateAll(0.021);
    EXPECT_EQ(a.sprite->current_frame, 2);
    EXPECT_EQ(b.sprite->current_frame, 1);
}

TEST(SpriteState, HasTransformAndCopy) {
    sprite_fixture f("magic SPA4\nanimation a p1\n");
    EXPECT_FALSE(f.sprite->HasTransform());
    f.sprite->x = 1.5f;
    EXPECT_TRUE(f.sprite->HasTransform());
    // The fractional 1.5 counted as a transform by itself. Back at a whole number, x leaves the
    // negative scale as the reason for the next answer.
    f.sprite->x = 2;
    f.sprite->scale_y = -1;
    EXPECT_TRUE(f.sprite->HasTransform());
    ISprite copy;
    // The copy shares the data and adds its own reference, hence a count of 2, and keeps a serial
    // of its own. Each sprite gives back one reference when it is destroyed.
    copy.CopyFrom(*f.sprite);
    EXPECT_EQ(copy.data, f.sprite->data);
    EXPECT_EQ(copy.data->refcount, 2);
    EXPECT_NE(copy.serial, f.sprite->serial);
    EXPECT_EQ(copy.scale_y, -1);
}

}  // namespace
