// Help balloons: layout of the text, placement against the anchor and the
// screen, the frame's drawing through the null device, the list and the
// teardown with its callback.
#include "app/frame/balloon.h"

#include "app/start/startup.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/data_folder.h"
#include "support/font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using dunvel::testing_support::font_test;

class balloon_test : public font_test {
protected:
    void SetUp() override {
        font_test::SetUp();
        std::filesystem::create_directories(content.folder().path() / "bmp");
        platform::testing::rgba_image frame;
        frame.width = frame.height = 64;  // 16 x 16 cells
        frame.pixels.assign(64 * 64 * 4, 0xFF);
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "balloon.png").string(), frame));
        dunvel::startup::AppState().message_font_size = 20;
        dunvel::startup::AppState().content_rect = {0, 0, 1280, 720};
    }
    void TearDown() override {
        while (!BalloonList().empty()) delete BalloonList().front();
        dunvel::startup::AppState() = {};
        font_test::TearDown();
    }
    std::vector<platform::d3d9::draw_record_t>& log() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device())).log;
    }
    const TVertex* first_vertex(const platform::d3d9::draw_record_t& r) {
        return reinterpret_cast<const TVertex*>(r.vertices.data());
    }

    testsupport::data_folder content;
};

TEST_F(balloon_test, TextIsSplitIntoLines) {
    struct Case {
        const char* text;
        uint32_t flags;
        std::string body;
        int lines;
    };
    const Case cases[] = {{"one/two", 0, "one\ntwo", 2},
                          {"one/two", CBalloon::flag_slash_is_text, "one/two", 1},
                          {"a\r\nb\nc", 0, "a\nb\nc", 3},
                          {"a\r\nb", CBalloon::flag_slash_is_text, "a\nb", 2}};
    for (const Case& c : cases) {
        CBalloon* b = CBalloon::Create(640, 600, c.text, c.flags);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(b->body), c.body);
        // Lines of 24 (20 x 1.2), less 4, plus a cell above and below.
        EXPECT_EQ(b->line_height, 24);
        EXPECT_EQ(b->rect.bottom - b->rect.top, c.lines * 24 - 4 + 32) << c.text;
        delete b;
    }
    CBalloon* titled = CBalloon::Create(640, 600, "x", 0, "Title");
    EXPECT_EQ(titled->rect.bottom - titled->rect.top, 2 * 24 - 4 + 32);
}

TEST_F(balloon_test, PlacementFollowsTheAnchor) {
    // Room above: the balloon sits above the anchor, its tail reaching down.
    CBalloon* above = CBalloon::Create(640, 600, "text", 0);
    const int32_t h = above->rect.bottom - above->rect.top, w = above->rect.right - above->rect.left;
    EXPECT_EQ(above->rect.top, 600 - h - 16);
    EXPECT_EQ(above->rect.left, 640 - w / 2);
    // Near the top: below the anchor by a line, with the tail pointing up.
    CBalloon* below = CBalloon::Create(640, 10, "text", 0);
    EXPECT_EQ(below->rect.top, 10 + 24);
    log().clear();
    below->Draw();
    // The tail is the tenth frame piece; drawn upside down its first vertex samples the bottom.
    ASSERT_GE(log().size(), 10u);
    const TVertex* tail = first_vertex(log()[9]);
    EXPECT_GT(tail[0].v, tail[3].v);
    EXPECT_FLOAT_EQ(tail[0].y + 0.5f, static_cast<float>(below->rect.top) - 16.0f - 1.0f);
    CBalloon* centred = CBalloon::Create(640, 300, "text", CBalloon::flag_centred);
    EXPECT_EQ(centred->rect.top, 300 - (centred->rect.bottom - centred->rect.top) / 2);
}

TEST_F(balloon_test, DrawnInsideTheScreenWithItsRectangleKept) {
    CBalloon* b = CBalloon::Create(5, 600, "a long line of text", 0);
    const RECT before = b->rect;
    ASSERT_LT(before.left, 0);
    log().clear();
    EXPECT_EQ(b->Draw(), 1);
    const TVertex* corner = first_vertex(log()[0]);
    EXPECT_FLOAT_EQ(corner[0].x, -0.5f);
    EXPECT_EQ(b->rect.left, before.left);
    EXPECT_EQ(b->rect.top, before.top);
    // Not kept inside: drawn where it is.
    b->flags |= CBalloon::flag_not_kept_inside;
    log().clear();
    b->Draw();
    EXPECT_FLOAT_EQ(first_vertex(log()[0])[0].x, static_cast<float>(before.left) - 0.5f);
}

TEST_F(balloon_test, OwnerDrawnAndHiddenBalloonsAreSkipped) {
    CBalloon* owned = CBalloon::Create(640, 600, "a", CBalloon::flag_no_frame);
    CBalloon* hidden = CBalloon::Create(640, 600, "b", CBalloon::flag_no_frame | CBalloon::flag_hidden);
    (void)hidden;
    owned->Draw();
    log().clear();
    DrawBalloons();
    EXPECT_TRUE(log().empty());
    ClearBalloonDrawnFlags();
    DrawBalloons();
    EXPECT_FALSE(log().empty());
    EXPECT_TRUE(owned->flags & CBalloon::flag_drawn);
}

TEST_F(balloon_test, MissingFramePictureFailsCreation) {
    std::filesystem::remove(content.folder().path() / "bmp" / "balloon.png");
    EXPECT_EQ(CBalloon::Create(640, 600, "text", 0), nullptr);
    EXPECT_EQ(CBalloon::Show(10, 10, 640, 600, nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(BalloonList().empty());
}

TEST_F(balloon_test, ABalloonMadeAfterTheLastWentTakesBackItsFrame) {
    CBalloon* first = CBalloon::Create(640, 600, "text", 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->frame, nullptr);
    IDirect3DBaseTexture9* object = first->frame->texture;
    delete first;
    EXPECT_EQ(D3DTexture::KeptCount(), 1u);
    CBalloon* second = CBalloon::Show(10, 10, 640, 600, nullptr, nullptr, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->frame, nullptr);
    EXPECT_EQ(second->frame->texture, object);
    EXPECT_EQ(second->cell_width(), 16);
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
    delete second;
}

struct callback_log {
    std::vector<int> codes;
    bool listed_at_teardown = true;
    int refuse_code = -1;
    CBalloon* victim = nullptr;
};

int record(CBalloon* balloon, int code, void*, void* user) {
    auto* l = static_cast<callback_log*>(user);
    l->codes.push_back(code);
    if (code == 3) {
        const auto& list = BalloonList();
        l->listed_at_teardown = std::find(list.begin(), list.end(), balloon) != list.end();
    }
    if (code == 1 && l->victim) {
        delete l->victim;
        l->victim = nullptr;
    }
    return code == l->refuse_code ? 1 : 0;
}

TEST_F(balloon_test, TeardownUnlinksEveryEntryThenTellsTheOwner) {
    callback_log calls;
    CBalloon* b = CBalloon::Show(40, 20, 640, 600, record, &calls, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rect.right - b->rect.left, 40 + 32);
    EXPECT_EQ(b->rect.bottom - b->rect.top, 20 + 48);
    BalloonList().push_back(b);  // listed twice
    b->Draw();
    delete b;
    EXPECT_EQ(calls.codes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(calls.listed_at_teardown);
    EXPECT_TRUE(BalloonList().empty());

    // A bare balloon only unlinks.
    delete new CBalloon;
    EXPECT_TRUE(BalloonList().empty());

    // Refusing code 0 cancels Show.
    callback_log refusing;
    refusing.refuse_code = 0;
    EXPECT_EQ(CBalloon::Show(40, 20, 640, 600, record, &refusing, 0), nullptr);
    EXPECT_EQ(refusing.codes, (std::vector<int>{0, 3}));
}

TEST_F(balloon_test, DrawBalloonsSkipsBalloonsDestroyedOnTheWay) {
    callback_log calls;
    CBalloon* first = CBalloon::Show(40, 20, 640, 600, record, &calls, 0);
    CBalloon* second = CBalloon::Create(640, 600, "x", 0);
    calls.victim = second;
    DrawBalloons();
    EXPECT_EQ(BalloonList().size(), 1u);
    EXPECT_EQ(BalloonList().front(), first);
    // Its teardown reports to `calls`, which must outlive it.
    delete first;
    EXPECT_TRUE(BalloonList().empty());
}

// A balloon whose owner lives in a process-wide slot made before the first
// balloon (a camp a script opened) is destroyed at exit, after everything
// made later: it still leaves the list cleanly. Its own process, so that the
// list is made after the owner.
TEST(balloon_exit, ABalloonOwnedByAnEarlierStaticLeavesTheListAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct owner_t {
                CBalloon* balloon = nullptr;
                ~owner_t() { delete balloon; }
            };
            static owner_t owner;
            owner.balloon = new CBalloon;
            std::exit(BalloonList().size() == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
