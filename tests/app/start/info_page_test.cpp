// The information page: its address, and the browser events' sink driven
// through a fake browser control that records what it is asked.
#include "app/start/info_page.h"

#include "app/config/config_dialog.h"
#include "app/net/game_server.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "game_server_fixture.h"

#include <cmath>
#include <regex>

namespace info_page_test {

using namespace dunvel::info_page;
using dunvel::config::Sjis;
using game_server_fixture::GameServerTest;

TEST(InfoTitle, EscapesBytesAndResolvesDotSegments) {
    struct Case {
        const char* description_utf8;
        const char* escaped;
    };
    // The title goes in as Shift_JIS and comes out as percent-escaped UTF-8 with lower-case hex
    // digits. A percent sign passes through unchanged. Dot segments are resolved for both slashes:
    // in x\.\y the middle part drops out and the one backslash left becomes %5c. A dot inside a
    // name, as in v1.0 or .hidden, is kept.
    const Case cases[] = {
        {"Game Title", "Game%20Title"},
        {"ア", "%e3%82%a2"},
        {"a\"#$&+,;<=>?@[\\]^`{|}b", "a%22%23%24%26%2b%2c%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7db"},
        {"100%~*'()!:-_.", "100%~*'()!:-_."},
        {"a/./b", "a/b"},
        {"a/b/../c", "a/c"},
        {"x\\.\\y", "x%5cy"},
        {"v1.0/.hidden", "v1.0/.hidden"},
        {"tab\there", "tab%09here"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.escaped, EscapeTitle(Sjis(c.description_utf8).c_str())) << c.description_utf8;
}

TEST_F(GameServerTest, InfoAddressOfflineLocalWithTitleOnlineEndpoint) {
    // Shared by both addresses. Offline it must be followed by the title at the very end; online
    // regex_match covers the whole address, so a title there would fail the test.
    const std::string query = R"(product=trelvash_27&type=demo&major=\d+&minor=\d+&revision=\d+)";
    const std::string local = MakePathA(3, "index.html");
    const std::string offline = InfoPageAddress(false, Sjis("My ゲーム").c_str());
    EXPECT_EQ(0u, offline.find(local + "?"));
    EXPECT_TRUE(std::regex_search(offline, std::regex(query + "&title=My%20%e3%82%b2%e3%83%bc%e3%83%a0$"))) << offline;

    const std::string online = InfoPageAddress(true, Sjis("My ゲーム").c_str());
    EXPECT_TRUE(std::regex_match(online, std::regex(server.url("/info") + "\\?" + query))) << online;

    // A title too long to escape is left out; the address keeps 2083 characters.
    const std::string long_title(1400, ' ');
    const std::string without = InfoPageAddress(false, long_title.c_str());
    EXPECT_EQ(std::string::npos, without.find("&title="));
    // A space becomes three characters, so 1400 of them need 4200 and the title is dropped, while
    // 1300 need 3900 and the title is still escaped. The whole address is then cut to one less
    // than kAddressCapacity, which leaves room for the terminator.
    const std::string cut = InfoPageAddress(false, std::string(1300, ' ').c_str());
    EXPECT_EQ(kAddressCapacity - 1, cut.size());
}

// Online with no news page named, the game's own page stands, as offline.
TEST(InfoAddress, OnlineWithoutANewsPageIsTheLocalPage) {
    // The test rests on this default: with a news page configured, the online address would point
    // there instead.
    ASSERT_TRUE(dunvel::game_server::ServerConfig().information.empty());
    const std::string local = MakePathA(3, "index.html");
    const std::string online = InfoPageAddress(true, "Game");
    EXPECT_EQ(0u, online.find(local + "?")) << online;
    EXPECT_NE(std::string::npos, online.find("&title=Game")) << online;
}

// A browser control that records the zoom it is asked to set and answers
// the zoom and the busy state the test gives it.
class fake_browser final : public IWebBrowser2, public IConnectionPointContainer, public IConnectionPoint {
public:
    // Clears the result first, so a refused interface leaves null behind, as COM requires. The
    // casts pick the right base of this multiply inherited object, and IUnknown maps to the same
    // pointer on every call, which COM uses for identity. A successful answer adds a reference for
    // the caller.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2) *object = static_cast<IWebBrowser2*>(this);
        else if (iid == IID_IConnectionPointContainer) *object = static_cast<IConnectionPointContainer*>(this);
        else return E_NOINTERFACE;
        ++count;
        return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    // Does not delete at zero, because the fixture owns the browser as a member. The count is
    // there so that TearDown can check it.
    ULONG Release() override { return --count; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }
    HRESULT Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return S_OK; }
    // Handles the zoom command alone. A value passed in is recorded even when the call is then
    // refused, so tests see the attempt as well. `own_zoom` does not follow the values set: reads
    // keep returning what the test put there.
    HRESULT ExecWB(OLECMDID command, OLECMDEXECOPT, VARIANT* in, VARIANT* out) override {
        if (command != OLECMDID_OPTICAL_ZOOM) return E_NOTIMPL;
        if (in) {
            EXPECT_EQ(VT_I4, in->vt);
            set.push_back(in->lVal);
            if (refuse_set) return E_FAIL;
        }
        if (out) *out = own_zoom;
        return S_OK;
    }
    HRESULT get_Busy(VARIANT_BOOL* b) override {
        ++busy_asked;
        *b = busy ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The browser acts as its own connection point; the reference added here is for the caller to
    // release.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!(iid == DIID_DWebBrowserEvents2)) return E_NOINTERFACE;
        ++count;
        *point = this;
        return S_OK;
    }
    // Asks the sink for IDispatch, which takes the reference the connection holds until Unadvise.
    // The cookie is a fixed 7 so that Unadvise can check it gets the same one back.
    HRESULT Advise(IUnknown* s, DWORD* cookie) override {
        EXPECT_EQ(S_OK, s->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)));
        *cookie = 7;
        return S_OK;
    }
    // Gives back the connection's reference and clears the pointer, so a second call would not
    // release the sink twice.
    HRESULT Unadvise(DWORD cookie) override {
        EXPECT_EQ(7u, cookie);
        if (sink) sink->Release();
        sink = nullptr;
        ++unadvised;
        return S_OK;
    }

    // Starts at one for the fixture's own reference.
    int count = 1;
    std::vector<LONG> set;
    VARIANT own_zoom{};
    bool busy = false;
    bool refuse_set = false;
    int busy_asked = 0;
    int unadvised = 0;
    IDispatch* sink = nullptr;
};

class WebEvent : public ::testing::Test {
protected:
    // The virtual clock keeps timers still until a test steps it. The browser reports a zoom of
    // 125 percent, which the sink turns into a base of 1.25. After Connect the sink has two
    // references: the one from creation and the one taken in Advise.
    void SetUp() override {
        platform::testing::use_virtual_clock(true);
        dunvel::settings::ResetSettings();
        browser.own_zoom.vt = VT_R8;
        browser.own_zoom.dblVal = 125.0;
        sink = new CWebEvent(nullptr, &browser);
        ASSERT_TRUE(sink->Connect());
        ASSERT_EQ(sink, browser.sink);
    }
    // Disconnecting comes first, so that the browser's reference is given back before the
    // fixture's own. A test that has already let go of the sink sets it to null to skip this. A
    // browser count of 1 then shows that the sink kept no reference.
    void TearDown() override {
        if (sink) {
            sink->Disconnect();
            sink->Release();
        }
        EXPECT_EQ(1, browser.count);
        platform::testing::use_virtual_clock(false);
        dunvel::settings::ResetSettings();
    }
    // Delivers an event as the browser would. COM passes event arguments in reverse order, so
    // args[0] is the event's last parameter. The vector is a copy, but by-reference entries still
    // point at the caller's variables, which is how a test gets an answer back.
    void invoke(DISPID id, std::vector<VARIANT> args = {}) {
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        EXPECT_EQ(S_OK, sink->Invoke(id, IID_IUnknown, 0, 1, &params, nullptr, nullptr, nullptr));
    }
    // Lets the 10 ms timers tick once.
    void tick() {
        // 10,000,000 ns is the timers' 10 ms. Stepping the clock makes them due; the loop then
        // hands out the waiting messages.
        platform::testing::step_clock(10'000'000);
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    // The expected zoom in percent, rounded to the nearest whole number: at a DPI scale of 1.5, a
    // base of 1.25 gives 187.5 and so 188.
    LONG scaled(double base) const { return static_cast<LONG>(GetWindowDpiScale(nullptr).y * base * 100.0f + 0.5f); }

    fake_browser browser;
    CWebEvent* sink = nullptr;
};

TEST_F(WebEvent, NavigationResetsAndAppliesTheZoom) {
    // Event 250 sets the zoom to 100 and makes the base NaN, meaning not yet known. Event 252 then
    // reads the browser's 125 as a base of 1.25 and sets it scaled by the DPI. Offline this
    // happens once, with no timer left running.
    invoke(250);
    EXPECT_EQ(std::vector<LONG>{100}, browser.set);
    EXPECT_TRUE(std::isnan(sink->zoom_base()));
    dunvel::settings::Settings().ConnectNetwork = 0;
    invoke(252);
    EXPECT_FLOAT_EQ(1.25f, sink->zoom_base());
    EXPECT_EQ(scaled(1.25), browser.set.back());
    EXPECT_EQ(0u, sink->navigation_timer());

    // A refused reset keeps the base.
    browser.refuse_set = true;
    // The refusal comes back as E_FAIL, so the base must stay at 1.25 rather than turn into NaN.
    invoke(100);
    EXPECT_FLOAT_EQ(1.25f, sink->zoom_base());
}

TEST_F(WebEvent, ZoomFollowsADpiChangeOnceTheBrowserIsIdle) {
    browser.busy = true;
    sink->OnDpiChanged();
    const UINT_PTR timer = sink->dpi_timer();
    ASSERT_NE(0u, timer);
    // A second change while the timer runs must reuse it instead of starting another.
    sink->OnDpiChanged();
    EXPECT_EQ(timer, sink->dpi_timer());
    // While the browser is busy, the ticks ask for its state but set nothing, and the timer goes
    // on.
    tick();
    tick();
    EXPECT_GE(browser.busy_asked, 2);
    EXPECT_TRUE(browser.set.empty());
    browser.busy = false;
    // The first idle tick applies the zoom and ends the timer, so the tick after it changes
    // nothing. No navigation has taken place here; the 1.25 comes from the browser's own 125.
    tick();
    ASSERT_EQ(1u, browser.set.size());
    EXPECT_EQ(scaled(1.25), browser.set.back());
    EXPECT_EQ(0u, sink->dpi_timer());
    tick();
    EXPECT_EQ(1u, browser.set.size());

    // Online, a completed navigation applies the zoom again through its timer.
    dunvel::settings::Settings().ConnectNetwork = 1;
    invoke(252);
    // The second setting is made at once and the third by the timer, which then stops.
    EXPECT_EQ(2u, browser.set.size());
    EXPECT_NE(0u, sink->navigation_timer());
    tick();
    EXPECT_EQ(0u, sink->navigation_timer());
    EXPECT_EQ(3u, browser.set.size());
}

TEST_F(WebEvent, NewWindowOpensWebAddressesInTheUsersBrowser) {
    std::vector<std::string> opened;
    platform::testing::set_shell_open_hook([&](const std::string& target) { opened.push_back(target); });
    struct Case {
        const char16_t* url;
        bool cancelled;
    };
    // Web addresses are recognised whatever the case of the scheme. For the other two the cancel
    // flag stays false and the browser goes on by itself.
    const Case cases[] = {{u"HTTP://example.invalid/a", true}, {u"https://example.invalid/", true},
                          {u"ftp://example.invalid/", false}, {u"about:blank", false}};
    for (const Case& c : cases) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // In reverse order the address is at index 0 and the cancel flag at 3. The flag is passed
        // by reference, so the sink's answer lands in `cancel`.
        std::vector<VARIANT> args(5);
        for (VARIANT& v : args) VariantInit(&v);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = SysAllocString(c.url);
        args[3].vt = VT_BOOL | VT_BYREF;
        args[3].pboolVal = &cancel;
        invoke(273, args);
        EXPECT_EQ(c.cancelled ? VARIANT_TRUE : VARIANT_FALSE, cancel);
        (void)VariantClear(&args[0]);
    }
    platform::testing::set_shell_open_hook(nullptr);
    // Four addresses were offered and two reached the user's browser, which matches the two
    // cancelled ones.
    ASSERT_EQ(2u, opened.size());
    EXPECT_NE(std::string::npos, opened[0].find("example.invalid/a"));
}

TEST_F(WebEvent, NavigationErrorLogsTheAddressWithoutItsQuery) {
    testsupport::data_folder content;
    (void)content.take_log();
    VARIANT url_value;
    VariantInit(&url_value);
    url_value.vt = VT_BSTR;
    url_value.bstrVal = SysAllocString(u"http://127.0.0.1/info?product=x&account=SECRET");
    // Again in reverse order: the status code is at index 1 and the address at 3, here as a
    // reference to another VARIANT, so `url_value` has to outlive the call.
    std::vector<VARIANT> args(5);
    for (VARIANT& v : args) VariantInit(&v);
    args[1].vt = VT_I4;
    args[1].lVal = 404;
    args[3].vt = VT_BYREF | VT_VARIANT;
    args[3].pvarVal = &url_value;
    invoke(271, args);
    (void)VariantClear(&url_value);
    const std::string log = content.take_log();
    EXPECT_NE(std::string::npos, log.find("[Infomation Navigate error]")) << log;
    EXPECT_NE(std::string::npos, log.find("Status code: 404")) << log;
    EXPECT_NE(std::string::npos, log.find("URL        : http://127.0.0.1/info")) << log;
    // The address must end before its question mark, so that the account in the query does not
    // reach the log file.
    EXPECT_EQ(std::string::npos, log.find("/info?")) << log;
    EXPECT_EQ(std::string::npos, log.find("SECRET")) << log;
    // After an error the base is a plain 1.0, not the 1.25 that the browser's own zoom would give.
    EXPECT_FLOAT_EQ(1.0f, sink->zoom_base());
    EXPECT_EQ(scaled(1.0), browser.set.back());
}

TEST_F(WebEvent, OnlyDispatchInterfacesAreAnswered) {
    void* object = nullptr;
    // The sink is no browser, so it must refuse this interface and set the result to null.
    EXPECT_EQ(E_NOINTERFACE, sink->QueryInterface(IID_IWebBrowser2, &object));
    EXPECT_EQ(nullptr, object);
    // Created with one reference; the connection holds another.
    ASSERT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, &object));
    // Creation, the connection and the QueryInterface above make three references, and AddRef
    // makes four. The releases bring the count down to one, and the connection still stands at
    // that point.
    EXPECT_EQ(4u, sink->AddRef());
    EXPECT_EQ(3u, sink->Release());
    EXPECT_EQ(2u, sink->Release());
    EXPECT_EQ(1u, sink->Release());
    EXPECT_EQ(E_NOTIMPL, sink->GetTypeInfoCount(nullptr));
    EXPECT_EQ(0, browser.unadvised);
    // The last release disconnects.
    EXPECT_EQ(0u, sink->Release());
    // Keeps TearDown from using the released sink.
    sink = nullptr;
    EXPECT_EQ(1, browser.unadvised);
}

TEST_F(GameServerTest, InfoPageShowsTheAddressAndOpensItInTheUsersBrowser) {
    RegisterInfoTemplate();
    dunvel::settings::Settings().ConnectNetwork = 1;
    std::vector<std::string> opened;
    platform::testing::set_shell_open_hook([&](const std::string& target) { opened.push_back(target); });
    // A modeless dialog, so the call returns at once and the test has to destroy the window
    // itself.
    HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInfoTemplate), nullptr, &InfoPageProc, 0);
    ASSERT_TRUE(page);
    const std::string address = platform::browser_address(GetDlgItem(page, kBrowserControl));
    EXPECT_EQ(0u, address.find(server.url("/info?product=trelvash_27"))) << address;
    ASSERT_TRUE(platform::dialog_click(page, kOpenInBrowser));
    (void)SendMessageA(page, kDpiChangedMessage, 0, 0);
    (void)DestroyWindow(page);
    // The hook refers to the local list, so it is taken off before the size check can leave the
    // test.
    platform::testing::set_shell_open_hook(nullptr);
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(0u, opened[0].find(server.url("/info?product=trelvash_27")));
}

TEST_F(GameServerTest, TheAccountIsNeitherShownNorHandedToTheBrowser) {
    RegisterInfoTemplate();
    dunvel::settings::Settings().ConnectNetwork = 1;
    dunvel::game_server::SetStoredAccount(any_account());
    std::vector<std::string> opened;
    platform::testing::set_shell_open_hook([&](const std::string& target) { opened.push_back(target); });
    HWND page = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInfoTemplate), nullptr, &InfoPageProc, 0);
    ASSERT_TRUE(page);
    // The page itself is asked for with the account, as the server expects.
    const std::string address = platform::browser_address(GetDlgItem(page, kBrowserControl));
    EXPECT_NE(std::string::npos, address.find("&account=%2B%2F%2B%2F")) << address;
    // Large enough for the longest address, 2083 characters and a terminator, so the search below
    // is not passed by a cut-off text.
    char shown[2100] = {};
    (void)GetWindowTextA(GetDlgItem(page, kBrowserControl), shown, sizeof shown);
    ASSERT_TRUE(platform::dialog_click(page, kOpenInBrowser));
    (void)DestroyWindow(page);
    platform::testing::set_shell_open_hook(nullptr);
    // Both the shown text and the address handed to the user's browser must still start with the
    // real page. Without this check, an empty text would pass the account check as well.
    EXPECT_EQ(0u, std::string(shown).find(server.url("/info?product=trelvash_27"))) << shown;
    EXPECT_EQ(std::string::npos, std::string(shown).find("account=")) << shown;
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(0u, opened[0].find(server.url("/info?product=trelvash_27"))) << opened[0];
    EXPECT_EQ(std::string::npos, opened[0].find("account=")) << opened[0];
}

}  // namespace info_page_test
