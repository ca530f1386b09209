// The radar: its types, the blips of the shown actors by marker kind, the
// pings with their per-kind counters, and what it asks of the floor's radar
// map. No device: the batches are read as built.
#include "actor_fixture.h"
#include "battle/system/system_floor.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/radar.h"
#include "interface/screen.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace radar_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;
using Interface::radar_t;

// Counts what the radar asks of the map's textures.
struct counting_canvas final : ROGUE::radar_canvas_i {
    // The map's canvas is made through the factory and the tests hold no pointer to it, so the
    // counts are static. They outlive a test, which is why radar_test's constructor clears them.
    static inline int redraws = 0;
    static inline std::vector<std::array<float, 4>> draws;
    // Building reports success and has_radar says yes although no texture exists, so the radar
    // goes on to its drawing calls without a device.
    bool build(const ROGUE::CRogueMap&, int, bool) override { return true; }
    void redraw_open_map(const ROGUE::CRogueMap&) override { ++redraws; }
    void seen(const ROGUE::CRogueMap&, int, int, int, int) override {}
    void release() override {}
    bool has_radar() const override { return true; }
    void draw(float l, float t, float w, float h) override { draws.push_back({l, t, w, h}); }
};
std::unique_ptr<ROGUE::radar_canvas_i> make_counting_canvas(ROGUE::CRogueMap&) {
    return std::make_unique<counting_canvas>();
}

// Gives each test a 10 x 8 cell floor connected to the interface, with the counting canvas
// installed. Tests place marked actors, choose a radar type, draw, and read the vertices and
// pings.
struct radar_test : actor_fixture {
    battle::floor_map_holder_t floor;
    // This initialiser runs before the constructor body, so the counting factory is in place when
    // the map is built there. The factory it replaced is kept for the destructor.
    ROGUE::radar_canvas_factory_t saved_factory = ROGUE::set_radar_canvas_factory(&make_counting_canvas);

    radar_test() {
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
        const std::vector<std::string> rows(8, "##########");
        floor.map = std::make_unique<stratum::implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        (void)floor.map->generator().BuildRadar(8, true);
        // A plain pointer to this fixture's own member; the destructor must clear it.
        ui->implement->second = &floor;
        // Cleared after the map is built, so that redraws made while building do not count in a
        // test.
        counting_canvas::redraws = 0;
        counting_canvas::draws.clear();
    }
    ~radar_test() override {
        // The floor member is destroyed before the base fixture and its interface, so the pointer
        // is cleared while both still exist.
        ui->implement->second = nullptr;
        (void)ROGUE::set_radar_canvas_factory(saved_factory);
    }

    // The interface also holds the actor, so a test that wants it gone must call erase_actor as
    // well as drop the returned pointer.
    std::shared_ptr<actor_t> shown(int32_t unit, int32_t kind, int x = 2, int y = 3) {
        auto actor = add(unit, 1, x, y);
        actor->marker.kind = kind;
        actor->marker.visible = 1;
        return actor;
    }
    // Setting a type makes the radar if there is none yet. The reference stays usable across later
    // type changes, as the tests rely on.
    radar_t& radar(int32_t type = 2) {
        Interface::set_radar_type(*ui->implement->cockpit, type, false);
        return *ui->implement->cockpit->radar;
    }
    static void draw(radar_t& r) { r.draw(draw::draw_context::root()); }
};

TEST_F(radar_test, TypesScalesAndTheMapRedraw) {
    radar_t& r = radar(0);
    EXPECT_EQ(r.type, 2) << "0 asks for the corner";
    EXPECT_EQ(r.scale, 5.0f);
    // A new radar starts as type 1, so even the first switch to the corner leaves type 1 and
    // redraws.
    EXPECT_EQ(counting_canvas::redraws, 1) << "leaving type 1 redraws the cells";
    Interface::set_radar_type(*ui->implement->cockpit, 2, false);
    EXPECT_EQ(counting_canvas::redraws, 1) << "the same type again changes nothing";
    Interface::set_radar_type(*ui->implement->cockpit, 3, false);
    EXPECT_EQ(r.scale, 8.0f) << "min(96, 67.5, cap 8)";
    EXPECT_EQ(counting_canvas::redraws, 1);
    Interface::set_radar_type(*ui->implement->cockpit, 1, false);
    // Type 1 keeps the scale of the type before it.
    EXPECT_EQ(r.scale, 8.0f);
    draw(r);
    EXPECT_TRUE(counting_canvas::draws.empty()) << "type 1 draws nothing";
    Interface::set_radar_type(*ui->implement->cockpit, 2, false);
    EXPECT_EQ(counting_canvas::redraws, 2);
    draw(r);
    ASSERT_EQ(counting_canvas::draws.size(), 1u);
    // 10 x 8 cells at 5 px are 50 x 40, placed against the lower right corner of a 1280 x 720
    // screen: 1280 - 50 = 1230 and 720 - 40 = 680.
    EXPECT_EQ(counting_canvas::draws[0], (std::array<float, 4>{1230.0f, 680.0f, 50.0f, 40.0f}));
}

TEST_F(radar_test, ABlipSitsOnItsCellInTheCornerAndTheLargeMap) {
    shown(1, 1, 2, 3);
    radar_t& r = radar(2);
    // Keeps the first draw from adding a ping for this kind 1 actor, which would put four more
    // vertices in the batch.
    r.ping_clock = 0.0;
    draw(r);
    ASSERT_EQ(r.vertices.size(), 4u);
    // Cell 5 px, map at (1230, 680); centre (1242.5, 697.5), half round(4.53) = 5.
    const Interface::radar_vertex_t expected[4] = {{1237.5f, 692.5f, 0.0f, 1.0f, 0xFF00FF00u, 0.5f, 0.0f},
                                                   {1247.5f, 692.5f, 0.0f, 1.0f, 0xFF00FF00u, 1.0f, 0.0f},
                                                   {1237.5f, 702.5f, 0.0f, 1.0f, 0xFF00FF00u, 0.5f, 0.5f},
                                                   {1247.5f, 702.5f, 0.0f, 1.0f, 0xFF00FF00u, 1.0f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.vertices[i].x, expected[i].x) << i;
        EXPECT_EQ(r.vertices[i].y, expected[i].y) << i;
        EXPECT_EQ(r.vertices[i].colour, expected[i].colour) << i;
        EXPECT_EQ(r.vertices[i].u, expected[i].u) << i;
        EXPECT_EQ(r.vertices[i].v, expected[i].v) << i;
    }
    // Two triangles share the diagonal from vertex 0 to 3. They wind in opposite directions, so
    // showing both depends on culling being off.
    EXPECT_EQ(r.indices, (std::vector<uint16_t>{0, 1, 3, 0, 2, 3}));
    Interface::set_radar_type(*ui->implement->cockpit, 3, false);
    draw(r);
    // Cell 8 px, map 80 x 64 centred at (600, 328); centre (620, 356), half round(7.25) = 7.
    ASSERT_EQ(r.vertices.size(), 4u);
    EXPECT_EQ(r.vertices[0].x, 613.0f);
    EXPECT_EQ(r.vertices[0].y, 349.0f);
    EXPECT_EQ(r.vertices[3].x, 627.0f);
    EXPECT_EQ(r.vertices[3].y, 363.0f);
}

// A blip needs a visible marker of a drawable kind and nothing alive in its watched list; kinds
// -1, 0 and 14 get none.
TEST_F(radar_test, WhoGetsABlip) {
    struct case_t {
        int32_t kind;
        bool visible;
        bool watched;
        size_t quads;
    };
    const case_t cases[] = {{0, true, false, 0},  {14, true, false, 0}, {-1, true, false, 0}, {6, false, false, 0},
                            {6, true, true, 0},   {6, true, false, 1},  {11, true, false, 1}};
    const auto held = std::make_shared<int>(0);
    for (const case_t& c : cases) {
        auto actor = shown(1, c.kind);
        actor->marker.visible = c.visible ? 1 : 0;
        // The empty entry comes first to show that the whole list is searched: one live entry
        // behind it is enough to suppress the blip.
        if (c.watched) actor->marker.watched = {std::weak_ptr<int>(), held};
        radar_t& r = radar(2);
        r.ping_clock = 0.0;
        draw(r);
        EXPECT_EQ(r.vertices.size(), 4 * c.quads) << c.kind << " " << c.visible << " " << c.watched;
        // Frees unit 1 for the next case and keeps this case's blip out of the next count.
        ui->implement->erase_actor(1);
    }
}

// The actors are added in falling order of kind, so the expected ping order cannot come from the
// order of adding. Kind 6 gets a blip but no ping.
TEST_F(radar_test, TheFirstFramePingsKindsOneEightAndThirteenInListOrder) {
    shown(5, 13, 1, 1);
    shown(4, 8, 2, 1);
    shown(3, 6, 3, 1);
    shown(2, 1, 4, 1);
    radar_t& r = radar(2);
    draw(r);
    ASSERT_EQ(r.pings.size(), 3u);
    EXPECT_EQ(r.pings[0].actor.lock(), ui->implement->actors.at(2)) << "sorted by kind: 1, 8, 13";
    EXPECT_EQ(r.pings[1].actor.lock(), ui->implement->actors.at(4));
    EXPECT_EQ(r.pings[2].actor.lock(), ui->implement->actors.at(5));
    // Four blips and three pings; a ping starts at alpha 192 and 1.1 x its size.
    ASSERT_EQ(r.vertices.size(), 28u);
    // The four blips fill vertices 0 to 15, so the first ping starts at 16. Alpha 192 is 0xC0, and
    // u starts at 0 where a blip's starts at 0.5.
    EXPECT_EQ(r.vertices[16].colour, 0xC000FF00u);
    EXPECT_EQ(r.vertices[16].u, 0.0f);
    // Kind 1 at (4, 1): centre (1252.5, 687.5), half 3.4375, floored edges.
    EXPECT_EQ(r.vertices[16].x, 1248.5f);
    EXPECT_EQ(r.vertices[19].x, 1254.5f);
}

// Kind 1 stops after four pings, and its counter is not cleared when those pings end. Six actors
// of that kind therefore give four pings, and the next round gives none.
TEST_F(radar_test, CountersArePerKind) {
    for (int32_t unit = 1; unit <= 6; ++unit) shown(unit, 1, unit, 2);
    shown(7, 8, 1, 5);
    shown(8, 8, 2, 5);
    radar_t& r = radar(2);
    draw(r);
    EXPECT_EQ(r.pings.size(), 6u) << "four of kind 1, both of kind 8";
    EXPECT_EQ(r.pings[3].actor.lock(), ui->implement->actors.at(4));
    EXPECT_EQ(r.ping_counters[1], 4);
    EXPECT_EQ(r.ping_counters[8], 0) << "kind 8 counts nothing";
    // These steps must pass both the one second a ping lives and the one second between rounds, so
    // that the count afterwards holds new pings alone.
    for (int i = 0; i < 61; ++i) step();
    draw(r);
    EXPECT_EQ(r.pings.size(), 2u) << "the old pings aged out; kind 8 pings every second";
    r.ping_counters[1] = 0;
    for (int i = 0; i < 61; ++i) step();
    draw(r);
    // Four new pings of kind 1 and two of kind 8; the two from the round before have aged out.
    EXPECT_EQ(r.pings.size(), 6u) << "a counter set back lets its kind ping again";
}

// A ping refers to its actor weakly and copies its position while it lives, so the last copy
// remains when the actor goes.
TEST_F(radar_test, APingOutlivesItsActorWhereItWasLastSeen) {
    auto actor = shown(1, 1, 2, 3);
    radar_t& r = radar(2);
    draw(r);
    ASSERT_EQ(r.pings.size(), 1u);
    actor->display.x += 5.0f;
    // Steps of 0.5, 0.25 and 0.25 are exact in binary, so the age reaches exactly 1.0 at the last
    // one.
    step(0.5);
    draw(r);
    EXPECT_EQ(r.pings[0].position.x, actor->display.x) << "it follows a live actor";
    const float last = actor->display.x;
    // Both owners must let go, the test and the interface, or the ping would still find a live
    // actor.
    actor.reset();
    ui->implement->erase_actor(1);
    step(0.25);
    draw(r);
    ASSERT_EQ(r.pings.size(), 1u);
    EXPECT_EQ(r.pings[0].position.x, last);
    EXPECT_EQ(r.vertices.size(), 4u) << "the ping alone";
    step(0.25);
    draw(r);
    EXPECT_TRUE(r.pings.empty()) << "gone at age 1.0";
}

// Hiding stops the ping clock as well as the drawing, and it is lasting: the later call with false
// changes the type but does not show the radar again.
TEST_F(radar_test, AHiddenRadarStaysHiddenAndStill) {
    shown(1, 13);
    radar_t& r = radar(2);
    Interface::set_radar_type(*ui->implement->cockpit, 2, true);
    const double clock = r.ping_clock;
    step();
    Interface::set_radar_type(*ui->implement->cockpit, 3, false);
    draw(r);
    EXPECT_EQ(r.ping_clock, clock);
    EXPECT_TRUE(r.vertices.empty());
    EXPECT_TRUE(counting_canvas::draws.empty());
}

// The reveal follows changes of bit 0 between the mode last applied and the new one. The argument
// of update_markers, when true, keeps revealed cells although the bit was cleared.
TEST_F(radar_test, MarkerModeBitZeroRevealsTheRadarMap) {
    const auto revealed = [&] {
        int n = 0;
        for (const auto& c : floor.map->generator().cells) n += (c.flags & ROGUE::CRogueMap::kFlagRevealed) ? 1 : 0;
        return n;
    };
    ui->implement->update_markers(false);
    EXPECT_EQ(revealed(), 0) << "the mode as applied already";
    EXPECT_EQ(counting_canvas::redraws, 0);
    ui->implement->marker_mask = 0x3;
    ui->implement->update_markers(false);
    EXPECT_EQ(revealed(), 80);
    EXPECT_EQ(counting_canvas::redraws, 2) << "the reveal's redraw and the update's";
    ui->implement->marker_mask = 0x2;
    ui->implement->update_markers(true);
    EXPECT_EQ(revealed(), 80) << "kept";
    // The bit is set and applied once more so that the last update sees it go from 1 to 0, this
    // time with false given.
    ui->implement->marker_mask = 0x1;
    ui->implement->update_markers(false);
    ui->implement->marker_mask = 0x0;
    ui->implement->update_markers(false);
    EXPECT_EQ(revealed(), 0) << "taken back";
}

TEST_F(radar_test, MarksWhoseActorIsGoneSortFirst) {
    const auto high = shown(1, 8), low = shown(2, 1);
    std::weak_ptr<actor_t> gone;
    {
        const auto brief = shown(3, 13);
        gone = brief;
        ui->implement->erase_actor(3);
    }
    ASSERT_TRUE(gone.expired());
    std::vector<std::weak_ptr<actor_t>> marks = {high, gone, low};
    std::sort(marks.begin(), marks.end(), &radar_t::by_kind);
    EXPECT_TRUE(marks[0].expired());
    EXPECT_EQ(marks[1].lock(), low);
    EXPECT_EQ(marks[2].lock(), high);
}

TEST(radar_screen, TheScreenReportsAndSetsTheTypeAndTheFloorFlags) {
    // The screen is given plain pointers to core and requests, so both are declared before it and
    // are destroyed after it.
    const auto core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    Interface::screen_t screen(core.get(), core.get(), &requests, nullptr);
    EXPECT_EQ(screen.radar_type(), 0) << "no radar yet";
    screen.set_radar(0, false);
    EXPECT_EQ(screen.radar_type(), 2);
    screen.set_radar(screen.radar_type(), true);
    EXPECT_EQ(screen.radar_type(), 2) << "hiding keeps the type";
    EXPECT_TRUE(screen.facade().implement_raw->cockpit_raw->radar->hidden);
    const uint32_t flags = 0x21;
    // Passes the address of a local, which stays valid through the advances below. The flags are
    // read back after those advances, and whole, not just bit 0.
    screen.push_scope_update(&flags);
    advance_info info;
    info.dt = info.game_dt = 1.0 / 60.0;
    info.active = info.on_top = info.enabled = info.running = 1;
    for (int i = 0; i < 3; ++i) core->advancers().advance_all(info);
    EXPECT_EQ(screen.facade().implement_raw->marker_mask, 0x21u) << "the floor's flags become the marker mode";
}

}  // namespace radar_test
