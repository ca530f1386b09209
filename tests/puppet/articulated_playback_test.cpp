/*
 * Checks how a figure finds an animation by name, starts it and moves through it in time. The
 * fixture writes a project of three packs and creates one figure from it; tests call Play with a
 * pack and animation pair, then Advance with a step in seconds, and read time, frame and playing
 * from the figure. Hooks set on the figure report steps and the end of a motion, and may start a
 * new one from inside the call. No device is needed, as the packs name no cell maps.
 */
#include "puppet/articulated/frame_evaluation.h"

#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace articulated_playback_test {

using articulated::AnimationPair;
using articulated::CArticulated;

// Length is frames divided by fps, so 10 frames at 10 fps last 1.0 second. The single part
// animation is for "p", the one part that pack() declares.
std::string anime(const std::string& name, int fps, int frames) {
    return "<anime><name>" + name + "</name><settings><fps>" + std::to_string(fps) + "</fps><frameCount>" +
           std::to_string(frames) + "</frameCount></settings><partAnimes><partAnime><partName>p</partName>"
           "</partAnime></partAnimes></anime>";
}

std::string pack(const std::string& name, const std::string& animes) {
    return "<SpriteRigAnimePack><name>" + name + "</name><Model><partList><value><name>p</name><parentIndex>-1"
           "</parentIndex></value></partList></Model><animeList>" + animes + "</animeList></SpriteRigAnimePack>";
}

class ArticulatedPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        articulated::shared::ResetCaches();
        // The order of the names here is the order of animePacks, which the tests index as 0, 1
        // and 2.
        folder.folder().write("articulated/play.srpj",
                              "<SpriteRigProject><animepackNames><value>a.srpk</value><value>solo.srpk</value>"
                              "<value>c.srpk</value></animepackNames></SpriteRigProject>");
        folder.folder().write("articulated/a.srpk", pack("a", anime("walk", 10, 10) + anime("still", 0, 10)));
        folder.folder().write("articulated/solo.srpk", pack("solo", anime("only", 10, 5)));
        // A second "walk" sits behind "jump", so a search that picks the wrong pack or the wrong
        // index shows up.
        folder.folder().write("articulated/c.srpk", pack("c", anime("jump", 10, 3) + anime("walk", 10, 4)));
        figure = CArticulated::Create("play");
        ASSERT_NE(figure, nullptr);
        // Plain pointers into the project, which the figure keeps alive; they are valid no longer
        // than it is.
        walk = {figure->project->animePacks[0].get(), figure->project->animePacks[0]->animeList[0].get()};
    }
    void TearDown() override {
        figure.reset();
        articulated::shared::ResetCaches();
    }

    testsupport::data_folder folder;
    CArticulated::Handle figure;
    AnimationPair walk;
};

TEST_F(ArticulatedPlayback, FindsAnimationsByName) {
    const SrProject& p = *figure->project;
    const AnimationPair solo{p.animePacks[1].get(), p.animePacks[1]->animeList[0].get()};
    const AnimationPair jump{p.animePacks[2].get(), p.animePacks[2]->animeList[0].get()};
    const struct {
        const char* name;
        AnimationPair pair;
    } cases[] = {
        {"walk", walk},  // the current pack first
        {"WALK", walk},
        {"c:walk", {p.animePacks[2].get(), p.animePacks[2]->animeList[1].get()}},
        {"solo", solo},  // a pack of one animation, by its own name
        {"jump", jump},  // the other packs in order
        {"x:walk", {}},
        {"c:run", {p.animePacks[2].get(), nullptr}},
        {"run", {}},
    };
    for (const auto& c : cases) {
        // A name before the colon ties the search to that pack. "x:walk" finds nothing although
        // the current pack has a walk, while "c:run" still gives its pack, with a null animation.
        const AnimationPair found = figure->FindAnimation(c.name);
        EXPECT_EQ(found.pack, c.pair.pack) << c.name;
        EXPECT_EQ(found.animation, c.pair.animation) << c.name;
    }
    // A pair with a pack but no animation is refused and starts nothing.
    EXPECT_FALSE(figure->Play(figure->FindAnimation("c:run"), true, 0.0));
    EXPECT_FALSE(figure->playing);
}

TEST_F(ArticulatedPlayback, FirstAdvanceStartsThePendingAnimationLooping) {
    EXPECT_TRUE(figure->pendingPlay);
    // Even a step of zero starts what Create left pending. Ten frames at 10 fps give length 1.0
    // and last frame 9.
    figure->Advance(0.0);
    EXPECT_FALSE(figure->pendingPlay);
    EXPECT_TRUE(figure->playing);
    EXPECT_TRUE(figure->loop);
    EXPECT_DOUBLE_EQ(figure->length, 1.0);
    EXPECT_EQ(figure->lastFrame, 9);
}

TEST_F(ArticulatedPlayback, StepsThatDoNotMoveTime) {
    // 0.25 s at 10 fps is frame 2, the fraction being dropped.
    ASSERT_TRUE(figure->Play(walk, true, 0.25));
    int calls = 0;
    figure->onAdvance = [&](const CArticulated::Handle& h, double) {
        EXPECT_EQ(h, figure);
        ++calls;
    };
    figure->Advance(0.0);
    figure->Advance(-1.0);
    figure->speed = 0.0;
    figure->Advance(0.5);
    // The hook runs for a zero step, a negative one and one scaled to nothing by speed 0, though
    // time stands still in all three.
    EXPECT_EQ(calls, 3);
    EXPECT_DOUBLE_EQ(figure->time, 0.25);
    EXPECT_EQ(figure->frame, 2);
    figure->active = false;
    // Speed is back to 1, so the inactive flag alone holds time here; the hook is called
    // nevertheless.
    figure->speed = 1.0;
    figure->Advance(0.5);
    EXPECT_EQ(calls, 4);
    EXPECT_DOUBLE_EQ(figure->time, 0.25);
}

TEST_F(ArticulatedPlayback, LoopsFoldsAndStops) {
    ASSERT_TRUE(figure->Play(walk, true, 0.0));
    // Two whole lengths are folded away: 2.35 leaves 0.35, which is frame 3.
    figure->Advance(2.35);
    EXPECT_NEAR(figure->time, 0.35, 1e-9);
    EXPECT_EQ(figure->frame, 3);
    EXPECT_TRUE(figure->frameDirty);

    ASSERT_TRUE(figure->Play(walk, false, 0.5));
    figure->Advance(3.0);
    EXPECT_FALSE(figure->playing);
    // A motion that does not loop stops on the largest double below its length. That keeps the
    // frame at 9; a time of exactly 1.0 would give 10, one past the last frame.
    EXPECT_EQ(figure->time, std::nextafter(1.0, 0.0));
    EXPECT_EQ(figure->frame, 9);

    ASSERT_TRUE(figure->Play(walk, false, 1.0));
    EXPECT_FALSE(figure->playing) << "started at its length: over at once";
    EXPECT_EQ(figure->frame, 9);
    ASSERT_TRUE(figure->Play(walk, true, 2.5));
    // With looping, a start beyond the end is folded as well: 2.5 becomes 0.5.
    EXPECT_DOUBLE_EQ(figure->time, 0.5);
}

TEST_F(ArticulatedPlayback, TheEndHookGetsTheOvershootAndMayReplay) {
    ASSERT_TRUE(figure->Play(walk, false, 0.9));
    std::vector<double> rests;
    figure->onMotionEnd = [&](const CArticulated::Handle& h, double rest) {
        rests.push_back(rest);
        // Replaying inside the hook sets playing again, so Advance has a motion to carry on with.
        EXPECT_TRUE(h->Play(walk, false, 0.0));
    };
    // Sub-steps of 1/15 s: the second passes the end by 0.9 + 2/15 - 1; the
    // rest of the step continues the new motion from 0.
    figure->Advance(0.25);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_NEAR(rests[0], 0.9 + 2.0 / 15.0 - 1.0, 1e-9);
    // About 0.1167. The overshoot of 0.0333 is reported to the hook but not added to the new
    // motion, which gets just the part of the step left after two sub-steps.
    EXPECT_NEAR(figure->time, 0.25 - 2.0 / 15.0, 1e-9);
    EXPECT_TRUE(figure->playing);
    EXPECT_TRUE(static_cast<bool>(figure->onMotionEnd)) << "put back";
}

TEST_F(ArticulatedPlayback, AHookThatReplacesItselfKeepsTheReplacement) {
    ASSERT_TRUE(figure->Play(walk, false, 0.95));
    int first = 0, second = 0;
    figure->onMotionEnd = [&](const CArticulated::Handle& h, double) {
        ++first;
        // The hook is exchanged while it is still running. Putting the old one back afterwards
        // must not overwrite the new one.
        h->onMotionEnd = [&](const CArticulated::Handle&, double) { ++second; };
    };
    figure->Advance(0.1);
    EXPECT_EQ(first, 1);
    // The motion has stopped at its end, so it is started again to reach the replacement.
    ASSERT_TRUE(figure->Play(walk, false, 0.95));
    figure->Advance(0.1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(ArticulatedPlayback, AMotionWithoutFrameRateIsRefused) {
    ASSERT_TRUE(figure->Play(walk, true, 0.5));
    // Drops the lines logged so far, leaving those of the two refused calls.
    folder.take_log();
    const AnimationPair still = figure->FindAnimation("still");
    ASSERT_NE(still.animation, nullptr);
    EXPECT_FALSE(figure->Play(still, true, 0.0));
    EXPECT_FALSE(figure->Play(still, false, 0.0));
    EXPECT_EQ(figure->currentAnimation, walk.animation) << "the current motion stays";
    EXPECT_DOUBLE_EQ(figure->time, 0.5);
    const std::string log = folder.take_log();
    // Equal first and last positions mean at most one match, so two refusals log a single line.
    // They would also be equal with no match, which the next check rules out.
    EXPECT_EQ(log.find("no frames per second."), log.rfind("no frames per second.")) << log;
    EXPECT_NE(log.find("no frames per second."), std::string::npos);
}

TEST_F(ArticulatedPlayback, CyclicParentsGetNoRecords) {
    folder.folder().write("articulated/loop.srpj",
                          "<SpriteRigProject><animepackNames><value>loop.srpk</value></animepackNames></SpriteRigProject>");
    // Parts a and b are animated and are each other's parent, c is a root, and d hangs below a
    // second cycle.
    folder.folder().write(
        "articulated/loop.srpk",
        "<SpriteRigAnimePack><Model><partList><value><name>a</name><arrayIndex>0</arrayIndex><parentIndex>1</parentIndex>"
        "</value><value><name>b</name><arrayIndex>1</arrayIndex><parentIndex>0</parentIndex></value>"
        "<value><name>c</name><arrayIndex>2</arrayIndex><parentIndex>-1</parentIndex></value>"
        // d's ancestors 4 and 5 have no part animation and point at each other.
        "<value><name>d</name><arrayIndex>3</arrayIndex><parentIndex>4</parentIndex></value>"
        "<value><name>e</name><arrayIndex>4</arrayIndex><parentIndex>5</parentIndex></value>"
        "<value><name>f</name><arrayIndex>5</arrayIndex><parentIndex>4</parentIndex></value></partList></Model>"
        "<animeList><anime><name>x</name><settings><fps>10</fps><frameCount>2</frameCount></settings><partAnimes>"
        "<partAnime><partName>a</partName></partAnime><partAnime><partName>b</partName></partAnime>"
        "<partAnime><partName>c</partName></partAnime><partAnime><partName>d</partName></partAnime></partAnimes>"
        "</anime></animeList></SpriteRigAnimePack>");
    const auto looped = CArticulated::Create("loop");
    ASSERT_NE(looped, nullptr);
    looped->Advance(0.0);
    // Neither a nor b can be placed after its parent, so both are left out. For d the search for
    // an animated ancestor finds none, and it becomes a root.
    ASSERT_EQ(looped->parts.size(), 2u);
    EXPECT_EQ(looped->parts[0].part->name, "c");
    EXPECT_EQ(looped->parts[1].part->name, "d");
    EXPECT_EQ(looped->parts[1].parent, -1) << "the walk through the unanimated cycle ends";
    EXPECT_NE(folder.take_log().find("part parents form a cycle."), std::string::npos);
    // Conversion has to cope with animated parts that have no record. Nothing is drawn, as no part
    // animation has any attributes.
    articulated::ConvertKeyframes(*looped, {looped->currentPack, looped->currentAnimation});
    EXPECT_TRUE(looped->drawList.empty());
}

}  // namespace articulated_playback_test
