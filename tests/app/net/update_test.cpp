// The update check and download against a server of the test's own on
// loopback: the answer's lines, the question, the progress dialog driven as
// a user would, the files in the update folder.
#include "app/net/update.h"

#include "app/config/config_dialog.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "platform/wininet.h"
#include "support/data_folder.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"
#include "app/settings.h"
#include "app/start/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

using namespace dunvel::update;
using dunvel::config::Sjis;

TEST(UpdateAnswer, LinesAndVersionText) {
    struct Case {
        const char* answer;
        int64_t status;
        size_t entries;
        const char* version;
    };
    const Case cases[] = {
        {"101", 101, 0, " ver.0.00 "},
        {"", 0, 0, " ver.0.00 "},
        {"100\nname=x", 100, 1, "x ver.0.00 "},
        {"101\nName=x\nfilename=y\nNAME=z", 101, 2, "x ver.0.00 "},
        {"101 major=1\n\nminor=5\nrevision=2\nname=Game\nmajor=1", 101, 5, "Game ver.1.05b"},
        {"101\nrevision=1\nminor=12\nmajor=3\nmajor", 101, 3, " ver.3.12a"},
        {"101\nexec=a\nunknown=1\n=x", 101, 1, " ver.0.00 "},
    };
    for (const Case& c : cases) {
        const answer_t a = ParseUpdateAnswer(c.answer);
        EXPECT_EQ(c.status, a.status) << c.answer;
        EXPECT_EQ(c.entries, a.entries.size()) << c.answer;
        EXPECT_EQ(c.version, VersionText(a)) << c.answer;
    }
    // CR LF answers keep the CR in the values; files keep their order.
    const answer_t a = ParseUpdateAnswer("101\r\nfile=b\r\nfile=a\r\n");
    ASSERT_EQ(2u, a.entries.count(key_file));
    auto [first, last] = a.entries.equal_range(key_file);
    EXPECT_EQ("b\r", first->second);
    EXPECT_EQ("a\r", std::next(first)->second);
}

int g_answer = IDYES;
std::thread::id g_box_thread;
int answer_boxes(const char*, const char*, UINT) {
    g_box_thread = std::this_thread::get_id();
    return g_answer;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::set_network_state(platform::testing::network_state::online);
        platform::testing::set_message_box_answer(answer_boxes);
        (void)platform::testing::take_message_boxes();
        platform::testing::set_shell_open_hook([this](const std::string& target) { opened.push_back(target); });
        g_answer = IDYES;
        content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\nedition=demo\n");
    }
    void TearDown() override {
        StopUpdateCheck();
        dunvel::startup::AppState().main_loop_running = 0;
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_shell_open_hook(nullptr);
        platform::testing::set_message_box_answer(nullptr);
        platform::testing::set_network_state(platform::testing::network_state::system);
    }
    std::filesystem::path folder() const { return platform::native_path(UpdateFilePath(u"")); }
    std::vector<std::string> files_in_folder() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    struct snapshot {
        std::string text;
        int position;
    };
    // Plays the user of the progress dialog: watches it until it ends, and
    // presses Cancel once `cancel_when` says so.
    void drive(std::function<bool(const std::vector<snapshot>&)> cancel_when = nullptr) {
        platform::testing::set_dialog_driver([this, cancel_when](HWND d, WORD id) {
            EXPECT_EQ(kProgressTemplate, id);
            char title[256] = {};
            (void)GetWindowTextA(d, title, sizeof title);
            dialog_title = title;
            bool cancelled = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!platform::testing::dialog_ended(d) && std::chrono::steady_clock::now() < until) {
                platform::dialog_pump();
                char text[512] = {};
                (void)GetDlgItemTextA(d, kProgressText, text, sizeof text);
                const int position = platform::dialog_slider(GetDlgItem(d, kProgressBar)).position;
                if (seen.empty() || seen.back().text != text || seen.back().position != position)
                    seen.push_back({text, position});
                if (!cancelled && cancel_when && cancel_when(seen)) {
                    cancelled = true;
                    (void)SendMessageA(d, WM_COMMAND, IDCANCEL, 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const auto bar = platform::dialog_slider(GetDlgItem(d, kProgressBar));
            bar_range = {bar.low, bar.high};
        });
    }

    testsupport::loopback_http server;
    testsupport::data_folder content;
    std::vector<std::string> opened;
    std::vector<snapshot> seen;
    std::string dialog_title;
    std::pair<int, int> bar_range{};
};

TEST_F(Update, NoUpdateAsksNothing) {
    server.on("/check", {200, "100\nname=x\nfile=" + server.url("/f")});
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    ASSERT_EQ(1u, server.requests().size());
    const std::string target = server.requests()[0].target;
    EXPECT_EQ(0u, target.find("/check?product=trelvash_27&type=demo&major=")) << target;

    // Without the content file there is nothing to ask.
    std::filesystem::remove(content.folder().path() / "update.txt");
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_EQ(1u, server.requests().size());
    // An unreachable endpoint is logged.
    content.folder().write("update.txt", "endpoint=http://127.0.0.1:1/check\n");
    (void)content.take_log();
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_NE(std::string::npos, content.take_log().find("Connect failed(")) ;
}

TEST_F(Update, AnEmptyListEndsTheDialogWithThree) {
    server.on("/check", {200, "101"});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(" ver.0.00 ", boxes[0].text);
    EXPECT_EQ(Sjis("確認"), boxes[0].caption);
    EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, boxes[0].type);
    // The worker may end the dialog before it is ever shown, so its title is
    // checked where the download takes a while.
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, ADeclinedCheckLeavesNoFilesForTheNext) {
    server.on("/check", {200, "101\nfile=" + server.url("/stale.bin")});
    server.on("/stale.bin", {200, "old"});
    g_answer = IDNO;
    EXPECT_FALSE(RunUpdate(nullptr));
    auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis("環境設定でアップデートのチェックを行わないようにすることが出来ます。"), boxes[1].text);
    EXPECT_EQ(Sjis("お知らせ"), boxes[1].caption);
    EXPECT_TRUE(UpdateInfo().empty());

    // The next, accepted check lists no file: nothing is fetched.
    server.on("/check", {200, "101\nname=n"});
    g_answer = IDYES;
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    for (const auto& r : server.requests()) EXPECT_NE(0u, r.target.find("/stale.bin")) << r.target;
}

TEST_F(Update, TwoFilesDownloadInOrderAndTheFolderOpens) {
    const std::string first(3000, 'a'), second(1000, 'b');
    server.on("/check", {200, "101\nname=Game\nmajor=1\nminor=5\nrevision=2\nfile=" + server.url("/d/one.bin") +
                                  "\nfile=" + server.url("/d/two.dat") + "\nexec=" + server.url("/d/two.dat")});
    server.on("/d/one.bin", {200, first});
    testsupport::loopback_http::answer late{200, second};
    late.body_delay = std::chrono::milliseconds(300);
    server.on("/d/two.dat", late);
    // A file of an earlier attempt goes first.
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "old.tmp") << "x";
    drive();
    EXPECT_TRUE(RunUpdate(nullptr));
    EXPECT_EQ((std::vector<std::string>{"one.bin", "two.dat"}), files_in_folder());
    std::ifstream one(folder() / "one.bin"), two(folder() / "two.dat");
    EXPECT_EQ(first, std::string(std::istreambuf_iterator<char>(one), {}));
    EXPECT_EQ(second, std::string(std::istreambuf_iterator<char>(two), {}));
    EXPECT_EQ("Game ver.1.05b", platform::testing::take_message_boxes().at(0).text);
    EXPECT_EQ("Game ver.1.05b" + Sjis(" をダウンロードしています..."), dialog_title);
    EXPECT_EQ((std::pair{0, 1000}), bar_range);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(1000, seen.back().position);
    EXPECT_EQ(Sjis("two.dat をダウンロードしています(1000byte/1000byte)\n100.0% 完了しました。"), seen.back().text);
    // The text is refreshed at most every 0.1 s while the bar follows every
    // read, so a text may lag behind the bar; each on its own never goes back,
    // and the first file's text never counts past its share of the whole.
    int last_position = 0;
    for (const snapshot& s : seen) {
        EXPECT_LE(last_position, s.position) << s.text;
        last_position = s.position;
        if (s.text.find("one.bin") != std::string::npos) {
            EXPECT_EQ(std::string::npos, s.text.find("100.0%")) << s.text;
        }
    }
    bool first_done = false;
    for (const snapshot& s : seen)
        first_done |= s.text == Sjis("one.bin をダウンロードしています(2KB/2KB)\n75.0% 完了しました。");
    EXPECT_TRUE(first_done);
    // The folder, never the file, goes to the opener.
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(folder().string(), opened[0]);
    EXPECT_TRUE(UpdateInfo().empty());
}

TEST_F(Update, CancellingEmptiesTheFolder) {
    server.on("/check", {200, "101\nfile=" + server.url("/a.bin") + "\nfile=" + server.url("/b.bin")});
    server.on("/a.bin", {200, std::string(100, 'a')});
    testsupport::loopback_http::answer slow{200, std::string(100, 'b')};
    // Long enough that a busy machine still answers the cancel before the
    // second file has come.
    slow.body_delay = std::chrono::milliseconds(2000);
    server.on("/b.bin", slow);
    // Cancel once the first file is on disk, whole.
    drive([this](const std::vector<snapshot>&) { return std::filesystem::exists(folder() / "a.bin"); });
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_TRUE(files_in_folder().empty());
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(Sjis("アップデートを中断しますか？"), boxes[1].text);
    EXPECT_EQ(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, boxes[1].type);
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, ANameThatIsTheFolderIsAnError) {
    server.on("/check", {200, "101\nfile=" + server.url("/x/..")});
    server.on("/", {200, "zz"});
    server.on("/x", {200, "zz"});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis("エラー"), boxes[1].caption);
    EXPECT_NE(std::string::npos, boxes[1].text.find(Sjis("の作成に失敗しました。")));
    EXPECT_TRUE(files_in_folder().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, PlantedLinksAreNeverFollowed) {
    namespace fs = std::filesystem;
    testsupport::temp_folder victim;
    victim.write("keep.txt", "the player's file");
    server.on("/check", {200, "101\nfile=" + server.url("/one.bin")});
    server.on("/one.bin", {200, "download"});

    // The update folder is a link to a folder of the player's: nothing in it
    // is deleted and nothing is written through it.
    std::error_code ec;
    fs::remove_all(folder(), ec);
    fs::create_directories(folder().parent_path());
    fs::create_directory_symlink(victim.path(), folder());
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_TRUE(fs::exists(victim.path() / "keep.txt"));
    EXPECT_FALSE(fs::exists(victim.path() / "one.bin"));
    EXPECT_TRUE(opened.empty());
    (void)platform::testing::take_message_boxes();

    // Links planted inside a real folder: the cleaning removes neither them
    // nor what they point at, and the download replaces the link instead of
    // writing through it.
    fs::remove(folder());
    fs::create_directories(folder());
    fs::create_symlink(victim.path() / "keep.txt", folder() / "stale.lnk");
    fs::create_symlink(victim.path() / "keep.txt", folder() / "one.bin");
    drive();
    EXPECT_TRUE(RunUpdate(nullptr));
    std::ifstream kept(victim.path() / "keep.txt");
    EXPECT_EQ("the player's file", std::string(std::istreambuf_iterator<char>(kept), {}));
    EXPECT_TRUE(fs::is_symlink(folder() / "stale.lnk"));
    EXPECT_FALSE(fs::is_symlink(folder() / "one.bin"));
    std::ifstream got(folder() / "one.bin");
    EXPECT_EQ("download", std::string(std::istreambuf_iterator<char>(got), {}));
    // The folder is the player's alone.
    EXPECT_EQ(fs::perms::none, fs::status(folder()).permissions() & (fs::perms::group_all | fs::perms::others_all));
}

TEST_F(Update, AnswersOtherThan2xxAreFailures) {
    // A server error is not "an update is available".
    server.on("/check", {500, "101\nfile=" + server.url("/one.bin")});
    (void)content.take_log();
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    EXPECT_NE(std::string::npos, content.take_log().find("HTTP status 500"));

    // A missing file is an error, and its error page is never kept.
    server.on("/check", {200, "101\nfile=" + server.url("/gone.bin")});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis("エラー"), boxes[1].caption);
    EXPECT_NE(std::string::npos, boxes[1].text.find("HTTP 404")) << boxes[1].text;
    EXPECT_NE(std::string::npos, content.take_log().find("HTTP status 404"));
    EXPECT_TRUE(files_in_folder().empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, DownloadsStopAtTheAnnouncedSizeAndTheLimit) {
    // Ten bytes announced, far more sent (the length is ignored by a chunked
    // answer): the download ends as an error and leaves no file.
    std::string chunked;
    for (int i = 0; i < 64; ++i) chunked += "1000\r\n" + std::string(4096, 'z') + "\r\n";
    chunked += "0\r\n\r\n";
    testsupport::loopback_http::answer liar{200, chunked};
    liar.content_length = false;
    liar.headers = "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n";
    server.on("/big.bin", liar);
    server.on("/check", {200, "101\nfile=" + server.url("/big.bin")});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[1].text.find(Sjis("のダウンロードでエラーが発生しました")));
    EXPECT_TRUE(files_in_folder().empty());

    // A file announced larger than the update settings allow is refused
    // before a byte of it is written.
    content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\ndownload_limit=5\n");
    server.on("/six.bin", {200, "123456"});
    server.on("/check", {200, "101\nfile=" + server.url("/six.bin")});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[1].text.find(Sjis("上限を超えています"))) << boxes[1].text;
    EXPECT_TRUE(files_in_folder().empty());
    EXPECT_TRUE(opened.empty());
}

// A second download of the same update, started while the first writes,
// empties the folder and begins its own file: the first never takes the
// second's unfinished file for its own, nor reports it complete.
TEST_F(Update, ADownloadNeverTakesAnotherDownloadsWorkFile) {
    const std::string whole(4000, 'w');
    server.on("/check", {200, "101\nfile=" + server.url("/one.bin")});
    testsupport::loopback_http::answer slow{200, whole};
    slow.body_delay = std::chrono::milliseconds(600);
    server.on("/one.bin", slow);
    const std::string unfinished(1640, 'u');
    bool planted = false;
    // The check, the size and the file: once the file is asked for, the
    // other download does what its start does.
    drive([&](const std::vector<snapshot>&) {
        if (planted || server.requests().size() < 3) return false;
        for (const std::string& name : files_in_folder()) std::filesystem::remove(folder() / name);
        std::ofstream(folder() / "one.bin.part", std::ios::binary) << unfinished;
        planted = true;
        return false;
    });
    const bool complete = RunUpdate(nullptr);
    ASSERT_TRUE(planted);
    std::ifstream other(folder() / "one.bin.part", std::ios::binary);
    EXPECT_EQ(unfinished, std::string(std::istreambuf_iterator<char>(other), {})) << "the other's file is untouched";
    if (std::filesystem::exists(folder() / "one.bin")) {
        std::ifstream got(folder() / "one.bin", std::ios::binary);
        EXPECT_EQ(whole, std::string(std::istreambuf_iterator<char>(got), {})) << "only a whole file takes the name";
    }
    EXPECT_FALSE(complete) << "its own file was removed under it";
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis("エラー"), boxes[1].caption);
    EXPECT_TRUE(opened.empty());
}

// The limit bounds everything one update writes, not each file on its own.
TEST_F(Update, TheLimitBoundsTheWholeUpdate) {
    content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\ndownload_limit=10\n");
    server.on("/a.bin", {200, "123456"});
    server.on("/b.bin", {200, "123456"});
    server.on("/check", {200, "101\nfile=" + server.url("/a.bin") + "\nfile=" + server.url("/b.bin")});
    drive();
    EXPECT_FALSE(RunUpdate(nullptr));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[1].text.find(server.url("/b.bin"))) << boxes[1].text;
    EXPECT_NE(std::string::npos, boxes[1].text.find(Sjis("上限を超えています"))) << boxes[1].text;
    EXPECT_TRUE(files_in_folder().empty()) << "refused before a byte was written";
    // Two files within the limit together are fetched.
    content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\ndownload_limit=12\n");
    drive();
    EXPECT_TRUE(RunUpdate(nullptr));
    EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin"}), files_in_folder());
}

// A limit that is no positive number of bytes is refused and the default
// (1 GiB) kept: a file announced at 2,000,000,000 bytes is refused.
TEST_F(Update, AnUnreadableLimitKeepsTheDefault) {
    testsupport::loopback_http::answer huge{200, "short"};
    huge.content_length = false;
    huge.headers = "Content-Length: 2000000000\r\n";
    server.on("/huge.bin", huge);
    server.on("/check", {200, "101\nfile=" + server.url("/huge.bin")});
    for (const char* limit : {"-1", "-5", "abc", "12x", "99999999999999999999999", "0", ""}) {
        content.folder().write("update.txt",
                               "endpoint=" + server.url("/check") + "\ndownload_limit=" + limit + "\n");
        (void)content.take_log();
        drive();
        EXPECT_FALSE(RunUpdate(nullptr)) << limit;
        const auto boxes = platform::testing::take_message_boxes();
        ASSERT_EQ(2u, boxes.size()) << limit;
        EXPECT_NE(std::string::npos, boxes[1].text.find(Sjis("上限を超えています"))) << limit << ": " << boxes[1].text;
        EXPECT_NE(std::string::npos, content.take_log().find("download_limit refused")) << limit;
        EXPECT_TRUE(files_in_folder().empty()) << limit;
    }
}

// Failures before the first byte end the download with the player told
// which, in the dialog's own box, as every other failure.
TEST_F(Update, FailuresBeforeTheFirstByteAreTold) {
    testsupport::loopback_http::answer unmeasured{200, "body"};
    unmeasured.content_length = false;
    server.on("/unmeasured.bin", unmeasured);
    struct Case {
        std::string file;
        bool folder_is_a_link;
        std::string said;
    };
    const std::string unopenable = "http://127.0.0.1:1/x.bin";
    const Case cases[] = {
        {unopenable, false, unopenable + Sjis(" のダウンロードでエラーが発生しました。")},
        {server.url("/unmeasured.bin"), false, server.url("/unmeasured.bin") + Sjis(" のダウンロードでエラーが発生しました。")},
        {server.url("/unmeasured.bin"), true, Sjis(" の作成に失敗しました。")},
    };
    testsupport::temp_folder elsewhere;
    for (const Case& c : cases) {
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
        if (c.folder_is_a_link) {
            std::filesystem::create_directories(folder().parent_path());
            std::filesystem::create_directory_symlink(elsewhere.path(), folder());
        }
        server.on("/check", {200, "101\nfile=" + c.file});
        drive();
        EXPECT_FALSE(RunUpdate(nullptr)) << c.file;
        const auto boxes = platform::testing::take_message_boxes();
        ASSERT_EQ(2u, boxes.size()) << c.file;
        EXPECT_EQ(Sjis("エラー"), boxes[1].caption) << c.file;
        EXPECT_EQ(MB_OK | MB_ICONSTOP, boxes[1].type) << c.file;
        EXPECT_NE(std::string::npos, boxes[1].text.find(c.said)) << boxes[1].text;
        EXPECT_TRUE(opened.empty());
        if (c.folder_is_a_link) std::filesystem::remove(folder());
    }
}

// The start-up check: the call returns while the server holds the query; the
// answer is taken on the calling thread's message loop once the main loop
// runs; stopping it ends a held query at once.
TEST_F(Update, TheStartUpCheckAnswersLaterOnTheMainThread) {
    using clock = std::chrono::steady_clock;
    // Takes the thread's messages until the check's answer has been handled.
    const auto pump = [] {
        const auto until = clock::now() + std::chrono::seconds(20);
        MSG msg{};
        while (UpdateCheckPending() && clock::now() < until && GetMessageA(&msg, nullptr, 0, 0) > 0)
            (void)DispatchMessageA(&msg);
    };
    testsupport::loopback_http::answer held{200, "101\nname=New\nmajor=2\n"};
    held.held = true;
    server.on("/check", held);
    g_answer = IDNO;
    dunvel::startup::AppState().main_loop_running = 1;
    const auto start = clock::now();
    StartUpdateCheck();
    EXPECT_LT(clock::now() - start, std::chrono::seconds(5)) << "the start waits for nobody";
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_TRUE(UpdateCheckPending());
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    server.release();
    pump();
    EXPECT_FALSE(UpdateCheckPending());
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("New ver.2.00 ", boxes[0].text);
    EXPECT_EQ(Sjis("お知らせ"), boxes[1].caption);
    EXPECT_EQ(std::this_thread::get_id(), g_box_thread) << "the player is asked on the main thread";

    // Stopped while the server holds the query: it ends at once, unanswered.
    testsupport::loopback_http stalled;
    stalled.on("/check", held);
    content.folder().write("update.txt", "endpoint=" + stalled.url("/check") + "\n");
    StartUpdateCheck();
    ASSERT_TRUE(stalled.wait_for_requests(1));
    const auto stop = clock::now();
    StopUpdateCheck();
    EXPECT_LT(clock::now() - stop, std::chrono::seconds(10)) << "a held query would wait 30 s";
    EXPECT_FALSE(UpdateCheckPending());
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
}

// Another start of the game cleans the update folder as its start-up does
// while this one's download writes there: the clean-up passes over the
// folder, and the download ends whole. Once it is over, the clean-up works.
TEST_F(Update, AnotherStartsCleanUpPassesOverARunningDownload) {
    const std::string whole(4000, 'w');
    server.on("/check", {200, "101\nfile=" + server.url("/one.bin")});
    testsupport::loopback_http::answer slow{200, whole};
    slow.body_delay = std::chrono::milliseconds(600);
    server.on("/one.bin", slow);
    std::vector<std::string> while_written;
    // The check, the size and the file: once the file is asked for, its work
    // file is there.
    drive([&](const std::vector<snapshot>&) {
        if (!while_written.empty() || server.requests().size() < 3) return false;
        DeleteUpdateFiles();
        while_written = files_in_folder();
        return false;
    });
    EXPECT_TRUE(RunUpdate(nullptr));
    EXPECT_EQ(1u, while_written.size()) << "the work file stays";
    std::ifstream got(folder() / "one.bin", std::ios::binary);
    EXPECT_EQ(whole, std::string(std::istreambuf_iterator<char>(got), {}));
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size()) << (boxes.empty() ? "" : boxes.back().text);
    EXPECT_EQ(1u, opened.size());
    DeleteUpdateFiles();
    EXPECT_TRUE(files_in_folder().empty());
}

// A server that answers the file's headers and then sends nothing: Cancel
// ends the transfer at once, with no error told, and leaves no file.
TEST_F(Update, CancelEndsAStalledDownloadAtOnce) {
    using clock = std::chrono::steady_clock;
    testsupport::loopback_http::answer stalled{200, ""};
    stalled.silent = true;
    stalled.headers = "Content-Length: 100\r\n";
    server.on("/stalled.bin", stalled);
    server.on("/check", {200, "101\nfile=" + server.url("/stalled.bin")});
    (void)content.take_log();
    clock::time_point cancelled{};
    // The check, the size and the file: the file's body never comes.
    drive([&](const std::vector<snapshot>&) {
        if (server.requests().size() < 3) return false;
        cancelled = clock::now();
        return true;
    });
    EXPECT_FALSE(RunUpdate(nullptr));
    ASSERT_NE(clock::time_point{}, cancelled);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - cancelled);
    // The transfer ends within a few hundredths of a second of the cancel;
    // the bound leaves room for a busy machine and is still far below the
    // 30 s a silent server would hold the dialog.
    RecordProperty("cancel_ms", static_cast<int>(took.count()));
    EXPECT_LT(took.count(), 5000) << "the dialog stays until the transfer ends";
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(Sjis("アップデートを中断しますか？"), boxes[1].text);
    EXPECT_NE(Sjis("エラー"), boxes[2].caption) << boxes[2].text;
    EXPECT_TRUE(files_in_folder().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_NE(std::string::npos, content.take_log().find("Download cancelled : "));
}

// Any name the folder takes (up to 255 bytes) is downloaded under that name.
TEST_F(Update, LongFileNamesAreDownloaded) {
    for (const size_t length : {size_t(235), size_t(236), size_t(251), size_t(252), size_t(255)}) {
        const std::string name = std::string(length - 4, 'n') + ".bin";
        server.on("/" + name, {200, "long"});
        server.on("/check", {200, "101\nfile=" + server.url("/" + name)});
        drive();
        EXPECT_TRUE(RunUpdate(nullptr)) << length;
        const auto boxes = platform::testing::take_message_boxes();
        EXPECT_EQ(1u, boxes.size()) << length << ": " << (boxes.empty() ? "" : boxes.back().text);
        EXPECT_EQ(std::vector<std::string>{name}, files_in_folder()) << length;
        opened.clear();
    }
}

// The log tells the check with its answer, each file downloaded, and the
// download's end.
TEST_F(Update, TheLogTellsTheCheckTheDownloadAndItsEnd) {
    server.on("/check", {200, "101\nname=Game\nfile=" + server.url("/d/one.bin")});
    server.on("/d/one.bin", {200, "12345"});
    (void)content.take_log();
    drive();
    EXPECT_TRUE(RunUpdate(nullptr));
    const std::string log = content.take_log();
    const std::string endpoint = server.url("/check");
    for (const std::string& line : {"Update check : " + endpoint, "Update check(101) : " + endpoint,
                                    "Download(5) : " + server.url("/d/one.bin"),
                                    std::string("Download complete(5) : ")})
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    // A check that finds nothing new is told too.
    server.on("/check", {200, "100"});
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_NE(std::string::npos, content.take_log().find("Update check(100) : " + endpoint));
}

TEST_F(Update, WithTheNetworkOffNothingIsSentOrDeleted) {
    server.on("/check", {200, "101\nfile=" + server.url("/one.bin")});
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "earlier.bin") << "x";
    dunvel::settings::Settings().ConnectNetwork = 0;
    EXPECT_FALSE(RunUpdate(nullptr));
    dunvel::settings::Settings().ConnectNetwork = 1;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ((std::vector<std::string>{"earlier.bin"}), files_in_folder());
    // Nor without an endpoint to ask.
    content.folder().write("update.txt", "edition=demo\n");
    EXPECT_FALSE(RunUpdate(nullptr));
    EXPECT_EQ((std::vector<std::string>{"earlier.bin"}), files_in_folder());
}

}  // namespace update_test
