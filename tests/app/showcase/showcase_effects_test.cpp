// The showcase's effect keys: E starts "se002" twice at once (one is heard)
// and once more 0.3 s later, with a flash in effect pass 0; B bursts 300
// billboards in pass 5, as the showcase's start does; T throws a thunder ball
// and R sweeps a beam, as the start does too; P pops texts, F flashes the
// screen and G lights the ground; C crushes the ground, K flashes a critical
// hit and the digits shoot projectiles. S steps through the skill effects,
// each named in the log and played at the centre.
#include "app/showcase/sound_showcase.h"
#include "device/input_devices.h"
#include "effect/skills/crush.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/laser.h"
#include "effect/skills/sword_beam.h"
#include "effect/skills/upper.h"
#include "effect/effect.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/popup.h"
#include "effect/skills/projectile.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace dunvel::startup {
namespace {

// Drives the showcase as a player would: a key is injected, its window messages go to the input
// object, the devices are polled and the showcase runs one frame. The counts build on each other
// from step to step, so a new key press or a change to the start's effects shifts the numbers
// after it.
TEST(ShowcaseEffects, EPlaysTheEffectSoundsAndAFlashAndBBurstsBillboards) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // The window does nothing with input itself. The test takes messages off the queue and passes
    // them to ProcessMessage instead of dispatching them.
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShowcaseEffectsWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShowcaseEffectsWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_EQ(DIApp::Initialize(window), S_OK);
    DIApp& input = *DIApp::instance();
    input.SetKeyboardDevice();
    // The hook object has a name so that it lives to the end of the test; an unnamed temporary
    // would be destroyed within this statement.
    const dunvel::scoped_hook showcase_input_hook(&SetShowcaseInputHook, nullptr);
    // The effect table is global and the counts below are absolute, so leftovers must go first.
    // Doing this after the push would also remove the effects that the start makes.
    ReleaseAllEffects();
    PushSoundShowcase();
    CProcess* showcase = CProcess::FindProcess("SoundShowcase");
    ASSERT_NE(showcase, nullptr);
    platform::testing::capture_debug_output(true);
    // Throws away what was captured so far, so that the log read after the frame holds the output
    // of E's frame and not of the start.
    platform::testing::take_debug_output();
    platform::testing::inject_key(window, 0x08, true);  // E
    MSG m{};
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    // Polling comes after the messages are handed over and before Update, so that the frame sees
    // the key that was just pressed.
    input.PollDevices();
    // Update is given 0.0, so the sound due after 0.3 s is still waiting in the table when the
    // effects are counted.
    showcase->Update(0.0);
    std::string log;
    // The output is UTF-16. Characters beyond ASCII become '?', which is enough to search for the
    // ASCII lines and to print the log on failure.
    for (char16_t c : platform::testing::take_debug_output()) log += c < 0x80 ? static_cast<char>(c) : '?';
    platform::testing::capture_debug_output(false);
    EXPECT_NE(log.find("Effect sound: se002 twice now, once more after 0.3 s"), std::string::npos) << log;
    // The second play at once was refused by the guard; the delayed one waits
    // in the table beside the flash.
    EXPECT_FALSE(SoundRepeatGuard("se002"));
    int sounds = 0, flashes = 0;
    for (CEffect* e : GetEffectTable().entries) {
        if (!e) continue;
        // The sound test comes first, so a sound effect is not taken for a flash whatever its
        // pass; the flash is known just by being in pass 0.
        if (dynamic_cast<CSoundEffect*>(e)) ++sounds;
        else if (e->pass == 0) ++flashes;
    }
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(flashes, 1);
    // The start burst, then B's.
    auto held = [] {
        int n = 0;
        // A pass may have no batcher, as pass 5 has after the release at the end; that counts as
        // zero. Empty slots in the batcher's list are skipped as well.
        if (const CVertexMgr* batcher = GetBillboardBatcher(5))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
        return n;
    };
    EXPECT_EQ(held(), 300);
    // E is not released first. The keys in this test stay down once pressed, and the counts rely
    // on a held key acting once.
    platform::testing::inject_key(window, 0x05, true);  // B
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    EXPECT_EQ(held(), 600);
    // H throws twelve balls on the three throw paths.
    platform::testing::inject_key(window, 0x0B, true);  // H
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    // 600 + 12. B is still down in this frame, and a second burst from it would have given 912.
    EXPECT_EQ(held(), 612);
    int throws[3] = {};
    if (const CVertexMgr* batcher = GetBillboardBatcher(5)) {
        for (const CBillboard* b : batcher->billboards) {
            if (!b) continue;
            // The balls are told from the burst's billboards by the function that moves their
            // position. The three counts of 4 make up H's twelve, so none of the 600 others uses
            // these paths.
            const TrackCallback path = b->tracks[kTrackPosition].callback;
            throws[0] += path == TrackArc3;
            throws[1] += path == TrackDoubleHop3;
            throws[2] += path == TrackThrowWobble3;
        }
    }
    EXPECT_EQ(throws[0], 4);
    EXPECT_EQ(throws[1], 4);
    EXPECT_EQ(throws[2], 4);
    // T throws a thunder ball and R sweeps a beam, one of each beside the start's.
    auto count = [](auto* kind) {
        // The argument carries a type and no object, so callers pass a null pointer cast to the
        // class they want. dynamic_cast gives null for an empty slot, which therefore needs no
        // check, and it counts derived classes too.
        int n = 0;
        for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<decltype(kind)>(e) != nullptr;
        return n;
    };
    EXPECT_EQ(count(static_cast<CThunderBall*>(nullptr)), 1);
    EXPECT_EQ(count(static_cast<CEffectBeam*>(nullptr)), 1);
    // Both keys go down before one Update, so this also checks that a single frame handles more
    // than one new key.
    platform::testing::inject_key(window, 0x17, true);  // T
    platform::testing::inject_key(window, 0x15, true);  // R
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    EXPECT_EQ(count(static_cast<CThunderBall*>(nullptr)), 2);
    EXPECT_EQ(count(static_cast<CEffectBeam*>(nullptr)), 2);
    // P pops four texts, F flashes the screen, G lights the ground.
    platform::testing::inject_key(window, 0x13, true);  // P
    platform::testing::inject_key(window, 0x09, true);  // F
    platform::testing::inject_key(window, 0x0A, true);  // G
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    // The popups made their pieces in their first run and ended: 4 + 5
    // digits, a miss with its echo and a level-up with two.
    EXPECT_EQ(count(static_cast<efEffect::CPopup*>(nullptr)), 0);
    // The popup effects are gone by now, so their output is counted as billboards, and in pass 8,
    // apart from the bursts and balls in pass 5.
    int texts = 0;
    if (const CVertexMgr* batcher = GetBillboardBatcher(8))
        for (const CBillboard* b : batcher->billboards) texts += b != nullptr;
    // 4 + 5 digits, 2 for the miss and its echo, and 3 for the level-up and its two echoes: 14.
    EXPECT_EQ(texts, 14);
    // One more than the 612 after H: T, R, P, F and G together add a single billboard to this
    // pass.
    EXPECT_EQ(held(), 613);
    EXPECT_EQ(count(static_cast<efEffect::CScreenFade*>(nullptr)), 1);
    EXPECT_EQ(count(static_cast<efEffect::CAutoLight*>(nullptr)), 1);
    // The light is counted twice over, as an effect in the table and as an entry in the list of
    // lights, and both must be released at the end.
    EXPECT_EQ(efEffect::EffectLights().size(), 1u);
    // C crushes the ground, K flashes a critical hit, 0 and 4 shoot an arrow
    // and a shuriken.
    platform::testing::capture_debug_output(true);
    // Nothing was kept for T, R, P, F and G; taking the output here makes sure the log starts with
    // the next four keys.
    platform::testing::take_debug_output();
    platform::testing::inject_key(window, 0x06, true);  // C
    platform::testing::inject_key(window, 0x0E, true);  // K
    // The code for 0 is six above the code for 4, so a digit's code cannot be worked out as a base
    // plus the digit.
    platform::testing::inject_key(window, 0x27, true);  // 0
    platform::testing::inject_key(window, 0x21, true);  // 4
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
    input.PollDevices();
    showcase->Update(0.0);
    // The string still holds the text from E's frame, which would otherwise be searched and
    // printed with the new lines.
    log.clear();
    for (char16_t c : platform::testing::take_debug_output()) log += c < 0x80 ? static_cast<char>(c) : '?';
    platform::testing::capture_debug_output(false);
    // Each line is looked for from the start of the log, so the order in which the four keys are
    // handled does not matter.
    for (const char* line : {"Crush: the ground breaks for 2.45 s", "Critical hit: two flashes", "Projectile: kind 0",
                             "Projectile: kind 4"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(count(static_cast<efEffect::CCriticalHit*>(nullptr)), 1);
    // The arrow and the shuriken are the same class with different kinds, so the two keys give a
    // count of 2.
    EXPECT_EQ(count(static_cast<efEffect::CProjectile*>(nullptr)), 2);
    // Releasing the showcase releases its effects.
    ReleaseSoundShowcase();
    EXPECT_EQ(EffectPassCount(0), 0);
    EXPECT_EQ(EffectPassCount(16), 0);
    // The batcher itself must be gone, not merely empty. From the release on, the showcase pointer
    // must not be used either.
    EXPECT_EQ(GetBillboardBatcher(5), nullptr);
    EXPECT_TRUE(efEffect::EffectLights().empty());
    // Input was set up on this window, so it is shut down while the window still exists. The class
    // goes last because Windows refuses to unregister a class that still has a window.
    DIApp::Finalize();
    DestroyWindow(window);
    UnregisterClassA("ShowcaseEffectsWindow", nullptr);
}


// Presses S once for each entry in a list of expected names and then checks that the log names
// them in that order. The effects made along the way stay in the table, so the totals at the end
// also cover effects that other effects start.
TEST(ShowcaseEffects, SStepsThroughTheSkillEffectsNamingEach) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ShowcaseSkillWindow";
    ASSERT_TRUE(RegisterClassExA(&wc));
    HWND window = CreateWindowExA(0, "ShowcaseSkillWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_EQ(DIApp::Initialize(window), S_OK);
    DIApp& input = *DIApp::instance();
    input.SetKeyboardDevice();
    const dunvel::scoped_hook showcase_input_hook(&SetShowcaseInputHook, nullptr);
    // Must come before the push, as in the test above: the totals at the end count the whole
    // table.
    ReleaseAllEffects();
    PushSoundShowcase();
    CProcess* showcase = CProcess::FindProcess("SoundShowcase");
    ASSERT_NE(showcase, nullptr);
    auto count = [](auto* kind) {
        int n = 0;
        for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<decltype(kind)>(e) != nullptr;
        return n;
    };
    // Each press: the key goes down (S, scan code 0x16), the showcase runs a
    // frame, the key comes up.
    auto press_s = [&] {
        MSG m{};
        platform::testing::inject_key(window, 0x16, true);
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
        input.PollDevices();
        showcase->Update(0.0);
        // A held key acts once, so without the release the next S would not count as a new press.
        // The release is polled too, so the device has seen the key up before it goes down again.
        platform::testing::inject_key(window, 0x16, false);
        while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) input.ProcessMessage(m.message, m.wParam, m.lParam);
        input.PollDevices();
    };
    // The order is the showcase's own stepping order, so a new skill effect must be entered here
    // at the same place. The closing "smoke" repeats the first entry: one press beyond the last
    // effect starts the list again.
    const char* const names[] = {"smoke", "CreateUpperOrange", "SpawnUpperWavesRed", "PlayHitThrust3",
                                 "SpawnHitThrust3Blue", "SpawnThunderThrust", "SpawnSparkStreakBurst", "CLaser",
                                 "CLastCurse", "CFireStorm", "CreateFireStormSmall", "CSwordSkill04",
                                 "SpawnSlashBurst", "SpawnSpiralSlash", "SpawnBlueHit", "SpawnBlueHitRings",
                                 "SpawnOrangeHit", "SpawnOrangeHitRings", "SpawnRedHitRing", "CreateComboFlash",
                                 "CThunder", "CThunderVolt", "SpawnLightningBurst", "SpawnRailgun",
                                 "SpawnMagicArrow3", "SpawnLobArrow3", "CThunderBeam", "CThunderBomb",
                                 "SpawnEnchantFlash", "SpawnEnchantCharge", "CreateAria", "CCombo", "CSkillHit1",
                                 "SpawnMachineGunShot", "SpawnShearHit", "SpawnShearHitGreen", "SpawnBlastHit",
                                 "CIceNeedle2", "CPlimStrike", "SpawnStrikeImpact", "CreateFatalHit",
                                 "SpawnRingFlashBurst", "SpawnLineBlast", "SpawnExplosion", "CExplosion blue",
                                 "SpawnThunderGrid", "SpawnThunderGridLoud", "SpawnElementCrush", "SpawnFireBlast",
                                 "SpawnFireBlastSparks", "SpawnFireRingBurst", "SpawnMolotovStorm",
                                 "SpawnSmokeScreen", "CreateFireball", "CreateFireballBlue", "SpawnHeartPop",
                                 "SpawnSmallBlueHit", "SpawnRotateHitBlue", "SpawnPoisonCloud",
                                 "SpawnPoisonCloudBurst", "SpawnPoisonCloudLarge", "SpawnPoisonStrike",
                                 "SpawnDarkPoisonCloud", "SpawnBallFountain", "SpawnSmokeBillow", "SpawnSmokeVortex",
                                 "CBatBlind", "CBatFailItem", "SpawnBubblesAndSmoke", "SpawnBubbleCloud",
                                 "SpawnWhirlWisp", "SpawnWhirlwindColumn", "CDowner", "SpawnStatDownRed",
                                 "SpawnStatDownOrange", "SpawnCrossFall", "SpawnSpiderWeb", "SpawnSpiralRings",
                                 "SpawnShrinkingRings", "SpawnPulsingRings", "CCureBadStatus", "SpawnCureSparkle",
                                 "SpawnCureShower", "CRevival", "CFortune", "SpawnFortuneTrio", "SpawnCrossBurst",
                                 "CSakura", "CreateSakura", "CreateAreaHealing", "CreateHealingBlue",
                                 "CreateHealingViolet", "SpawnLeafHealing", "SpawnHealingRain", "CGodPower",
                                 "SpawnRotateBlow", "SpawnSwordSkill05", "SpawnSkillHitSmoke", "SpawnLightningSpin",
                                 "SpawnBlowSpin", "SpawnKnifeSkill04", "SpawnKnifeCrossSeries", "SpawnKnifeFlurry",
                                 "SpawnKnifeFlurryFixed", "SpawnKnifeFlurrySlow", "SpawnKnifeFlurryFast",
                                 "CMarroSkill7", "CHoumeizan", "CreateBlizzardQuad", "SpawnInwardVortex",
                                 "CBlackHole", "SpawnDotSphere", "SpawnDotRing", "CCatasStone", "CSpecialFire",
                                 "CHeal", "CHealing", "CPointCure", "CCutIn", "CreateCutIn", "CReppa",
                                 "SpawnWindSpin", "SpawnImpactBurst", "SpawnImpactBurstBlue", "SpawnKnifeVolley",
                                 "SpawnSakuraBlow", "SpawnKnifeSakuraRing", "SpawnMapleLeaves", "SpawnShineHitCombo",
                                 "SpawnBlueWhiteSparks", "SpawnMapleStorm", "SpawnThrustStrike", "SpawnCrossSlash",
                                 "SpawnCrossSlashWide", "SpawnCrossSlashBright", "SpawnConvergeRing",
                                 "SpawnCircleFlashEffect", "CMorningShot", "SpawnGridBursts", "SpawnCurlingSprites",
                                 "SpawnRisingStreaks", "SpawnTornado", "CLimeBomb", "CLimeBombMeteo", "CQuillBomb",
                                 "CCrushIce", "SpawnIceSpikes", "SpawnIceSpikeStack", "SpawnBallGlowGrid",
                                 "SpawnGlowGridSlash", "SpawnCrushCross", "SpawnCrushDiamond",
                                 "SpawnCrushDiamondWide", "CDarkMagic", "SpawnDrainBlue", "SpawnDrainPurpleDelayed",
                                 "SpawnDrainFromOffset", "SpawnRisingMotes", "SpawnPaperSummon", "SpawnMusicalNote",
                                 "SpawnBallSwirl", "SpawnRockThrust", "SpawnRingPillar", "SpawnRingPillars",
                                 "CSetTrap", "SpawnWebBurst", "SpawnRingFountain", "CHokaku", "SpawnCaptureConverge",
                                 "SpawnCharmSeal", "CUpperHitEx", "CUpperHitEx2", "SpawnUpperSlashRays",
                                 "SpawnSideSlashRays", "SpawnStoneBurst", "SpawnGroundSlam", "SpawnGroundSlamVolt",
                                 "SpawnUpperLightning", "CDirImpact", "CWaveImpact", "CDownHitEx", "PlayConePair",
                                 "PlayConeFan", "PlayImpactRings", "PlaySweepHit", "PlayFireBottleSmall",
                                 "PlayFireBottle", "PlayFireBottleLarge", "CFire", "CMoveFire", "CBubblePoison",
                                 "CFlareBurst", "PlayPillarFlash", "PlayBloodBurst", "PlayBloodSplash",
                                 "PlayBlueSlashHit", "PlaySwordHitSmall", "PlaySwordHitLarge", "CreateGalaxyBall",
                                 "CVorinAttack", "CVorinGourai", "CVorinHold", "SpawnHeartCharms", "CFireSpear",
                                 "ThrowSpear", "SpawnSpearFan", "RainSpears", "RainSpearsAt", "CreateCurseRain",
                                 "SpawnMagicCircle", "SpawnHealingSpiral", "SpawnColumnCircle", "SpawnPowerSwirl",
                                 "SpawnByakoRain", "SpawnByakoShot", "SpawnBurstFire", "SpawnBurstSwirl",
                                 "SpawnBurstWindBlade", "SpawnBurstThunder", "SpawnBurstCrush", "SpawnBurstIce",
                                 "CResonance", "SpawnCircleFlashes", "SpawnShockHit", "SpawnFireVortex",
                                 "SpawnFireVortexRings", "SpawnWindBurst", "SpawnWindBurstFlat", "smoke"};
    platform::testing::capture_debug_output(true);
    platform::testing::take_debug_output();
    // The number of presses comes from the list, so it covers the wrap back to "smoke" and grows
    // with new entries.
    for (size_t i = 0; i < std::size(names); ++i) press_s();
    std::string log;
    for (char16_t c : platform::testing::take_debug_output()) log += c < 0x80 ? static_cast<char>(c) : '?';
    platform::testing::capture_debug_output(false);
    // The search position only moves forward, which is what checks the order. Some names begin
    // others: if SpawnBlueHit were missing, the search would stop at SpawnBlueHitRings, and the
    // later search for that name would then fail.
    size_t at = 0;
    for (const char* name : names) {
        at = log.find(std::string("Skill effect: ") + name, at);
        // Must end the test on a miss: npos is the largest size_t, so the increment below would
        // wrap it to 0 and the next search would begin at the top again.
        ASSERT_NE(at, std::string::npos) << name << "\n" << log;
        // Steps past the start of this match, so that the same line cannot be found twice; the
        // last "smoke" needs a second line of its own.
        ++at;
    }
    // 164 in all. Update is given 0.0 throughout, so the first column is still in the table after
    // the whole list has been stepped through.
    EXPECT_EQ(count(static_cast<efEffect::CUpper*>(nullptr)), 1 + 6 + 157)
        << "the orange column, the red waves and the column circle's";
    EXPECT_EQ(count(static_cast<efEffect::CLaser*>(nullptr)), 1);
    // The two fire storms, then those inside the element crush, the fire ring
    // burst, the Molotov storm and the maple storm's fire rings.
    EXPECT_EQ(count(static_cast<efEffect::CFireStorm*>(nullptr)), 6);
    // Just the CSwordSkill04 step makes one; SpawnSwordSkill05 later in the list adds none of this
    // class.
    EXPECT_EQ(count(static_cast<efEffect::CSwordSkill04*>(nullptr)), 1);
    ReleaseSoundShowcase();
    EXPECT_EQ(EffectPassCount(16), 0);
    // The same order as in the first test: input, then the window, then its class.
    DIApp::Finalize();
    DestroyWindow(window);
    UnregisterClassA("ShowcaseSkillWindow", nullptr);
}

}  // namespace
}  // namespace dunvel::startup
