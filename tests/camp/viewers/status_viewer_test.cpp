/*
 * Drives the camp's status panel against a scripted sheet and reads the result back from the
 * panel's widgets. The fixture launches a camp with that scripted io, and a test then opens a
 * viewer on unit 9 and asks it for equipment previews or row highlights. Those requests hand back
 * shared tokens: a preview or highlight lasts while its token is held. A released highlight is
 * gone at once, but the preview tests advance the viewer one step before they read the widgets
 * again. Expected texts are compared in widget order, so a change in the order of building the
 * panel shows up here.
 */
#include "camp/viewers/status_viewer.h"

#include "camp_fixture.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "dungeon_io.h"
#include "support/data_folder.h"
#include "ui/font_text.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

namespace status_viewer_test {

// The formats are filled from the scripted status: "%d:%s" becomes "0:Hero", "next %d" becomes
// "next 12", and "empty%d" stands in for an equipment slot without a name.
inline constexpr const char* kTexts = R"json({
  "0": {"4": "->", "17": "??", "103": "none", "104": "empty%d", "139": "With", "279": "%d:%s", "280": "Lv",
        "281": "/%d", "282": "next %d", "285": "P0", "286": "P1", "287": "P2", "288": "P3"},
  "1": {"9": "Hero", "20": "Pal"}
})json";

// The sheet answers 10, 20, 30, 40; a candidate changes parameter 0 by its id
// and fills the first slot with "New".
class sheet_io_t final : public dungeon_io_t {
public:
    bool parameters_visible() override { return visible; }
    // Unit 9 finds its name "Hero" in the texts; the 5 is printed after "Lv" and the 12 goes into
    // the "next" line.
    member_status_t current_member_status() override { return {9, 5, 8, 0, 12, 0, 1}; }
    int32_t current_player() override { return 9; }
    // Logs the colour of every request, including those without a candidate, so the log also
    // counts how often the viewer asked. The base figures stay the same and the change is reported
    // apart from them in the deltas, which leaves the adding to the viewer.
    parameter_sheet_t equipment_view(int32_t, const data::item_t* candidate, bool, uint32_t colour) override {
        colours.push_back(colour);
        parameter_sheet_t sheet{{10, 20, 30, 40}, {}, {string_t("Blade"), {}, {}}};
        if (candidate) {
            sheet.deltas[0] = candidate->id;
            sheet.names[0] = string_t("New");
        }
        return sheet;
    }
    bool visible = true;
    std::vector<uint32_t> colours;
};

class status_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        folder.write("btText", datatest::document(kTexts));
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
        // The launch body reads this member through the captured fixture, so it has to be set
        // before the launch.
        io = std::make_shared<sheet_io_t>();
        EXPECT_EQ(camp_process().launch([this] { return make_system(facility, io); }), 1);
        system = current_camp();
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override {
        // The viewer was built on the camp system, so it is released before the camp's body is.
        viewer.reset();
        camp_process().release_body();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        camp_fixture::TearDown();
    }

    // Makes a new viewer and shows unit 9 at once, which already sends one sheet request with
    // colour 0.
    void open_viewer() {
        viewer = make_status_viewer(*system);
        viewer->show_unit(9);
    }
    // Runs one advance of 0.1, which lets the viewer notice previews whose tokens were dropped
    // since the last one.
    void step() {
        advance_info info;
        info.dt = 0.1;
        info.running = 1;
        viewer->advance(info);
    }
    // The texts of the widgets of one kind, in order.
    static std::vector<std::string> texts_of(const std::vector<std::shared_ptr<widget::font_text_t>>& widgets) {
        std::vector<std::string> out;
        for (const auto& w : widgets) out.push_back(w->text.str());
        return out;
    }
    // Picks the text widgets out of the mixed widget list by their dynamic type; lines and other
    // shapes are passed over, so positions in the result are not widget positions.
    std::vector<std::string> equipment_texts() const {
        std::vector<std::string> out;
        for (const auto& w : viewer->widgets)
            if (auto* t = dynamic_cast<widget::font_text_t*>(w.get())) out.push_back(t->text.str());
        return out;
    }
    size_t highlight_lines() const {
        return size_t(std::count_if(viewer->widgets.begin(), viewer->widgets.end(), [](const auto& w) {
            return dynamic_cast<widget::line_segment_t*>(w.get()) != nullptr;
        }));
    }
    static data::item_t item(int32_t id) {
        data::item_t record;
        record.id = id;
        return record;
    }

    testsupport::data_folder folder;
    std::shared_ptr<test_facility_t> facility = std::make_shared<test_facility_t>();
    std::shared_ptr<sheet_io_t> io;
    system_t* system = nullptr;
    std::shared_ptr<status_viewer_t> viewer;
};

}  // namespace status_viewer_test

using StatusViewer = status_viewer_test::status_fixture;

TEST_F(StatusViewer, ZeroRectangleHasNoFrameAndNoTranslation) {
    base_status_viewer_t plain(*system, 0, 0, 0, 0);
    EXPECT_FALSE(plain.framed);
    EXPECT_EQ(plain.nodes.size(), 1u);
    EXPECT_EQ(plain.root->transform, draw::make_translation(0.0f, 0.0f));
    // A rectangle of zero height still gets a frame, because its coordinates are not all zero. The
    // root is then moved to the left edge, seen in the matrix's x translation.
    base_status_viewer_t framed(*system, 10, 20, 110, 20);
    EXPECT_TRUE(framed.framed);
    EXPECT_EQ(framed.root->transform->_41, 10.0f);
}

TEST_F(StatusViewer, PanelGrowsForTheCompanionLine) {
    EXPECT_EQ(status_viewer_t::panel_bottom(), 205.0f + 252.0f);
    // Value 15 takes 20, the id of "Pal", and value 16 takes 9, the unit on show. With both set
    // the panel is 36 taller, 288 in place of 252, and the heading gains "With" and "Pal".
    data::set_ivalue(15, 20);
    data::set_ivalue(16, 9);
    EXPECT_EQ(status_viewer_t::panel_bottom(), 205.0f + 288.0f);
    open_viewer();
    const auto head = texts_of(viewer->lines);
    EXPECT_EQ(head, (std::vector<std::string>{"0:Hero", "Lv", "5", "next 12", "With", "Pal"}));
}

TEST_F(StatusViewer, NewestPreviewShowsAndReleasingItBringsTheOlderBack) {
    open_viewer();
    const std::vector<std::string> plain{"P0", "10", "P1", "20", "P2", "30", "P3", "40", "Blade", "empty0", "empty0"};
    EXPECT_EQ(equipment_texts(), plain);
    // The candidate's id doubles as its change to parameter 0, so these ask for -3 and +5. The
    // last argument is the sign that picks the colour.
    auto older = viewer->preview_equipment(item(-3), 1, -1);
    auto newer = viewer->preview_equipment(item(5), 1, 1);
    EXPECT_EQ(io->colours, (std::vector<uint32_t>{0u, 0xFFFF796Au, 0xFF6AB5FFu}));
    // The newer preview wins: 10 + 5 gives 15, written with its arrow ahead of the old 10, and
    // "New" replaces "Blade".
    const std::vector<std::string> gain{"P0", "[6ab5ff]->", "[6ab5ff]15", "10", "P1", "20", "P2", "30", "P3", "40",
                                        "New", "empty0", "empty0"};
    EXPECT_EQ(equipment_texts(), gain);
    newer.reset();
    step();
    // With the newer token gone the older preview returns: 10 - 3 gives 7, in the colour for a
    // loss.
    EXPECT_EQ(equipment_texts()[2], "[ff796a]7");
    older.reset();
    step();
    EXPECT_EQ(equipment_texts(), plain);
    auto even = viewer->preview_equipment(item(0), 1, 0);
    // The number of texts is compared, not the texts, since "New" still takes the place of
    // "Blade".
    EXPECT_EQ(equipment_texts().size(), plain.size()) << "a change of 0: no arrow, no new value";
}

TEST_F(StatusViewer, HiddenValuesShowQuestionMarksAndNoPreviews) {
    io->visible = false;
    open_viewer();
    auto preview = viewer->preview_equipment(item(5), 1, 1);
    // The candidate's +5 must not leak out while values are hidden, yet its name still shows in
    // the slot.
    EXPECT_EQ(equipment_texts(), (std::vector<std::string>{"P0", "??", "P1", "??", "P2", "??", "P3", "??", "New",
                                                           "empty0", "empty0"}));
}

TEST_F(StatusViewer, HighlightLastsWhileHeldAndASwitchRefreshes) {
    open_viewer();
    auto token = viewer->highlight_row(2);
    EXPECT_EQ(viewer->highlight, 2);
    EXPECT_EQ(highlight_lines(), 1u);
    // No step is needed here: dropping the token clears the highlight and its line straight away.
    token.reset();
    EXPECT_EQ(viewer->highlight, status_viewer_t::no_highlight);
    EXPECT_EQ(highlight_lines(), 0u);

    ASSERT_EQ(system->switch_listeners.size(), 1u) << "the first refresh registers the viewer";
    // Holding the old line keeps its address in use, so a rebuilt line cannot compare equal by
    // landing on the same memory.
    const auto before = viewer->lines.front();
    system->notify_switch_player(1);
    EXPECT_NE(viewer->lines.front(), before);
}


TEST_F(StatusViewer, EquipmentPartsCountFromEachNewViewerAndOnlyLiveOnesStay) {
    open_viewer();
    auto first = viewer->show_equipment(nullptr, 1, 0);
    auto second = viewer->show_equipment(nullptr, 1, 0);
    EXPECT_EQ(first->sequence, 1);
    EXPECT_EQ(second->sequence, 2);
    EXPECT_EQ(io->colours.back(), 0u) << "sign 0: no colour";

    // A kept part in the middle with dropped ones around it: only live
    // entries stay, in their order.
    auto third = viewer->show_equipment(nullptr, 1, 0);
    first.reset();
    third.reset();
    // After this call the two dropped entries must be gone. The list holds weak references, so the
    // second and fourth parts stay because the test still holds them.
    auto fourth = viewer->show_equipment(nullptr, 1, 0);
    ASSERT_EQ(viewer->previews.size(), 2u);
    EXPECT_EQ(viewer->previews[0].lock(), second);
    EXPECT_EQ(viewer->previews[1].lock(), fourth);

    // The sequence belongs to the viewer, so a new one starts at 1 again even though parts of the
    // old viewer are still held.
    viewer.reset();
    open_viewer();
    EXPECT_EQ(viewer->show_equipment(nullptr, 1, 0)->sequence, 1);
}

}  // namespace dunvel::camp::testing
