// The story's voices, music, sounds and background voices over a real sound
// device mixing into the null sink: play cursors move only as the test
// mixes, so the background channels run on a simulated clock. The music
// window is a recording window of the test's own.
#include "app/settings.h"
#include "device/music.h"
#include "device/sound_levels.h"
#include "device/sound_fixture.h"
#include "engine/registry.h"
#include "script/scene/back_voices.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/scene/story_sound.h"
#include "script/host/system_flags.h"
#include "support/temp_folder.h"

#include "fuzz/script_api_driver.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace story_sound_test {

// One music request as the test's window received it. The text is an owned copy, because the
// sender's pointer need not stay valid after the message has been handled.
struct music_message {
    UINT message;
    WPARAM wparam;
    std::string text;  // the file of a play request
};
std::vector<music_message> g_music;

// Takes the five messages from WM_USER to WM_USER + 4 as music requests and passes the rest to the
// default procedure, which window creation depends on. Only WM_USER carries a string in lparam;
// reading the others as text would treat a plain number as an address.
LRESULT record_music(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= WM_USER && message <= WM_USER + 4) {
        g_music.push_back({message, wparam,
                           message == WM_USER && lparam ? std::string(reinterpret_cast<const char*>(lparam)) : ""});
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Gives each test a sound device, a temporary folder for the registry, cleared story state, short
// wave files and a window that records music requests. Tests drive time themselves: mixing moves
// the play cursors, and tick() also runs the background channels.
class StorySound : public soundtest::sound_device_test {
protected:
    void SetUp() override {
        sound_device_test::SetUp();
        platform::testing::set_registry_folder(registry_.path().string());
        dunvel::settings::ResetSettings();
        ResetStorySound();
        ResetSystemFlags();
        ResetReplayState();
        ScriptVariables().clear();
        // 4000 samples at 8000 a second make voices of half a second, a length the tests on voice
        // time and on gaps count with.
        for (const char* name : {"Me01", "Me02", "Me03", "La01", "Or01", "MeA", "MeB", "Zz01"})
            write(std::string("voice/") + name + ".wav", soundtest::wave(1, 8000, 16, soundtest::constant16(4000, 900)));
        // 24000 samples last three seconds, long enough for a voice to be still playing while
        // another one fades.
        for (const char* name : {"MeLong", "MeMain", "ZzMain"})
            write(std::string("voice/") + name + ".wav", soundtest::wave(1, 8000, 16, soundtest::constant16(24000, 900)));
        write("sound/rain.wav", soundtest::wave(1, 8000, 16, soundtest::constant16(800, 900)));
        write("sound/wind.wav", soundtest::wave(1, 8000, 16, soundtest::constant16(800, 900)));
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = record_music;
        wc.lpszClassName = "story_sound_music";
        RegisterClassExA(&wc);
        music = CreateWindowExA(0, "story_sound_music", "", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        SetMusicWindowForTests(music);
        // Cleared last, so that each test counts only the messages it causes itself.
        g_music.clear();
    }
    void TearDown() override {
        // Channels and loops are stopped while the sound device still exists, since the base class
        // tears down last. The music window is likewise taken out of use before it is destroyed,
        // and its class can be unregistered only once no window of it is left.
        ClearBackVoiceChannels();
        StopLoopingSounds();
        ResetStorySound();
        SetMusicWindowForTests(nullptr);
        DestroyWindow(music);
        UnregisterClassA("story_sound_music", nullptr);
        ResetReplayState();
        ResetSystemFlags();
        ScriptVariables().clear();
        dunvel::settings::ResetSettings();
        platform::testing::set_registry_folder("");
        sound_device_test::TearDown();
    }
    // Moves every play cursor on by `seconds` and updates the channels.
    void tick(double seconds) {
        (void)mix(static_cast<size_t>(seconds * 44100.0));
        // Runs after the mixing, so the channels see cursors that have already moved by the same
        // time. A step of 0.05 mixes 2205 frames at 44100 a second.
        UpdateBackVoices(seconds);
    }
    static DWORD registry_word(const char* name) {
        // A marker that stays in place when the read stores nothing, which lets a test tell a
        // missing value from a stored one.
        DWORD v = 0xDEAD;
        (void)GetRegistryValue(HKEY_CURRENT_USER, u"voice", name, &v, 4);
        return v;
    }
    static bool playing(DSSound* s) { return s && (s->GetStatus() & DSBSTATUS_PLAYING); }

    testsupport::temp_folder registry_;
    HWND music = nullptr;
};

TEST_F(StorySound, VoiceRowsAndVolumes) {
    struct Case {
        const char* name;
        int32_t row;
        int32_t volume;
    };
    // The row follows the first two letters in either case: "me1" gives 0, "Or01" gives 1, and
    // both "lady01" and "LA01" give 2. Anything else falls to row 3. A leading star also lands in
    // row 3 but has volume 0, so row and volume have to be checked separately.
    const Case cases[] = {{"_x", 3, 100}, {"*x", 3, 0},   {"lady01", 2, 100}, {"LA01", 2, 100},
                          {"Or01", 1, 100}, {"me1", 0, 100}, {"Zz01", 3, 100},   {"", 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VoiceCharacterRowOf(c.name), c.row) << c.name;
        EXPECT_EQ(StoryVoiceVolume(c.name, 1), c.volume) << c.name;
    }
    EXPECT_EQ(StoryVoiceVolume(nullptr, 0), 0);
    // Both "lady01" and "LA01" belong to row 2; the later one in the table has replaced the
    // earlier.
    EXPECT_EQ(VoiceSettings()[2], "LA01") << "the last voice heard of the group";
}

TEST_F(StorySound, TheFourGroupsStartUnreadAtFullVolume) {
    // The end row is included because it is a real group, the one for voices that match no other.
    for (int32_t row = 0; row <= kVoiceEndRow; ++row) {
        const VoiceRowSettings group = VoiceRowSettingsOf(row);
        EXPECT_EQ(group.needs_store, 1) << row;
        EXPECT_EQ(group.word, 100) << row;
    }
    // The first use clears the flag; the others stay unread.
    (void)StoryVoiceVolume("Or01", 0);
    // Asking for one voice loads only its own row. Rows 0 and 3 keep their mark, so a later first
    // use can still read or store their words.
    EXPECT_EQ(VoiceRowSettingsOf(1).needs_store, 0);
    EXPECT_EQ(VoiceRowSettingsOf(0).needs_store, 1);
    EXPECT_EQ(VoiceRowSettingsOf(kVoiceEndRow).needs_store, 1);
}

TEST_F(StorySound, FirstUseWritesTheWordAndTheGenderSwitchHolds) {
    const DWORD off = 0;
    // Has to be stored before any volume is asked for, because the first use of a group takes the
    // switch into its word.
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"voice", "female", REG_DWORD, &off, 4));
    EXPECT_EQ(registry_word("MENS"), 0xDEADu) << "nothing stored before the first use";
    // With the switch at 0 the La and Or voices are silent, while Me voices and those of no group
    // keep their 100.
    EXPECT_EQ(StoryVoiceVolume("La01", 0), 0);
    EXPECT_EQ(StoryVoiceVolume("Or01", 0), 0);
    EXPECT_EQ(StoryVoiceVolume("Me01", 0), 100);
    EXPECT_EQ(StoryVoiceVolume("Zz01", 0), 100);
    EXPECT_EQ(registry_word("MENS"), 100u);
    // The percentage sits in the low bits and the switch adds bit 17, so the volume of 100 is kept
    // under the silence: 100 + 131072 = 131172.
    EXPECT_EQ(registry_word("LADIES"), 100u | (1u << 17));
    EXPECT_EQ(registry_word(""), 100u) << "the voices of no group";
    // A stored word is used as it is: 40 percent, then muted.
    SetVoiceRowSettings(0, {0, 40});
    EXPECT_EQ(StoryVoiceVolume("Me01", 0), 40);
    // Bit 16 mutes the group without losing its 40 percent. The leading 0 says that the word needs
    // no first-use storing, so it is taken as given.
    SetVoiceRowSettings(0, {0, 40 | (1 << 16)});
    EXPECT_EQ(StoryVoiceVolume("Me01", 0), 0);
}

TEST_F(StorySound, TheFirstVoiceAfterAPageStopsTheOthers) {
    EXPECT_EQ(CmdPlayVoice("Me01", 1), 1);
    EXPECT_EQ(CmdPlayVoice("Me02", 1), 1);
    ASSERT_EQ(Voices().playing.size(), 2u) << "two voices of one page overlap";
    EXPECT_TRUE(AnyVoicePlaying());
    // Set by hand in place of a page change. Without it Me03 would join the list as a third voice;
    // with it Me01 and Me02 are stopped and Me03 is left alone.
    Voices().next_stops_others = true;
    EXPECT_EQ(CmdPlayVoice("Me03", 1), 1);
    ASSERT_EQ(Voices().playing.size(), 1u);
    EXPECT_STREQ(Voices().playing[0]->name(), "Me03");
    EXPECT_EQ(CmdPlayVoice("Missing", 1), 0) << "a missing file fails and adds nothing";
    EXPECT_EQ(CmdPlayVoice("*quiet", 1), 1) << "nothing to play counts as played";
    EXPECT_EQ(Voices().playing.size(), 1u);
    StopAllVoices();
    EXPECT_TRUE(Voices().playing.empty());
}

TEST_F(StorySound, VoiceTimeSkipsALoopingBuffer) {
    // Asked by name, the function gives the length of the file, 4000 / 8000 = 0.5 seconds, with no
    // voice playing. A file that cannot be found counts as 0.
    EXPECT_DOUBLE_EQ(GetVoiceTime("Me01"), 0.5);
    EXPECT_DOUBLE_EQ(GetVoiceTime("Missing"), 0.0);
    ASSERT_EQ(CmdPlayVoice("MeLong", 1), 1);
    ASSERT_EQ(CmdPlayVoice("Me01", 1), 1);
    (void)Voices().playing[1]->buffer()->Play(0, 0, DSBPLAY_LOOPING);
    (void)mix(44100 / 4);
    // Asked with null, it gives the position reached by the playing voices. A quarter of 44100
    // frames was mixed, so MeLong stands at 0.25 seconds.
    EXPECT_NEAR(GetVoiceTime(nullptr), 0.25, 0.01) << "the looping voice's position is not finite";
    StopAllVoices();
    EXPECT_EQ(GetVoiceTime(nullptr), 0.0);
}

TEST_F(StorySound, FadeVoiceGivesEveryVoiceOneTarget) {
    dunvel::sound::levels().voice = 10000;
    ASSERT_EQ(CmdPlayVoice("MeLong", 1), 1);
    ASSERT_EQ(CmdPlayVoice("Me01", 1), 1);
    (void)Voices().playing[0]->SetVolume(-300);
    // The fade is started through the script function, so the binding is covered along with the
    // sound code. The voices are held outside the Lua state and go on after it is closed.
    lua_State* L = testsupport::open_api_state();
    ASSERT_EQ(luaL_dostring(L, "_fadevoice(50, 1)"), 0) << lua_tostring(L, -1);
    lua_close(L);
    ASSERT_EQ(Voices().playing.size(), 2u);
    for (DSSound* voice : Voices().playing) EXPECT_EQ(voice->volume_percent, 50);
    // Slightly more than the one second of the fade, so both voices have arrived. One began at
    // -300, so equal values at the end mean a shared target and not a shared change.
    run_for(1100);
    const int32_t target = Voices().playing[0]->attenuation();
    EXPECT_EQ(Voices().playing[1]->attenuation(), target);
    // 50 percent of the level 10000 is 5000, counted up from the silent end at -10000.
    EXPECT_EQ(target, -5000) << "half of the full voice level";
}

TEST_F(StorySound, MusicByNumber) {
    PlayMusic(3, 2, 100);
    // A new number sends stop, play, volume and pause in this order. The number is written with
    // two digits in the file name, 3 becoming "bgm03a.wav", and the second argument travels as the
    // wparam of the play message.
    ASSERT_EQ(g_music.size(), 4u);
    EXPECT_EQ(g_music[0].message, WM_MUSIC_STOP);
    EXPECT_EQ(g_music[1].message, WM_MUSIC_PLAY);
    EXPECT_EQ(g_music[1].wparam, 2u);
    EXPECT_NE(g_music[1].text.find("bgm03a.wav"), std::string::npos) << g_music[1].text;
    EXPECT_EQ(g_music[2].message, WM_MUSIC_VOLUME);
    EXPECT_EQ(g_music[3].message, WM_MUSIC_PAUSE);
    EXPECT_EQ(g_music[3].wparam, 0u);
    EXPECT_EQ(GetScriptVar("MusicNo"), 3);

    g_music.clear();
    PlayMusic(3, 2, 100);
    EXPECT_TRUE(g_music.empty()) << "the number that plays already";
    // Lifts the check for the number already playing, so the same request that was just ignored
    // sends all four messages again.
    MusicRestart() = 1;
    PlayMusic(3, 2, 100);
    EXPECT_EQ(g_music.size(), 4u) << "a load restarts it";

    g_music.clear();
    // Number 0 means no music: the stop is sent alone, and the script variable goes to 0 with it.
    PlayMusic(0, 0, 100);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].message, WM_MUSIC_STOP);
    EXPECT_EQ(GetScriptVar("MusicNo"), 0);

    g_music.clear();
    // During a replay no message goes out and the last request wins. The fade to 60 overwrites the
    // recorded 80, and MusicNo still becomes 5, so a script that reads it sees the number it asked
    // for.
    Replay().script_loading = 1;
    PlayMusic(5, 1, 80);
    FadeMusicVolume(60, 1.0);
    EXPECT_TRUE(g_music.empty()) << "a replay only records the music";
    EXPECT_EQ(Replay().pending_music.number, 5);
    EXPECT_EQ(Replay().pending_music.volume, 60);
    EXPECT_EQ(GetScriptVar("MusicNo"), 5);
    // The stop follows the same rule and clears the recorded number instead of sending a message.
    StopMusicByScript();
    EXPECT_EQ(Replay().pending_music.number, 0);
    Replay().script_loading = 0;
}

TEST_F(StorySound, NamedSoundsLoopAndReplaceEachOther) {
    // A repeat of -1 loops the sound and enters it in the looping list. A repeat of 0, used for
    // "w" below, leaves that list alone, yet the sound can still be found by its name.
    CmdPlaySound("rain", "r", 100, -1);
    ASSERT_EQ(LoopingSounds().size(), 1u);
    DSSound* first = LoopingSounds()[0].sound;
    EXPECT_TRUE(first->GetStatus() & DSBSTATUS_LOOPING);
    CmdPlaySound("wind", "w", 100, 0);
    EXPECT_EQ(LoopingSounds().size(), 1u) << "repeat 0 plays once even with a name";
    ASSERT_NE(FindNamedSound("w"), nullptr);
    EXPECT_FALSE(FindNamedSound("w")->GetStatus() & DSBSTATUS_LOOPING);
    // Reuses the name "r" for another file. The list keeps one entry, now with "wind", so the
    // pointer taken from the first sound must not be used from here on.
    CmdPlaySound("wind", "r", 50, -1);
    ASSERT_EQ(LoopingSounds().size(), 1u) << "the second of a name stops the first";
    EXPECT_EQ(LoopingSounds()[0].file, "wind");
    EXPECT_EQ(FindNamedSound("r"), LoopingSounds()[0].sound);
    CmdStopSound("r");
    EXPECT_TRUE(LoopingSounds().empty());
    EXPECT_EQ(FindNamedSound("r"), nullptr);

    Replay().script_loading = 1;
    CmdPlaySound("rain", "", 100, -1);
    CmdPlaySound("rain", "x", 100, -1);
    EXPECT_EQ(LoopingSounds().size(), 1u) << "only loops start during a replay";
    Replay().script_loading = 0;
}

TEST_F(StorySound, FindNamedSoundGivesTheEarlierOfTwo) {
    CmdPlaySound("rain", "same", 100, 0);
    DSSound* earlier = FindNamedSound("same");
    ASSERT_NE(earlier, nullptr);
    DSSound* later = nullptr;
    // Created directly on the device, because playing a second sound through the command could
    // stop the first one of that name. The test then has to name and release it itself.
    ASSERT_EQ(DirectSound::instance()->CreateWaveBuffer(path("sound/wind.wav").c_str(), &later, DSBCAPS_CTRLVOLUME, 0, 1.0f),
              S_OK);
    ASSERT_EQ(later->SetName("same"), S_OK);
    EXPECT_EQ(FindNamedSound("same"), earlier);
    (void)later->Release();
}

TEST_F(StorySound, OneVoiceRepeatsWithShortGaps) {
    CmdBackVoice(1, {{"Me01", 100}});
    std::vector<double> starts;
    // Starts at a value meant to match no voice. A new start is told by the serial and not by the
    // pointer, since a freed sound's address may be used again.
    int32_t serial = -1;
    for (int step = 0; step < 100; ++step) {
        tick(0.05);
        const DSSound* current = BackVoiceChannels().at(1).current;
        if (current && current->serial() != serial) {
            serial = current->serial();
            starts.push_back(step * 0.05);
        }
    }
    // The half-second voice, a gap of up to half a second and one tick make at most about 1.05
    // seconds a round, so four starts fit into the five simulated seconds.
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 1; i < starts.size(); ++i) {
        // Start to start includes the voice itself, so its 0.5 seconds are taken off. A start 0.8
        // seconds after the last leaves a gap of 0.3. The upper bound allows one tick more, as
        // starts are seen only at steps of 0.05.
        const double gap = starts[i] - starts[i - 1] - 0.5;  // after the 0.5 s voice ends
        EXPECT_GE(gap, 0.0) << i;
        EXPECT_LE(gap, 0.5 + 0.05) << i;
    }
}

TEST_F(StorySound, TwoVoicesComeTwiceEachFromTheShuffledBag) {
    CmdBackVoice(2, {{"MeA", 100}, {"", 0}, {"MeB", 100}});
    BackVoiceChannel& channel = BackVoiceChannels().at(2);
    ASSERT_EQ(channel.entries.size(), 2u) << "an empty pair is skipped, later ones still count";
    // Fixed generator words make the shuffle repeatable, and they must be in place before the
    // first tick draws from it. The order expected below depends on them and on how many numbers
    // the channel draws.
    channel.random = {123, 456, 789, 1011};
    std::vector<std::string> picks;
    int32_t serial = -1;
    // Stops after four picks, one full bag with each voice twice; the 200 steps only keep a
    // channel that never starts from looping for ever.
    for (int step = 0; step < 200 && picks.size() < 4; ++step) {
        tick(0.05);
        if (channel.current && channel.current->serial() != serial) {
            serial = channel.current->serial();
            picks.push_back(channel.current_name);
        }
    }
    EXPECT_EQ(picks, (std::vector<std::string>{"MeA", "MeB", "MeA", "MeB"}));
}

TEST_F(StorySound, AMainVoiceOfTheCharacterOrOfNoGroupFadesTheChannel) {
    int32_t number = 30;
    for (const char* main : {"MeMain", "ZzMain"}) {
        // A new channel number for each main voice, 31 and then 32, so the second round starts
        // without a timer left by the first.
        CmdBackVoice(++number, {{"MeLong", 100}});
        tick(0.05);
        BackVoiceChannel& channel = BackVoiceChannels().at(number);
        ASSERT_NE(channel.current, nullptr) << main;
        // The test takes its own reference on the next line, because the channel lets go of the
        // sound while the loop below still asks whether it is playing.
        DSSound* murmur = channel.current;
        (void)murmur->AddRef();
        ASSERT_EQ(CmdPlayVoice(main, 1), 1);
        double t = 0.0;
        while (channel.current && t < 1.0) tick(0.05), t += 0.05;
        // The two waits together take about 1.1 seconds, well inside the three seconds of the main
        // voice, so its end cannot be what changes the channel.
        EXPECT_LE(t, 0.5 + 0.05) << main << ": gives way at the next check, within half a second";
        double fade = 0.0;
        while (playing(murmur) && fade < 2.0) tick(0.05), fade += 0.05;
        EXPECT_NEAR(fade, 0.5, 0.06) << main << ": fades out over half a second";
        EXPECT_EQ(channel.current, nullptr) << main << ": nothing new while the main voice plays";
        (void)murmur->Release();
        // The main voice has time left and would hold back the next round's channel, so it is
        // stopped before the loop goes on.
        StopAllVoices();
        CmdStopBackVoice(channel);
    }
}

TEST_F(StorySound, BackMuteAndFailingVoices) {
    CmdBackVoice(4, {{"MeLong", 100}});
    tick(0.05);
    BackVoiceChannel& channel = BackVoiceChannels().at(4);
    ASSERT_NE(channel.current, nullptr);
    dunvel::settings::Settings().BackMute = 1;
    // Eleven ticks of 0.05 make 0.55 seconds, just past one half-second check. The voice has then
    // left current but its half-second fade is still under way, so it is found in the fading list.
    for (int i = 0; i < 11; ++i) tick(0.05);
    EXPECT_EQ(channel.current, nullptr);
    EXPECT_FALSE(channel.fading.empty());
    dunvel::settings::Settings().BackMute = 0;
    for (int i = 0; i < 11; ++i) tick(0.05);
    EXPECT_NE(channel.current, nullptr) << "a voice starts again at the next check";

    // SetUp writes neither file, so each try to start a voice fails.
    CmdBackVoice(5, {{"Gone1", 100}, {"Gone2", 100}});
    tick(0.05);
    // Read after a single tick: the wait is set in that update and not yet counted down, which
    // allows the exact comparison with 5.0.
    EXPECT_EQ(BackVoiceChannels().at(5).timer, 5.0) << "every voice failed: wait five seconds";
}

}  // namespace story_sound_test
