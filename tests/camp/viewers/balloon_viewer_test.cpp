/*
 * Drives the balloon viewer step by step and checks its pages, its fading and the lifetime of its
 * tokens. Pages are opened through handles: the newest page whose handle is alive is the one
 * shown, and a change reaches the widgets on the second running step. A show token makes the
 * balloon visible, while sheer tokens set the opacity its box moves to. Tests therefore keep
 * handles and tokens in named variables and drop them where the effect of their going is wanted.
 * The fixture writes three opacities into a configuration file for the sheer levels.
 */
#include "camp/viewers/balloon_viewer.h"

#include "camp_fixture.h"
#include "data/bt_config.h"
#include "data/data_test_util.h"
#include "klib/kdl_writer.h"
#include "support/data_folder.h"
#include "ui/font_text.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

namespace balloon_viewer_test {

// Configuration values by index; the others are absent.
inline std::vector<uint8_t> config(const std::map<int32_t, double>& values) {
    auto doc = kdl::writer_t::new_list_document();
    // The list is addressed by position, so the gaps up to the largest index are filled with nil:
    // for 218, 219 and 220 that means 218 nils and then three numbers. An empty map gives -1, and
    // the loop writes nothing.
    const int32_t last = values.empty() ? -1 : values.rbegin()->first;
    for (int32_t n = 0; n <= last; ++n) {
        const auto it = values.find(n);
        if (it == values.end()) doc.put_nil();
        else doc.put_f64(it->second);
    }
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}

class balloon_fixture : public camp_fixture {
protected:
    void SetUp() override {
        camp_fixture::SetUp();
        // Levels 0, 1 and 2 of the sheer: 0.5, 0.505 and 0.705.
        folder.write("btConfig", config({{218, 0.5}, {219, 0.505}, {220, 0.705}}));
        // Drops values loaded earlier, so that the file just written is the one read. TearDown
        // unloads again to keep these opacities out of other tests.
        btConfig::unload();
        system = open_camp();
        ASSERT_NE(system, nullptr);
        viewer = make_balloon_viewer(*system);
    }
    void TearDown() override {
        viewer.reset();
        btConfig::unload();
        camp_fixture::TearDown();
    }

    // One advance of the viewer alone, not of the whole camp. With running false, the step must
    // leave the viewer as it is.
    void step(double dt = 0.1, bool running = true) {
        advance_info info;
        info.dt = dt;
        info.running = running ? 1 : 0;
        viewer->advance(info);
    }
    // The texts on screen, in widget order.
    std::vector<std::string> shown() const {
        // Other widgets, such as an underline, are passed over.
        std::vector<std::string> out;
        for (const auto& w : viewer->widgets)
            if (auto* t = dynamic_cast<widget::font_text_t*>(w.get())) out.push_back(t->text.str());
        return out;
    }
    // Returns the handle without the page. The caller must keep it, because dropping it expires
    // the page.
    std::shared_ptr<int> page_with(const std::string& text) {
        auto [handle, page] = viewer->open_page();
        viewer->add_text(page, 1, string_t(text), false, false, 0.0);
        return handle;
    }

    testsupport::data_folder folder;
    system_t* system = nullptr;
    std::shared_ptr<balloon_viewer_t> viewer;
};

}  // namespace balloon_viewer_test

using BalloonViewer = balloon_viewer_test::balloon_fixture;

TEST(BalloonSplit, PiecesAndTheirAdvances) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, int32_t>> pieces;
    };
    // The second number is how many rows to move on after a piece. A slash, a carriage return and
    // the end of the text give 4, a bare line feed gives 1, and "\r\n" counts as one break of 4. A
    // slash at the end leaves an empty last piece, and an empty text is one empty piece.
    const Case cases[] = {
        {"W/X\r\nY\nZ", {{"W", 4}, {"X", 4}, {"Y", 1}, {"Z", 4}}},
        {"A\rB", {{"A", 4}, {"B", 4}}},
        {"A/", {{"A", 4}, {"", 4}}},
        {"plain", {{"plain", 4}}},
        {"", {{"", 4}}},
        // A Shift-JIS character whose trail byte is '/' is not cut.
        {"\x83/x", {{"\x83/x", 4}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int32_t>> got;
        for (const text_piece_t& p : split_balloon_text(string_t(c.text))) got.emplace_back(p.text.str(), p.advance);
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST_F(BalloonViewer, SplitTextTakesRowsOneFiveNineTen) {
    auto [handle, page] = viewer->open_page();
    // From row 1 the advances 4, 4, 1 and 4 lead to rows 5, 9 and 10 and to the returned 14, the
    // next free row.
    EXPECT_EQ(viewer->add_text(page, 1, string_t("W/X\r\nY\nZ"), true, false, 2.0), 14);
    std::vector<int32_t> rows;
    // The cast is to a reference, so a part that is not a text would throw rather than be skipped.
    for (const auto& part : page->parts) rows.push_back(dynamic_cast<balloon_viewer_t::text_part_t&>(*part).row);
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 5, 9, 10}));
    // A right-aligned text is one part of advance 4 without splitting.
    EXPECT_EQ(viewer->add_text_right(page, 17, string_t("a/b"), false, 89.0), 21);
    const auto& last = dynamic_cast<balloon_viewer_t::text_part_t&>(*page->parts.back());
    EXPECT_EQ(last.align, 1);
    EXPECT_EQ(last.text.str(), "a/b");
    // No page: the row comes back unchanged.
    EXPECT_EQ(viewer->add_text(nullptr, 3, string_t("x"), true, false, 0.0), 3);
}

TEST_F(BalloonViewer, NearSheersShareATokenAndTheNewestSetsTheTarget) {
    auto a = viewer->sheer(0);
    auto b = viewer->sheer(1);  // 0.005 apart: the same token
    // Level 1 asks for 0.505 but gets the token already made for 0.5, so the target stays at 0.5.
    EXPECT_EQ(a->first, b->first);
    EXPECT_EQ(a->second, b->second);
    EXPECT_DOUBLE_EQ(viewer->target_alpha, 0.5);
    auto c = viewer->sheer(2);  // 0.2 apart: a new one, which decides
    EXPECT_NE(c->first, a->first);
    EXPECT_DOUBLE_EQ(viewer->target_alpha, 0.705);
    c.reset();
    EXPECT_DOUBLE_EQ(viewer->target_alpha, 0.5);
    // The two handles share one token, so the target is read after both are gone. With no sheer
    // left it is 1.0, fully opaque.
    a.reset();
    b.reset();
    EXPECT_DOUBLE_EQ(viewer->target_alpha, 1.0);
}

TEST_F(BalloonViewer, ShownAtOnceThenTheBoxMovesTowardItsTarget) {
    auto help = page_with("help");
    // A page alone does not bring the balloon up: without a show token the root stays at 0.
    step();
    step();
    EXPECT_DOUBLE_EQ(viewer->root->alpha, 0.0);
    auto sheer = viewer->sheer(0);
    auto token = viewer->show();
    EXPECT_EQ(viewer->show(), token);
    // The first step after showing takes the box straight to 0.5, with no fade from its former
    // value.
    step();
    EXPECT_DOUBLE_EQ(viewer->root->alpha, 1.0);
    EXPECT_DOUBLE_EQ(viewer->box->alpha, 0.5);
    sheer.reset();
    // With the sheer gone the target is 1.0, and 0.5 + 2 x 0.1 = 0.7. The next step could move it
    // by 2.0 but has to stop at 1.0.
    step(0.1);  // 2 per second
    EXPECT_NEAR(viewer->box->alpha, 0.7, 1e-12);
    step(1.0);  // no overshoot
    EXPECT_DOUBLE_EQ(viewer->box->alpha, 1.0);
    // Hiding needs no step: letting the token go sets the root to 0 at once.
    token.reset();
    EXPECT_DOUBLE_EQ(viewer->root->alpha, 0.0);
}

TEST_F(BalloonViewer, ABalloonWithNothingToSayStaysHidden) {
    struct Case {
        std::vector<std::string> texts;  // the page's texts; none: no page at all
        bool page;
        double alpha;
    };
    // An empty text does not count as something to say, however many there are; a single non-empty
    // one beside it is enough to show the balloon.
    const Case cases[] = {
        {{}, false, 0.0}, {{}, true, 0.0}, {{""}, true, 0.0}, {{"", ""}, true, 0.0}, {{"", "Use it."}, true, 1.0},
    };
    for (const Case& c : cases) {
        // Declared outside the if so that the page outlives the block that opens it.
        std::shared_ptr<int> handle;
        if (c.page) {
            auto [h, page] = viewer->open_page();
            for (const std::string& t : c.texts) viewer->add_text(page, 1, string_t(t), false, false, 0.0);
            handle = h;
        }
        auto token = viewer->show();
        for (int i = 0; i < 3; ++i) step();
        EXPECT_DOUBLE_EQ(viewer->root->alpha, c.alpha) << c.texts.size() << " texts, page " << c.page;
        token.reset();
        handle.reset();
        // Steps without page or token let the viewer clear the old page away before the next case.
        for (int i = 0; i < 3; ++i) step();
    }
}

TEST_F(BalloonViewer, TheNewestLivePageShowsTwoStepsAfterAChange) {
    auto first = page_with("first");
    step();
    EXPECT_TRUE(shown().empty());
    step();
    EXPECT_EQ(shown(), (std::vector<std::string>{"first"}));
    auto second = page_with("second");
    step();
    step();
    EXPECT_EQ(shown(), (std::vector<std::string>{"second"}));
    // The older page is still alive, so it comes back; until the second step the widgets of the
    // expired one remain.
    second.reset();
    step();
    EXPECT_EQ(shown(), (std::vector<std::string>{"second"}));
    step();
    EXPECT_EQ(shown(), (std::vector<std::string>{"first"}));
    first.reset();
    step();
    step();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(viewer->shown_serial, 0);
    // A step whose run flag is clear changes nothing.
    auto third = page_with("third");
    step(0.1, false);
    step(0.1, false);
    EXPECT_TRUE(shown().empty());
}

TEST_F(BalloonViewer, SerialsSkipZeroAndKeysFollowTheLargest) {
    // Counting on from -1 would give 0, which stands for no page in shown_serial, so the first
    // page has to get 1.
    viewer->serial_counter = -1;
    auto [h1, p1] = viewer->open_page();
    EXPECT_EQ(p1->serial, 1);
    auto [h2, p2] = viewer->open_page();
    EXPECT_EQ(viewer->pages.rbegin()->second.serial, 2);
    h1.reset();
    auto [h3, p3] = viewer->open_page();
    // The expired page went; the new key is above the largest.
    EXPECT_EQ(viewer->pages.size(), 2u);
    // The keys run 0, 1, 2. Key 0 went with h1, yet it is not used again, because the new key is
    // one above the largest left.
    EXPECT_EQ(viewer->pages.rbegin()->first, 2);
    (void)p2, (void)p3;
}

TEST_F(BalloonViewer, UnderlineIsBuiltAsALine) {
    auto [handle, page] = viewer->open_page();
    viewer->add_under_line(page, 5, 2.5f, 2.0, 15.0);
    const auto& line = dynamic_cast<balloon_viewer_t::under_line_part_t&>(*page->parts.back());
    EXPECT_EQ(line.colour, 0xFF4937ECu);
    EXPECT_EQ(line.line, 5);
    step();
    step();
    EXPECT_EQ(viewer->widgets.size(), 1u);
}

TEST_F(BalloonViewer, TokensOutlivingTheViewerDoNothing) {
    auto show = viewer->show();
    auto sheer = viewer->sheer(0);
    auto [handle, page] = viewer->open_page();
    // The viewer dies first on purpose. The releases below then run with nothing left to update,
    // and getting past them is the whole check.
    viewer.reset();
    show.reset();
    sheer.reset();
    handle.reset();
    SUCCEED();
}

}  // namespace dunvel::camp::testing
