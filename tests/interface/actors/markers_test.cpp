// Unit markers: completion of marked kinds, blockers and their watcher, the
// hold switch, reset, the mask, and the completed set through the battle
// save's "marker" value.
#include "actor_fixture.h"
#include "interface/actors/markers.h"
#include "interface/screen.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <set>
#include <vector>

namespace markers_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;

// Runs unit markers on a real screen: an actor takes its kind from `appearance`, and refreshing
// its marker against the implement can complete it and put the unit's id in the implement's
// completed set. A save writes that set as a small binary list under "marker". Restoring empties
// the live set and returns the ids, so the caller has to hand them back, through refresh_markers
// for existing actors or insert_marker before new ones are made. Completion that has to wait is
// finished by a watcher during step(). The destructor clears the hold switch because it is static
// state that would carry over into the next test.
struct markers_test : actor_fixture {
    markers_test() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"); }
    ~markers_test() override { Interface::marker_hold() = 0; }

    // The kind has to be in place before add_actor, because adding already settles the marker: a
    // unit found in the completed set comes out done with no refresh.
    std::shared_ptr<actor_t> add_kind(int32_t unit, int32_t kind) {
        auto made = init(unit, 1);
        made->appearance = kind;
        return ui->implement->add_actor(made);
    }
    // A save document holding the screen's markers.
    std::vector<uint8_t> save() {
        kdl::writer_t map = kdl::writer_t::new_map_document();
        ui->save_markers(map);
        std::vector<uint8_t> bytes;
        map.finish(bytes);
        return bytes;
    }
    std::set<uint32_t> restore(const std::vector<uint8_t>& document) {
        const kdl::node_t root = kdl::deserialize(document.data(), document.data() + document.size());
        return ui->restore_markers(root);
    }
    // Wraps raw bytes as the "marker" value of an otherwise well-formed document, so a refused
    // restore can be blamed on the payload alone.
    std::vector<uint8_t> document_with(const std::vector<uint8_t>& marker) {
        kdl::writer_t map = kdl::writer_t::new_map_document();
        map.put_string("marker");
        map.put_binary(marker.data(), marker.data() + marker.size());
        std::vector<uint8_t> bytes;
        map.finish(bytes);
        return bytes;
    }
};

TEST_F(markers_test, MaskBitsByKind) {
    // The index is the kind and the value its bit in the marker mask; -1 means the kind has no
    // bit. Kind 8 has bit 1, so mask 0x02 shows it.
    const int32_t bits[] = {-1, 2, 5, 4, 3, 6, 6, 1, 1, 1, 1, 1, 1, -1, -1};
    for (int32_t kind = 0; kind < 15; ++kind) EXPECT_EQ(Interface::marker_mask_bit(kind), bits[kind]) << kind;
}

TEST_F(markers_test, MarkedKindTwoCompletesAndComesBackThroughTheSave) {
    auto actor = add_kind(10, 2);
    auto other = add_kind(300, 4);
    actor->marker.marked = 1;
    other->marker.marked = 1;
    actor->marker.refresh(*ui->implement);
    other->marker.refresh(*ui->implement);
    EXPECT_EQ(actor->marker.done, 1);
    EXPECT_EQ(actor->marker.visible, 1);
    EXPECT_EQ(ui->implement->decoded_completed(), (std::set<uint32_t>{10, 300}));

    // The list document: 10 in one byte, 300 in two, then the close.
    const std::vector<uint8_t> expected = {0x08, 0x14, 0x0A, 0x24, 0x2C, 0x01, 0x80};
    EXPECT_EQ(ui->implement->encoded_completed(), expected);
    const std::vector<uint8_t> document = save();
    EXPECT_EQ(document, document_with(expected));

    // Restoring moves the ids out: they come back as the result while the live set is left empty,
    // which is why the next save writes a list with nothing in it.
    const std::set<uint32_t> restored = restore(document);
    EXPECT_EQ(restored, (std::set<uint32_t>{10, 300}));
    EXPECT_TRUE(ui->implement->decoded_completed().empty());
    // Saved again untouched, the set writes the same bytes.
    EXPECT_EQ(save(), document_with({0x08, 0x80}));

    // Both flags are cleared by hand so that a 1 afterwards has to come from refresh_markers. The
    // call also refills the completed set, as the identical save at the end shows.
    actor->marker.done = 0;
    other->marker.done = 0;
    ui->refresh_markers(restored, false);
    EXPECT_EQ(actor->marker.done, 1);
    EXPECT_EQ(other->marker.done, 1);
    EXPECT_EQ(save(), document);
}

TEST_F(markers_test, KindEightNeverCompletesAndShowsByMaskBitOne) {
    auto actor = add_kind(10, 8);
    struct Case {
        uint32_t mask;
        uint8_t visible;
    };
    // 0xFD has the low eight bits set except bit 1, so it hides the marker although seven other
    // bits are on; 0xFF adds that bit and shows it.
    const Case cases[] = {{0, 0}, {0x02, 1}, {0x01, 0}, {0xFD, 0}, {0xFF, 1}};
    for (const Case& c : cases) {
        ui->implement->marker_mask = c.mask;
        actor->marker.refresh(*ui->implement);
        EXPECT_EQ(actor->marker.visible, c.visible) << c.mask;
    }
    // Marked, it shows whatever the mask, and still never completes.
    actor->marker.marked = 1;
    ui->implement->marker_mask = 0;
    actor->marker.refresh(*ui->implement);
    EXPECT_EQ(actor->marker.visible, 1);
    EXPECT_EQ(actor->marker.done, 0);
    EXPECT_TRUE(ui->implement->decoded_completed().empty());
}

TEST_F(markers_test, BlockerKeepsTheMarkerWaitingUntilTheWatcherSeesItGo) {
    auto actor = add_kind(10, 1);
    actor->marker.marked = 1;
    // The test owns the blocker, and the marker waits for as long as the object lives. Its value
    // plays no part here; only its release lets the marker go on.
    auto hidden = std::make_shared<double>(0.0);
    actor->block_marker(hidden);
    EXPECT_EQ(actor->marker.done, 0);
    EXPECT_EQ(actor->marker.visible, 0);
    EXPECT_FALSE(actor->marker.watcher.expired());
    // A sub-step with the blocker still alive must change nothing. The watcher polls, so after the
    // release it takes one more step before the marker is done and the watcher itself expires.
    step();
    EXPECT_EQ(actor->marker.done, 0);
    hidden.reset();
    step();
    EXPECT_EQ(actor->marker.done, 1);
    EXPECT_EQ(ui->implement->decoded_completed().count(10), 1u);
    EXPECT_TRUE(actor->marker.watcher.expired());
}

TEST_F(markers_test, HoldDefersCompletionToTheWatcher) {
    auto actor = add_kind(10, 5);
    actor->marker.marked = 1;
    // With the switch on, a refresh that would otherwise complete the marker leaves it waiting,
    // even though there is no blocker.
    Interface::marker_hold() = 1;
    actor->marker.refresh(*ui->implement);
    EXPECT_EQ(actor->marker.done, 0);
    step();
    EXPECT_EQ(actor->marker.done, 1);
    // The watcher completes the marker without consulting or clearing the switch, so whoever sets
    // it has to clear it.
    EXPECT_EQ(Interface::marker_hold(), 1);
}

TEST_F(markers_test, ResetForgetsCompletionButKindThirteenStaysDone) {
    auto actor = add_kind(10, 3);
    auto party = add_kind(11, 13);
    actor->marker.marked = 1;
    actor->marker.refresh(*ui->implement);
    ASSERT_EQ(actor->marker.done, 1);
    actor->marker.reset(*ui->implement);
    party->marker.reset(*ui->implement);
    EXPECT_EQ(actor->marker.done, 0);
    EXPECT_EQ(actor->marker.visible, 0);
    // Kind 13 is done after a reset although it was never marked, yet its id does not enter the
    // completed set and so would not be saved.
    EXPECT_EQ(party->marker.done, 1);
    EXPECT_TRUE(ui->implement->decoded_completed().empty());
}

TEST_F(markers_test, AnActorMadeForARestoredUnitIsDoneAgain) {
    // The id goes in before the actor exists, the order a restore uses. Making the actor then sets
    // both marked and done.
    ui->implement->decoded_completed().insert(12);
    auto actor = add_kind(12, 6);
    EXPECT_EQ(actor->marker.marked, 1);
    EXPECT_EQ(actor->marker.done, 1);
}

TEST_F(markers_test, MissingOrMalformedValuesRestoreNothing) {
    ui->implement->decoded_completed().insert(7);
    // A good document first, to show that the empty results below come from the bad input and not
    // from a restore that never works.
    EXPECT_TRUE(restore(save()).count(7));
    EXPECT_TRUE(restore(document_with({})).empty());
    kdl::writer_t map = kdl::writer_t::new_map_document();
    map.put_string("other");
    map.put_int(1);
    std::vector<uint8_t> without;
    map.finish(without);
    EXPECT_TRUE(restore(without).empty());

    // Variations on the good list 0x08 0x14 0x0A 0x80. Several hold a readable 10 ahead of the
    // fault, so an empty result shows that a list is taken whole or not at all.
    const std::vector<std::vector<uint8_t>> hostile = {
        {0x08, 0x14, 0x0A},                    // no close
        {0x08, 0x14, 0x0A, 0x80, 0x00},        // bytes after the close
        {0x08, 0x14, 0x0A, 0x24, 0x2C},        // cut inside a field
        {0x08, 0x14, 0x0A, 0x17, 0x01, 0x41, 0x80},  // a text
        {0x08, 0x24, 0x0A, 0x00, 0x80},        // wider than written
        {0x08, 0x14, 0x0B, 0x14, 0x0A, 0x80},  // out of order
        {0x08, 0x14, 0x0A, 0x14, 0x0A, 0x80},  // twice
        {0x09, 0x80},                          // a map
        {0x14, 0x0A},                          // no list
    };
    for (const auto& bytes : hostile) {
        EXPECT_TRUE(restore(document_with(bytes)).empty()) << bytes.size();
        EXPECT_TRUE(ui->implement->decoded_completed().empty());
    }
}

TEST_F(markers_test, TheBattleSaveSeamCarriesTheSetAcrossARestore) {
    Interface::screen_t screen(core.get(), core.get(), &requests, nullptr);
    Interface::implement_t& inner = *screen.facade().implement_raw;
    auto first = init(10, 1);
    first->appearance = 2;
    auto actor = inner.add_actor(first);
    actor->marker.marked = 1;
    actor->marker.refresh(inner);
    const std::vector<uint8_t> bytes = screen.marker_record();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x08, 0x14, 0x0A, 0x80}));
    // As with the document form, reading the record empties the live set, so the next record is
    // the bare empty list until ids are inserted again.
    EXPECT_EQ(screen.read_marker_record(bytes), (std::set<int32_t>{10}));
    EXPECT_EQ(screen.marker_record(), (std::vector<uint8_t>{0x08, 0x80}));

    // The restored unit under its new id; its actor is made afterwards.
    screen.insert_marker(20);
    auto later = init(20, 1);
    later->appearance = 2;
    EXPECT_EQ(inner.add_actor(later)->marker.done, 1);
    // The first 0x14 announces a one-byte number and the second is the number itself, 20. The old
    // id 10 is gone.
    EXPECT_EQ(screen.marker_record(), (std::vector<uint8_t>{0x08, 0x14, 0x14, 0x80}));
    const std::vector<uint8_t> cut = {0x08, 0x14};
    EXPECT_TRUE(screen.read_marker_record(cut).empty());
}

}  // namespace markers_test
