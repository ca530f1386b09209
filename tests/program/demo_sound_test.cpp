// The demo story's sound through the real program, headless on the null
// sound device: its music, the looping wind, the two-murmur background
// channel and the two voiced lines, then the quiet of the hall. The checks
// read the game's state, never the log.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "device/dsound_device.h"
#include "device/music.h"
#include "script/scene/back_voices.h"
#include "script/message/message_log.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/scene/story_sound.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace demo_sound_test {

using namespace playtest;
using namespace demo_steps;

bool voice_playing(const char* name) {
    for (DSSound* s : Voices().playing)
        if (s->name() && std::string(s->name()) == name && (s->GetStatus() & DSBSTATUS_PLAYING)) return true;
    return false;
}

const BackVoiceChannel* murmurs() {
    const auto it = BackVoiceChannels().find(1);
    return it == BackVoiceChannels().end() ? nullptr : &it->second;
}

bool logged_voice(const char* name) {
    const MessageLog& log = GetMessageLog();
    for (size_t i = 0; i < log.count(); ++i)
        for (const std::string& v : log.entry(i).voices)
            if (v == name) return true;
    return false;
}

play_t play_story_sound(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    // The road's music, its wind and its murmurs.
    EXPECT_EQ(GetScriptVar("MusicNo"), 1);
    PLAY_UNTIL(d, dunvel::music::running(), 60);
    EXPECT_NE(dunvel::music::current_name().find("bgm01"), std::string::npos) << dunvel::music::current_name();
    PLAY_ASSERT(LoopingSounds().size() == 1);
    EXPECT_EQ(LoopingSounds()[0].name, "wind");
    EXPECT_NE(FindNamedSound("wind"), nullptr);
    PLAY_ASSERT(murmurs() != nullptr);
    EXPECT_EQ(murmurs()->entries.size(), 2u);
    PLAY_UNTIL(d, murmurs()->current != nullptr, 60);
    EXPECT_NE(murmurs()->current_name.find("_murmur01"), std::string::npos);

    // The traveller speaks: no murmur of his group plays over him.
    READ_PAGES_UNTIL(d, voice_playing("Me_traveller01"));
    PLAY_UNTIL(d, !murmurs()->current || murmurs()->current_name.rfind("La_", 0) == 0, 60);
    for (int i = 0; i < 120; ++i) {
        PLAY_ASSERT(!murmurs()->current || murmurs()->current_name.rfind("Me_", 0) != 0);
        co_await d.frame();
    }

    // The left road at the fork (a menu takes no key held as it opens), the
    // guide answers, then the hall is quiet.
    READ_PAGES_UNTIL(d, FramedMenus().active);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, !FramedMenus().active, 120);
    READ_PAGES_UNTIL(d, voice_playing("La_guide01"));
    READ_PAGES_UNTIL(d, GetScriptVar("Floor") == 1);
    EXPECT_EQ(murmurs()->play, 0);
    EXPECT_TRUE(murmurs()->entries.empty());
    EXPECT_TRUE(LoopingSounds().empty());
    EXPECT_TRUE(logged_voice("Me_traveller01"));
    EXPECT_TRUE(logged_voice("La_guide01"));
}

// A suite of its own: the program starts once per process.
class DemoSound : public demo_program_test {};

TEST_F(DemoSound, MusicWindVoicesAndMurmursPlayAndStop) {
    driver_t driver(&play_story_sound);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_sound_test
