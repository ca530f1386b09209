// The screenshot upload dialog against a server of the test's own, driven
// as a user would: the rules, the title, the question, the form sent and
// the box that reports the answer.
#include "app/net/upload_dialog.h"

#include "app/config/config_dialog.h"
#include "app/net/wait_note.h"
#include "app/start/launcher_words.h"
#include "engine/hook_slot.h"
#include "game_server_fixture.h"

#include <chrono>
#include <functional>

namespace upload_dialog_test {

using namespace dunvel::upload;
using dunvel::config::Sjis;
using game_server_fixture::GameServerTest;

// Held as written in the source; a test converts it with Sjis before comparing it with a box's
// text, while the captions go through the same call.
const std::string kFailed =
    "サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。";

// The number opening the answer picks the box: 100 gives a notice, 101 an error with the server's
// own words, and 99 or a word that is no number the connection failure. The text runs from after
// the first space to the line end, so "100 Posted\nid=4" shows "Posted". An empty answer gives
// "Error".
TEST(UploadReport, StatusChoosesTheBox) {
    struct Case {
        const char* answer;
        std::string text, caption;
    };
    const Case cases[] = {
        {"100", "", "お知らせ"},
        {"100 Posted\nid=4", "Posted", "お知らせ"},
        {"101 Too large", "Too large", "エラー"},
        {"99 Busy", kFailed, "エラー"},
        {"abc Busy", kFailed, "エラー"},
        {"", "Error", "エラー"},
    };
    for (const Case& c : cases) {
        const upload_report_t r = UploadReport(c.answer);
        // Only the dialog's own wordings are converted; text taken from the answer is expected
        // back byte for byte.
        EXPECT_EQ(c.text == "Error" || c.text == kFailed ? Sjis(c.text.c_str()) : c.text, r.text) << c.answer;
        EXPECT_EQ(Sjis(c.caption.c_str()), r.caption) << c.answer;
    }
}

// Fixture for the dialog tests: an account is stored, a picture lies in the content folder and a
// driver plays the user. Each test sets the server pages it needs before opening the dialog.
class UploadDialog : public GameServerTest {
protected:
    void SetUp() override {
        GameServerTest::SetUp();
        // Without a stored account no request reaches the server, so this has to precede any
        // dialog.
        dunvel::game_server::SetStoredAccount(any_account());
        // Not a real picture: the bytes are a marker that can be searched for in the posted body.
        content.folder().write("shot.png", std::string("PNGDATA"));
        shot = (content.folder().path() / "shot.png").string();
    }
    void TearDown() override {
        // The driver captures the fixture and a test's locals by reference or pointer, so it must
        // not stay installed once they are gone.
        platform::testing::set_dialog_driver(nullptr);
        GameServerTest::TearDown();
    }
    // Registers the page under its plain path and under the one that still holds the "..", so a
    // test passes whether or not the path is folded before it reaches the server.
    void answer(const std::string& page, const std::string& body) {
        server.on("/base/" + page, {200, body});
        server.on("/base/trelvash_27/../" + page, {200, body});
    }
    // Runs the dialog with `user` playing it; the rules text it showed.
    void run(std::function<void(HWND)> user) {
        platform::testing::set_dialog_driver([this, user](HWND d, WORD id) {
            // A slow answer's wait note is left alone: the request ends by itself.
            if (id == dunvel::wait_note::kWaitTemplate) return;
            // Apart from the wait note, the upload dialog is the only one expected while a test
            // runs through here.
            EXPECT_EQ(kUploadTemplate, id);
            char text[512] = {};
            (void)GetDlgItemTextA(d, kRulesText, text, sizeof text);
            rules = text;
            // When the rules ended the dialog it is already marked ended here, and the user is not
            // called. The check on user lets a test pass nullptr when nobody is to act.
            if (!platform::testing::dialog_ended(d) && user) user(d);
        });
        ShowUploadDialog(shot);
    }
    // The rules request is in the server's list too, but not as a POST, so the method alone
    // singles out the uploads.
    std::vector<testsupport::loopback_http::request> uploads() const {
        std::vector<testsupport::loopback_http::request> out;
        for (const auto& r : server.requests())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
    std::string shot, rules;
};

TEST_F(UploadDialog, RulesNotStartingWithAStarEndTheDialogWithThem) {
    answer("ss_regulation.php", "Posting is closed");
    bool driven = false;
    run([&](HWND) { driven = true; });
    EXPECT_FALSE(driven);
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Posting is closed", boxes[0].text);
    EXPECT_EQ(Sjis("エラー"), boxes[0].caption);
}

TEST_F(UploadDialog, WithoutAccountTheRulesRequestShowsTheConnectionFailure) {
    dunvel::game_server::SetStoredAccount({});
    run(nullptr);
    EXPECT_TRUE(server.requests().empty());
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(Sjis(kFailed.c_str()), boxes[0].text);
}

// Content in another language words the dialog and its question: each word
// here is named by its id.
std::string word_by_id(int32_t id) { return "Word " + std::to_string(id); }

TEST_F(UploadDialog, TheDialogAndItsQuestionAreTheContentsWording) {
    // The hook lasts for the test's scope, so it covers the UploadReport call at the end as well
    // as the dialog.
    const dunvel::scoped_hook wording(&dunvel::launcher_words::set_wording, &word_by_id);
    answer("ss_regulation.php", "*Rules");
    // With No as the answer the question is asked but nothing is posted, and the dialog stays open
    // for the Cancel click.
    game_server_fixture::box_answer() = IDNO;
    std::vector<std::string> texts;
    run([&](HWND d) {
        char text[512] = {};
        (void)GetWindowTextA(d, text, sizeof text);
        texts.push_back(text);
        for (const int control : {int(kTitleLabel), int(kSpoiler), IDOK, IDCANCEL}) {
            (void)GetDlgItemTextA(d, control, text, sizeof text);
            texts.push_back(text);
        }
        // A failing ASSERT leaves only this lambda; the checks after run are still made.
        ASSERT_TRUE(platform::dialog_type(d, kTitle, "Shot"));
        ASSERT_TRUE(platform::dialog_click(d, IDOK));
        ASSERT_TRUE(platform::dialog_click(d, IDCANCEL));
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"Word 322", "Word 323", "Word 324", "Word 325", "Word 236"}));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    // The title comes first, then the line for the spoiler being off, then the question, each on
    // its own line.
    EXPECT_EQ("Shot\r\nWord 328\r\nWord 329", boxes[0].text);
    EXPECT_EQ("Word 107", boxes[0].caption);
    // A posted picture's notice has the content's word for a notice, not the
    // start dialog's news tab, which is "お知らせ" too in Japanese.
    EXPECT_EQ("Word 40", UploadReport("100 Posted").caption);
}

TEST_F(UploadDialog, SpacesOnlyTitleIsSentWithTheSpoilerOff) {
    answer("ss_regulation.php", "*Rules");
    answer("ss_upload.php", "100");
    game_server_fixture::box_answer() = IDYES;
    run([](HWND d) {
        // An empty title is refused first.
        ASSERT_TRUE(platform::dialog_click(d, IDOK));
        EXPECT_FALSE(platform::testing::dialog_ended(d));
        ASSERT_TRUE(platform::dialog_type(d, kTitle, "   "));
        ASSERT_TRUE(platform::dialog_click(d, IDOK));
    });
    EXPECT_EQ("*Rules", rules);
    const auto boxes = platform::testing::take_message_boxes();
    // In order: the refusal of the empty title, the question, and the report of the answer "100",
    // whose text is empty because nothing follows the number.
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(Sjis("タイトルを入力してください。"), boxes[0].text);
    EXPECT_EQ(Sjis("お知らせ"), boxes[0].caption);
    EXPECT_EQ("   \r\n" + Sjis("ネタバレ属性：なし") + "\r\n" + Sjis("この内容でアップロードしてもよろしいですか？"),
              boxes[1].text);
    EXPECT_EQ(Sjis("確認"), boxes[1].caption);
    EXPECT_EQ("", boxes[2].text);
    EXPECT_EQ(Sjis("お知らせ"), boxes[2].caption);

    const auto posts = uploads();
    ASSERT_EQ(1u, posts.size());
    const std::string& body = posts[0].body;
    // In the form a blank line parts a field's header from its value, so this pins the three
    // spaces as sent untrimmed.
    EXPECT_NE(std::string::npos, body.find("name=\"comment\"\r\n\r\n   \r\n")) << body;
    EXPECT_NE(std::string::npos, body.find("name=\"secret\"\r\n\r\n0\r\n")) << body;
    EXPECT_NE(std::string::npos, body.find("name=\"ss\"")) << body;
    EXPECT_NE(std::string::npos, body.find("PNGDATA")) << body;
    EXPECT_LT(body.find("name=\"ss\""), body.find("name=\"comment\""));
}

TEST_F(UploadDialog, SpoilerAndRefusalAndNoAnswerToken) {
    answer("ss_regulation.php", "*Rules");
    game_server_fixture::box_answer() = IDYES;
    struct Case {
        const char* answer;
        std::string text, caption;
    };
    const Case cases[] = {
        {"150 Too large\nmore", "Too large", "エラー"},
        {"   ", "Error", "エラー"},
        // A title of digits never stands in for a missing status.
        {"", "Error", "エラー"},
        {"42 Later", Sjis(kFailed.c_str()), "エラー"},
    };
    // Each pass opens a new dialog and replaces the server's answer. Taking the boxes empties the
    // list, so the count is two every time: question and report.
    for (const Case& c : cases) {
        answer("ss_upload.php", c.answer);
        run([](HWND d) {
            ASSERT_TRUE(platform::dialog_type(d, kTitle, "100 Title"));
            // One click turns the spoiler on because each dialog starts with it off; a setting
            // kept from the pass before would be switched off here.
            ASSERT_TRUE(platform::dialog_click(d, kSpoiler));
            ASSERT_TRUE(platform::dialog_click(d, IDOK));
        });
        const auto boxes = platform::testing::take_message_boxes();
        ASSERT_EQ(2u, boxes.size()) << c.answer;
        EXPECT_NE(std::string::npos, boxes[0].text.find(Sjis("ネタバレ属性：あり")));
        EXPECT_EQ(c.text, boxes[1].text) << c.answer;
        EXPECT_EQ(Sjis(c.caption.c_str()), boxes[1].caption) << c.answer;
        // Requests pile up over the passes, so the last one belongs to this case.
        EXPECT_NE(std::string::npos, uploads().back().body.find("name=\"secret\"\r\n\r\n1\r\n"));
    }
}

TEST_F(UploadDialog, AFailedUploadShowsTheConnectionFailureWhateverTheTitle) {
    answer("ss_regulation.php", "*Rules");
    game_server_fixture::box_answer() = IDYES;
    // No upload page: the server answers 404 with a body that is not ours;
    // the upload itself fails once the server is gone.
    run([this](HWND d) {
        ASSERT_TRUE(platform::dialog_type(d, kTitle, "100"));
        // The rules have already arrived, so only the upload meets the new address, where no
        // server is expected to listen. The title "100" would show a notice if it were mistaken
        // for a status.
        content.folder().write("update.txt", "server=http://127.0.0.1:1/base/\n");
        ASSERT_TRUE(platform::dialog_click(d, IDOK));
    });
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis(kFailed.c_str()), boxes[1].text);
    EXPECT_EQ(Sjis("エラー"), boxes[1].caption);
}

// A server that holds the rules request: its wait note's Cancel ends the
// request at once and the dialog with it, without a message.
TEST_F(UploadDialog, CancellingTheWaitForTheRulesEndsTheDialogQuietly) {
    testsupport::loopback_http::answer held{200, "*Rules"};
    held.held = true;
    server.on("/base/ss_regulation.php", held);
    server.on("/base/trelvash_27/../ss_regulation.php", held);
    bool noted = false, upload_shown = false;
    // The fixture's run ignores the wait note, so this test installs a driver of its own to press
    // Cancel there.
    platform::testing::set_dialog_driver([&](HWND d, WORD id) {
        if (id != dunvel::wait_note::kWaitTemplate) {
            upload_shown = true;
            return;
        }
        noted = true;
        // Cancel is pressed only once the server has the request, so it interrupts one that is
        // truly under way.
        ASSERT_TRUE(server.wait_for_requests(1));
        ASSERT_TRUE(platform::dialog_click(d, IDCANCEL));
    });
    const auto start = std::chrono::steady_clock::now();
    ShowUploadDialog(shot);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a held request waits 30 s";
    EXPECT_TRUE(noted);
    EXPECT_FALSE(upload_shown);
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    // Let go only after the checks, so the dialog cannot have ended because the answer came.
    server.release();
}

TEST_F(UploadDialog, NoAtTheQuestionStaysAndCancelEnds) {
    answer("ss_regulation.php", "*Rules");
    game_server_fixture::box_answer() = IDNO;
    run([](HWND d) {
        ASSERT_TRUE(platform::dialog_type(d, kTitle, "t"));
        ASSERT_TRUE(platform::dialog_click(d, IDOK));
        EXPECT_FALSE(platform::testing::dialog_ended(d));
        // The title can be edited again after No, so the user may correct it and press OK once
        // more.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kTitle)));
        ASSERT_TRUE(platform::dialog_click(d, IDCANCEL));
    });
    EXPECT_TRUE(uploads().empty());
    // The one box is the question; Cancel closes the dialog without asking or reporting.
    EXPECT_EQ(1u, platform::testing::take_message_boxes().size());
}

}  // namespace upload_dialog_test
