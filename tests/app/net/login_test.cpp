// The login answer, the login parameters and the network group of the
// launcher page, driven as a user would against a server of the test's own.
#include "app/net/login.h"

#include "app/config/config_dialog.h"
#include "engine/registry.h"
#include "engine/savefile.h"
#include "game_server_fixture.h"

#include <chrono>
#include <cstring>

namespace login_test {

using namespace dunvel::login;
using dunvel::config::Sjis;
using game_server_fixture::GameServerTest;

TEST(LoginAnswer, StatusMessageAndParametersKeptAsReceived) {
    struct Case {
        const char* text;
        int64_t status;
        const char* message;
        parameters_t parameters;
    };
    // One separator character ends a line, so a CR LF answer leaves the LF at the front of the
    // next name, and so does an empty value. The first "=" splits, which gives "name=a=b" the
    // value "a=b", and "tail", having no "=", is dropped. An empty answer gets status -1 and a
    // message of its own.
    const Case cases[] = {
        {"", -1, "Error", {}},
        {"100 Welcome", 100, "Welcome", {}},
        {"100 Hi\nnickname=Ann\nrank=3\n", 100, "Hi", {{"nickname", "Ann"}, {"rank", "3"}}},
        {"100 Hi\r\nnickname=Ann\r\nrank=3\r\n", 100, "Hi", {{"\nnickname", "Ann"}, {"\nrank", "3"}}},
        {"101 Refused\nempty=\nnext=1", 101, "Refused", {{"empty", ""}, {"\nnext", "1"}}},
        {"100 Hi\nname=a=b\ntail", 100, "Hi", {{"name", "a=b"}}},
    };
    for (const Case& c : cases) {
        const login_answer_t a = ParseLoginAnswer(c.text);
        EXPECT_EQ(c.status, a.status) << c.text;
        EXPECT_EQ(c.message, a.message) << c.text;
        EXPECT_EQ(c.parameters, a.parameters) << c.text;
    }
    std::string many = "100 ok\n";
    for (int i = 0; i < 200; ++i) many += "p" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    const login_answer_t a = ParseLoginAnswer(many);
    // The limit keeps the first parameters and drops the rest: of p0 to p199 the last one kept is
    // p127, the 128th.
    ASSERT_EQ(kMaxParameters, a.parameters.size());
    EXPECT_EQ("p127", a.parameters.back().first);
}

// The unpacked block has to be freed with LocalFree, so it is copied first. A blob that cannot be
// unpacked gives an empty vector.
std::vector<uint8_t> unpacked(const std::vector<uint8_t>& blob) {
    DWORD size = 0;
    void* text = ZipToByte(blob.data(), blob.size(), &size);
    if (!text) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(text), static_cast<uint8_t*>(text) + size);
    (void)LocalFree(text);
    return out;
}

std::string text_of(HWND page, int id) {
    char text[256] = {};
    (void)GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}

// The login parameters and the logged-in flag outlive a test, so SetUp clears what an earlier one
// left. TearDown destroys the page, waits for the login thread and ends the base fixture last,
// because a login still running would go on using the fixture's server.
class LoginGroup : public GameServerTest {
protected:
    void SetUp() override {
        GameServerTest::SetUp();
        RegisterLauncherTemplate();
        ClearLoginParameters();
        ClearLoggedIn();
    }
    void TearDown() override {
        if (page) (void)DestroyWindow(page);
        EXPECT_TRUE(WaitForLoginTest(std::chrono::seconds(20)));
        GameServerTest::TearDown();
    }
    // The old page goes first, so the fixture holds one page at a time. A new page fills its edits
    // from the stored account, which lets the tests check what was saved by opening it again.
    HWND open_page() {
        if (page) (void)DestroyWindow(page);
        page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kLauncherTemplate), nullptr, &LauncherDlgProc, 0);
        return page;
    }
    void answer_login(const std::string& body, std::chrono::milliseconds delay = {}) {
        testsupport::loopback_http::answer a{200, body};
        a.body_delay = delay;
        server.on("/base/login.html", a);
        // Both spellings of the path get the answer, so it is found whether or not "../" has been
        // resolved before the lookup.
        server.on("/base/trelvash_27/../login.html", a);
    }
    // Null means that no page is open. A test that destroys the page itself has to set this back,
    // or TearDown would destroy it again.
    HWND page = nullptr;
};

TEST_F(LoginGroup, AccountIsStoredEncodedAndShownUnchangedAfterReopening) {
    ASSERT_TRUE(open_page());
    ASSERT_TRUE(platform::dialog_type(page, kUserName, "a b&c"));
    ASSERT_TRUE(platform::dialog_type(page, kPassword, "p w"));
    (void)SetFocus(GetDlgItem(page, kUserName));
    (void)SetFocus(GetDlgItem(page, kPassword));
    (void)SetFocus(nullptr);

    std::vector<uint8_t> stored(512);
    DWORD size = 0;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "UserAccount", stored.data(), 512, &size));
    stored.resize(size);
    const std::string expected = "username=a%20b%26c&password=p%20w";
    std::vector<uint8_t> text = unpacked(stored);
    // The packed text includes its terminator, hence the one byte more, and the comparison covers
    // that byte too. The "&" of the user name is stored as "%26", so the bare one can separate the
    // two fields.
    ASSERT_EQ(expected.size() + 1, text.size());
    EXPECT_EQ(0, std::memcmp(expected.c_str(), text.data(), text.size()));
    EXPECT_EQ(stored, dunvel::game_server::StoredAccount());

    ASSERT_TRUE(open_page());
    EXPECT_EQ("a b&c", text_of(page, kUserName));
    EXPECT_EQ("p w", text_of(page, kPassword));
}

TEST_F(LoginGroup, LoginTestShowsTheAnswerAndKeepsItsParameters) {
    dunvel::game_server::SetStoredAccount(PackAccount("ann", "pw"));
    answer_login("100 Welcome\nnickname=Ann\nNickName=Bea\nrank=3\n", std::chrono::milliseconds(30));
    ASSERT_TRUE(open_page());
    ASSERT_TRUE(platform::dialog_click(page, kLoginTest));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kLoginTest)));
    EXPECT_EQ(Sjis("ログイン中です…"), text_of(page, kLoginTest));
    // The end of the login thread and the showing of its result are two steps: this waits for the
    // first, and dialog_pump then lets the main thread handle the second.
    ASSERT_TRUE(WaitForLoginTest(std::chrono::seconds(20)));
    platform::dialog_pump();

    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Welcome", boxes[0].text);
    EXPECT_EQ(Sjis("ログインに成功しました"), boxes[0].caption);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kLoginTest)));
    EXPECT_EQ(Sjis("ログインテスト"), text_of(page, kLoginTest));
    EXPECT_EQ(1, LoggedIn());

    // Names ignore case; a repeated name enumerates, then null; a new name restarts.
    ASSERT_STREQ("Ann", GetLoginParam("Nick" "name"));
    ASSERT_STREQ("Bea", GetLoginParam(nullptr));
    EXPECT_EQ(nullptr, GetLoginParam(nullptr));
    ASSERT_STREQ("3", GetLoginParam("RANK"));
    ASSERT_STREQ("Ann", GetLoginParam("nickname"));
    EXPECT_EQ(nullptr, GetLoginParam("missing"));
    std::string nickname;
    EXPECT_TRUE(LookupLoginParam("nickname", &nickname));
    EXPECT_EQ("Ann", nickname);
}

TEST_F(LoginGroup, RefusalKeepsTheFlagAndAStatusLineAloneEmptiesTheParameters) {
    dunvel::game_server::SetStoredAccount(PackAccount("ann", "pw"));
    answer_login("100 ok\nnickname=Ann\n");
    // Called directly, this runs the login on the test's own thread and without a page, so the
    // parameters are there as soon as it returns.
    LoginTestThread(nullptr);
    ASSERT_EQ(1u, LoginParameters().size());
    answer_login("200 Wrong password");
    ASSERT_TRUE(open_page());
    ASSERT_TRUE(platform::dialog_click(page, kLoginTest));
    ASSERT_TRUE(WaitForLoginTest(std::chrono::seconds(20)));
    platform::dialog_pump();
    const auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Wrong password", boxes[0].text);
    EXPECT_EQ(Sjis("エラー"), boxes[0].caption);
    EXPECT_TRUE(LoginParameters().empty());
    // The flag still tells of the first login. A refusal replaces the parameters but leaves the
    // flag, so 1 does not mean that the latest login succeeded.
    EXPECT_EQ(1, LoggedIn());
}

TEST_F(LoginGroup, ClearingDeletesTheAccountAndLaterRequestsAreRefused) {
    answer_login("100 ok\nnickname=Ann\n");
    ASSERT_TRUE(open_page());
    ASSERT_TRUE(platform::dialog_type(page, kUserName, "ann"));
    (void)SetFocus(GetDlgItem(page, kUserName));
    (void)SetFocus(nullptr);
    ASSERT_TRUE(HasRegistryValue(u"main", "UserAccount"));
    LoginTestThread(nullptr);
    ASSERT_EQ(1, LoggedIn());

    game_server_fixture::box_answer() = IDNO;
    ASSERT_TRUE(platform::dialog_click(page, kClear));
    EXPECT_TRUE(HasRegistryValue(u"main", "UserAccount"));
    game_server_fixture::box_answer() = IDYES;
    ASSERT_TRUE(platform::dialog_click(page, kClear));
    auto boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Sjis("本当にクリアしても良いですか？"), boxes[1].text);
    EXPECT_EQ(Sjis("確認"), boxes[1].caption);
    // The second button, No, is the default, so a hasty Enter deletes nothing.
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), boxes[1].type);
    EXPECT_FALSE(HasRegistryValue(u"main", "UserAccount"));
    EXPECT_TRUE(dunvel::game_server::StoredAccount().empty());
    EXPECT_TRUE(LoginParameters().empty());
    EXPECT_EQ(0, LoggedIn());
    EXPECT_EQ("", text_of(page, kUserName));

    // Without an account the login test still runs and ends in the connection error, but it asks
    // the server nothing; comparing the number of requests shows that.
    const size_t asked = server.requests().size();
    ASSERT_TRUE(platform::dialog_click(page, kLoginTest));
    ASSERT_TRUE(WaitForLoginTest(std::chrono::seconds(20)));
    platform::dialog_pump();
    EXPECT_EQ(asked, server.requests().size());
    boxes = platform::testing::take_message_boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(Sjis("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。"),
              boxes[0].text);
    EXPECT_EQ(Sjis("エラー"), boxes[0].caption);
}

TEST_F(LoginGroup, AResultForAClosedPageIsNotShown) {
    dunvel::game_server::SetStoredAccount(PackAccount("ann", "pw"));
    answer_login("100 Welcome\nnickname=Ann\n");
    ASSERT_TRUE(open_page());
    ASSERT_TRUE(platform::dialog_click(page, kLoginTest));
    // Closed before the main thread takes the result, however soon it came.
    (void)DestroyWindow(page);
    page = nullptr;
    ASSERT_TRUE(WaitForLoginTest(std::chrono::seconds(20)));
    platform::dialog_pump();
    EXPECT_TRUE(platform::testing::take_message_boxes().empty());
    EXPECT_FALSE(LoginTestRunning());
    // The login itself went through and its parameters are kept; just the showing of the result
    // was tied to the page.
    EXPECT_EQ(1u, LoginParameters().size());
    // A new page shows the idle caption.
    ASSERT_TRUE(open_page());
    EXPECT_EQ(Sjis("ログインテスト"), text_of(page, kLoginTest));
}

TEST_F(LoginGroup, SwitchesFollowTheSettingsAndAnOfflineUpdateSwitchChecksNothing) {
    dunvel::settings::Settings().ConnectNetwork = 0;
    dunvel::settings::Settings().AutoUpdate = 0;
    (void)SetRegistryDword(0, u"main", "AutoUpdate");
    // The endpoint leads to the test's server, so a check started by the switch would show among
    // its requests. Without it the empty list below would prove nothing.
    content.folder().write("update.txt", "endpoint=" + server.url("/check") + "\nserver=" + server.url("/base/") + "\n");
    ASSERT_TRUE(open_page());
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(page, kConnectNetwork));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kConnectNetwork)));
    for (int id : {kAutoUpdate, kUserNameLabel, kUserName, kPasswordLabel, kPassword, kClear, kLoginTest})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;

    (void)CheckDlgButton(page, kAutoUpdate, BST_CHECKED);
    (void)SendMessageA(page, WM_COMMAND, MAKEWPARAM(kAutoUpdate, BN_CLICKED), 0);
    // The switch is disabled here and takes no click from a user, so the lines above set the check
    // mark and send the command by hand. The setting must change in memory and in the registry all
    // the same.
    EXPECT_EQ(1u, dunvel::settings::Settings().AutoUpdate);
    DWORD stored = 0, size = sizeof stored;
    ASSERT_TRUE(GetRegistryValue(HKEY_CURRENT_USER, u"main", "AutoUpdate", &stored, sizeof stored, &size));
    EXPECT_EQ(1u, stored);
    EXPECT_TRUE(server.requests().empty());

    // Network on: the default is not written while none is stored.
    ASSERT_TRUE(platform::dialog_click(page, kConnectNetwork));
    EXPECT_EQ(1u, dunvel::settings::Settings().ConnectNetwork);
    EXPECT_FALSE(HasRegistryValue(u"main", "ConnectNetwork"));
    for (int id : {kAutoUpdate, kUserName, kPassword, kClear, kLoginTest})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
}

TEST_F(LoginGroup, AnAccountThatCannotBeUnpackedLeavesTheEditsEmpty) {
    dunvel::game_server::SetStoredAccount(any_account());
    ASSERT_TRUE(open_page());
    EXPECT_EQ("", text_of(page, kUserName));
    EXPECT_EQ("", text_of(page, kPassword));
    // A text without "username=" fills neither.
    const char text[] = "password=x";
    DWORD size = 0;
    void* blob = ByteToZip(-1, text, sizeof text, &size);
    ASSERT_TRUE(blob);
    // The packed bytes are copied into the account before LocalFree. Their text has a password but
    // no user name, and the page then leaves the password empty too.
    dunvel::game_server::SetStoredAccount({static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size});
    (void)LocalFree(blob);
    ASSERT_TRUE(open_page());
    EXPECT_EQ("", text_of(page, kPassword));
}

}  // namespace login_test
