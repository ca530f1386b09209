// Speech on a fake voice table and clock: queued and immediate kinds, busy
// times, the "sc025" kinds, replies, candidate lists, the volume off and the
// queue node's self-removal.
#include "screen_fixture.h"

#include "interface/actors/speech.h"

#include <set>
#include <string>
#include <vector>

namespace speech_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::reply_table_t;
using Interface::voice_line_t;

// Runs the speech code against a fake sound that plays a line only if its key, the speaker in the
// low 24 bits and the kind above them, is in a table, and logs what it played. Queued kinds wait
// for their speaker's busy time and are started by the queue node during a step; immediate kinds
// play inside the call itself. Time is the fake's clock, so a test has to move it and then step
// before a waiting line can start.
constexpr uint32_t key(uint32_t speaker, uint32_t kind) { return speaker | (kind << 24); }

class fake_sound final : public Interface::speech_sound_i {
public:
    double now() override { return clock; }
    bool play_line(const voice_line_t& line) override {
        // A refused line is not logged, and the false result is how the speech code learns that
        // nothing was heard.
        if (!on || !table.count(key(line.speaker, line.kind))) return false;
        played.push_back(name(line));
        return true;
    }
    std::optional<voice_line_t> play_one_of(const std::vector<voice_line_t>& candidates) override {
        for (const voice_line_t& line : candidates)
            if (play_line(line)) return line;
        return std::nullopt;
    }
    void play_sound(const char* sound) override { played.push_back(sound); }
    static std::string name(const voice_line_t& line) {
        return std::to_string(line.speaker) + ":" + std::to_string(line.kind);
    }

    // Starting well above zero keeps a real busy time such as 100.25 distinct from the 0.0 of a
    // speaker with no entry.
    double clock = 100.0;
    bool on = true;
    std::set<uint32_t> table;
    std::vector<std::string> played;
};

struct speech_fixture : screen_fixture {
    fake_sound sound;
    // Declared after `sound`, so the fake is already built when it is installed. The destructor
    // puts the previous one back before the fake goes away.
    Interface::speech_sound_i* previous = Interface::set_speech_sound(&sound);
    // The busy table is shared between tests; an entry left behind would hold back the next test's
    // first line.
    speech_fixture() { Interface::speech_busy_table().clear(); }
    ~speech_fixture() override {
        Interface::set_speech_sound(previous);
        Interface::speech_busy_table().clear();
    }
    // Moves the clock and runs one sub-step.
    void tick(double dt) {
        // The clock moves first so that the step already sees the new time.
        sound.clock += dt;
        step(dt);
    }
    void say(uint32_t speaker, uint32_t kind, const reply_table_t& replies = {}) {
        Interface::speak_voice(core.get(), {speaker, 0, kind}, replies);
    }
};

TEST_F(speech_fixture, QueuedLinesOfOneSpeakerStartAQuarterSecondApart) {
    sound.table = {key(5, 2), key(5, 20)};
    say(5, 2);
    say(5, 20);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:2"}));
    // The line started at 100.0 and keeps its speaker busy for 0.25 s. At 100.2 the second line
    // still waits; at 100.25 it starts.
    EXPECT_EQ(Interface::speech_busy_table()[5], 100.25);
    tick(0.2);
    EXPECT_EQ(sound.played.size(), 1u);
    tick(0.05);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:2", "5:20"}));
}

TEST_F(speech_fixture, ImmediateLinesPlayWhileBusyAndPushTheBusyTime) {
    sound.table = {key(5, 2), key(5, 1)};
    say(5, 2);
    // Only the clock moves, with no step, so the second line can only have been played by the call
    // itself.
    sound.clock += 0.1;
    say(5, 1);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:2", "5:1"}));
    // The busy time is counted anew from the line's start, 100.1 + 0.25, and not added to the
    // earlier 100.25.
    EXPECT_DOUBLE_EQ(Interface::speech_busy_table()[5], 100.35);
}

TEST_F(speech_fixture, KindsThirtyThreeAndFourBringTheirSoundOnlyWhenTheLinePlays) {
    sound.table = {key(5, 33), key(6, 34)};
    say(5, 33);
    say(6, 34);
    say(7, 33);  // not in the table
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:33", "sc025", "6:34", "sc025"}));
    // The count is checked first because indexing the table would itself create an entry.
    EXPECT_EQ(Interface::speech_busy_table().count(7) ? Interface::speech_busy_table()[7] : 0.0, 0.0);
}

TEST_F(speech_fixture, RepliesFollowQueuedOrAtOnce) {
    sound.table = {key(5, 2), key(5, 4), key(6, 2), key(6, 3)};
    // A queued reply kind waits for the first line's busy time.
    say(5, 2, {{2, {6, 2}}});
    // Speaker 6 is free, yet the reply waits, because it follows the first speaker's line.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:2"}));
    tick(0.25);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:2", "6:2"}));
    // An immediate reply kind answers at once.
    sound.played.clear();
    say(5, 4, {{4, {6, 3}}});
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:4", "6:3"}));
}

TEST_F(speech_fixture, TheBattlesSetIsAPackedReplyTable) {
    using Interface::reply_entry;
    const reply_table_t table = Interface::reply_table_of(
        {reply_entry(2, 6, 2), reply_entry(4, 6, 3), reply_entry(4, 7, 9), reply_entry(0, 6, 1),
         reply_entry(5, 0, 1), reply_entry(8, 6, 0)});
    // Six entries shrink to two: those with a zero kind, speaker or reply kind are dropped, and
    // the two for kind 4 become one.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(2).speaker, 6u);
    EXPECT_EQ(table.at(2).kind, 2u);
    // Of two entries for kind 4 the lower counts.
    EXPECT_EQ(table.at(4).speaker, 6u);
    EXPECT_EQ(table.at(4).kind, 3u);
    sound.table = {key(5, 4), key(6, 3)};
    say(5, 4, table);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"5:4", "6:3"}));
}

TEST_F(speech_fixture, CandidateListsPlayOneImmediateLine) {
    sound.table = {key(5, 1), key(6, 3), key(7, 2)};
    std::vector<voice_line_t> lines{{5, 0, 1}, {7, 0, 2}, {6, 0, 3}};
    Interface::speak_voices(core.get(), lines, {});
    // The call uses up the caller's list, so it cannot be passed again as it stands.
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(sound.played.size(), 2u);  // one of 5:1 and 6:3, and the free queued speaker
    // Which of the two immediate lines is chosen is left open, so either is accepted.
    EXPECT_TRUE(sound.played[0] == "5:1" || sound.played[0] == "6:3");
    EXPECT_EQ(sound.played[1], "7:2");
}

TEST_F(speech_fixture, QueueNodeLeavesWithItsLastLineAndComesBackForTheNext) {
    sound.table = {key(5, 2)};
    say(5, 2);
    say(5, 2);
    // Holding the node keeps it readable after its removal and stops a new node from taking the
    // same address, which the comparison below relies on.
    const std::shared_ptr<Interface::speak_t> first = Interface::speak_t::current(core.get());
    ASSERT_FALSE(first->queues.empty());
    std::weak_ptr<Interface::speak_t> weak = first;
    tick(0.3);
    EXPECT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(first->owner(), nullptr);  // removed in the advance that played the last entry
    // The clock is at 100.3 and the second line keeps the speaker busy until 100.55, so this one
    // has to queue, in a new node.
    say(5, 2);
    const std::shared_ptr<Interface::speak_t> second = Interface::speak_t::current(core.get());
    EXPECT_NE(second, first);
    EXPECT_EQ(second->queues.at(5).size(), 1u);
}

TEST_F(speech_fixture, NothingPlaysWhileTheVoiceVolumeIsOff) {
    sound.table = {key(5, 2), key(5, 33)};
    sound.on = false;
    say(5, 33, {{33, {6, 1}}});
    say(5, 2);
    EXPECT_TRUE(sound.played.empty());
    // A line that was refused does not make its speaker busy.
    EXPECT_EQ(Interface::speech_busy_table()[5], 0.0);
    // Zero speakers or kinds are no line.
    sound.on = true;
    say(0, 2);
    say(5, 0);
    EXPECT_TRUE(sound.played.empty());
}

}  // namespace speech_test
