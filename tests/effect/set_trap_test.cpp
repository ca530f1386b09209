// The trap web: it grows to size and stays, fades only when told and only
// on active-layer time, draws its disc darkening and leaves the device as
// it found it; the ring fountain's rings and glows; the web burst.
#include "drain_harness.h"

#include "effect/skills/set_trap.h"

#include "engine/render_state.h"

namespace set_trap_test {

using namespace effecttest;
using namespace efEffect;

using SetTrap = drain_harness;

const D3DXVECTOR3 kAt(0.0f, -1.0f, 0.0f);

// The trap's three pieces keep fixed proportions of 1, 0.8 and 1.2 times its size, equal in x and
// y. The tolerance grows with the size. The caller must know that three pieces exist, since they
// are indexed unchecked.
void expect_sizes(const CSetTrap& trap, float size) {
    const float want[3] = {size, 0.8f * size, 1.2f * size};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(trap.pieces[i]->half_size.x, want[i], 1e-4f * size) << i;
        EXPECT_NEAR(trap.pieces[i]->half_size.y, want[i], 1e-4f * size) << i;
    }
}

TEST_F(SetTrap, ItGrowsToFullSizeByThreeTenthsOfASecondAndStaysThere) {
    auto* trap = new CSetTrap(kAt, 4.0f);
    ASSERT_EQ(trap->pieces.size(), 3u);
    EXPECT_EQ(trap->pieces[0]->pass, 6);
    EXPECT_EQ(trap->pieces[0]->colour, 0x64FFFFFFu);
    EXPECT_EQ(trap->pieces[1]->colour, 0xC86464C8u);
    // The first frame adds no time, so 17 more reach 0.283 s, just short of full size at 0.3 s.
    // The two frames that follow reach 0.317 s.
    run(60.0, 1 + 17);
    EXPECT_LT(trap->pieces[0]->half_size.x, 3.99f) << "still growing at 0.28 s";
    run(60.0, 2);
    expect_sizes(*trap, 4.0f);
    // The pieces must not end with their own lifetime: the trap keeps them alive and at full size
    // until it is told to fade.
    run(60.0, 150);  // 2.5 s: past the pieces' lifetime
    ASSERT_EQ(live<CSetTrap>().size(), 1u);
    expect_sizes(*trap, 4.0f);
    // The flashes of web and ring came at 1 s with the delayed sound.
    EXPECT_EQ(timed_sounds(), (std::vector<std::pair<std::string, double>>{
                                  {"ef109b", 0.0}, {"ef075", 0.0}, {"ef107", 1.0}}));
}

TEST_F(SetTrap, TheFadeHalvesTheAlphasHalfWayAndEndsTheMark) {
    auto* trap = new CSetTrap(kAt, 4.0f);
    run(60.0, 10);
    // A value other than 0 leaves fade_duration at 0, which is how a trap that is not fading is
    // recognised here.
    trap->SetParam3(7);
    EXPECT_EQ(trap->fade_duration, 0.0) << "only 0 starts the fade";
    trap->SetParam3(0);
    // The fade takes 0.5 s, so 0.25 s halves each alpha: 0x64 (100) becomes 0x32 (50) and 0xC8
    // (200) becomes 0x64 (100). The rgb stays as it was.
    UpdateAllEffects(0.25);
    EXPECT_EQ(trap->pieces[0]->colour, 0x32FFFFFFu);
    EXPECT_EQ(trap->pieces[1]->colour, 0x646464C8u);
    EXPECT_EQ(trap->pieces[2]->param.colour, 0x646464C8u);
    // The third piece also carries its alpha as a fraction in start_alpha, which has to follow the
    // fade along with param.colour.
    EXPECT_FLOAT_EQ(trap->pieces[2]->start_alpha, 100.0f / 255.0f);
    // A restart here would put the alpha back up. Instead the time runs on to 0.45 s, where a
    // tenth of 200 is left, 20 or 19 by rounding, and the last 0.05 s completes the fade and ends
    // the trap.
    trap->SetParam3(0);  // again: changes nothing
    UpdateAllEffects(0.2);
    EXPECT_LE(trap->pieces[1]->colour >> 24, 20u) << "a tenth of 0xC8 left";
    EXPECT_GE(trap->pieces[1]->colour >> 24, 19u);
    UpdateAllEffects(0.05);
    EXPECT_TRUE(live<CSetTrap>().empty());
}

TEST_F(SetTrap, AnInactiveLayerHoldsTheGrowthAndTheFade) {
    auto* trap = new CSetTrap(kAt, 4.0f);
    run(60.0, 4);
    trap->SetParam3(0);
    const uint32_t saved = ActiveLayerMask();
    // With no layer active, 0.3 s passes for the effects but not for this trap. On an active layer
    // that time would finish the growth and take the fade past its half.
    SetActiveLayerMask(0);
    const double grown = trap->pieces[0]->elapsed;
    const float size = trap->pieces[0]->half_size.x;
    UpdateAllEffects(0.3);
    // The mask is shared state, so it is put back before the checks, the last of which can leave
    // the test early.
    SetActiveLayerMask(saved);
    EXPECT_EQ(trap->pieces[0]->elapsed, grown);
    EXPECT_EQ(trap->pieces[0]->half_size.x, size);
    EXPECT_EQ(trap->fade_elapsed, 0.0);
    ASSERT_EQ(live<CSetTrap>().size(), 1u);
}

TEST_F(SetTrap, DrawDarkensWithTheDiscAndPutsTheDeviceBack) {
    auto* trap = new CSetTrap(D3DXVECTOR3(0.0f, -1.0f, 2.0f), 4.0f);
    run(60.0, 20);
    IDirect3DDevice9* d = device();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    // A world transform other than the identity is set on purpose: if Draw left its own behind,
    // the translation read back at the end would differ.
    dunvel::graphic::set_world_transform(world);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The draws recorded so far are taken and dropped, so the list read after Draw holds the
    // trap's three alone.
    take_draws();
    d->BeginScene();
    EXPECT_TRUE(trap->Draw());
    d->EndScene();
    const auto draws = take_draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].state->render[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_ZERO));
    // ZERO with INVSRCCOLOR leaves the target multiplied by one minus the source, so the disc can
    // darken but not add light. The next draw adds to the target with ONE, so the blend has to
    // change between the two.
    EXPECT_EQ(draws[0].state->render[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCCOLOR));
    EXPECT_EQ(draws[1].state->render[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    DWORD source = 0, destination = 0;
    d->GetRenderState(D3DRS_SRCBLEND, &source);
    d->GetRenderState(D3DRS_DESTBLEND, &destination);
    EXPECT_EQ(source, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_ONE));
    D3DMATRIX after{};
    d->GetTransform(D3DTS_WORLD, &after);
    EXPECT_EQ(after._41, 1.0f);
    EXPECT_EQ(after._43, 3.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The test's own translation is cleared so that it does not carry over to later drawing.
    dunvel::graphic::set_world_transform(identity);
}

TEST_F(SetTrap, TheFountainMakesARingPerTenthOfItsDurationAndTwentyGlows) {
    struct Case {
        double duration;
        std::vector<double> starts;
    };
    // Rings come one per whole tenth of a second: 0.05 s holds none and 0.35 s holds three, each
    // delayed 0.1 s more than the one before. The twenty glows come whatever the duration, even
    // with no ring.
    for (const Case& c : {Case{0.05, {}}, Case{0.35, {0.0, -0.1, -0.2}}}) {
        SCOPED_TRACE(c.duration);
        sounds().clear();
        SpawnRingFountain(kAt, 2.0f, c.duration);
        std::vector<double> starts;
        for (const CBillboard* ring : pieces(5, "wind_00")) starts.push_back(ring->elapsed);
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.starts[i], 1e-12);
        const std::vector<CBillboard*> glows = pieces(5, "ball_03");
        ASSERT_EQ(glows.size(), 20u);
        for (const CBillboard* g : glows) {
            EXPECT_GE(g->colour >> 24, 140u);
            EXPECT_LE(g->colour >> 24, 254u);
            EXPECT_EQ(g->colour & 0x00FFFFFFu, 0x6464C8u);
            EXPECT_EQ(g->tracks[kTrackPosition].b[1], -30.0f);
        }
        EXPECT_EQ(sounds(), std::vector<std::string>{"ef600"});
        // The next case counts its pieces from nothing, so this one's must be gone.
        ReleaseAllEffects();
    }
}

TEST_F(SetTrap, TheWebBurstSpreadsSixWebsATenthApart) {
    SpawnWebBurst(kAt, 2.0f);
    const std::vector<CBillboard*> webs = pieces(5, "s_spiderweb");
    // One web of half size 0.8 × 2 = 1.6 comes first, then the six that spread. The first of those
    // starts at once and the last after 0.5 s, so index i waits 0.1 (i - 1).
    ASSERT_EQ(webs.size(), 7u);
    EXPECT_EQ(webs[0]->half_size.x, 1.6f);
    for (int i = 1; i < 7; ++i) EXPECT_NEAR(webs[i]->elapsed, -0.1 * (i - 1), 1e-12) << i;
    EXPECT_EQ(pieces(5, "circle_17").size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef107", "ef075b", "ef098", "ef103"}));
}

}  // namespace set_trap_test
