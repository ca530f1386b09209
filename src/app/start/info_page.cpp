/*
 * Drives a dialog page with an embedded browser: builds the address, navigates to it and reacts to
 * the browser's events. InfoPageProc creates the page's state on WM_INITDIALOG and gives it up on
 * WM_DESTROY; in between, the state is found by window handle in one map. CWebEvent is a
 * reference-counted event sink: its Invoke and its two thread timers both lead to ApplyZoom, which
 * works from a zoom base that each new navigation resets. The sink has to leave the connection
 * point before the page drops its own reference.
 */
#include "app/start/info_page.h"

#include "app/config/config_dialog.h"
#include "app/net/game_server.h"
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace dunvel::info_page {
namespace {

// Marks a zoom base that is still to be read. NaN is unequal even to itself, so it has to be
// tested with std::isnan.
constexpr float kNoZoom = std::numeric_limits<float>::quiet_NaN();

std::u16string widen(const char* text, UINT code_page) {
    if (!text || !*text) return {};
    const int n = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
    // With length -1 the count includes the terminating null: 0 is a failed conversion and 1 an
    // empty text, and both give an empty string.
    if (n <= 1) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    (void)MultiByteToWideChar(code_page, 0, text, -1, out.data(), n);
    // Drops the null that the conversion wrote: "abc" gives n = 4 and a string of 3.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string narrow(const char16_t* text, UINT code_page) {
    if (!text || !*text) return {};
    const int n = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(code_page, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

bool separator(char c) { return c == '/' || c == '\\'; }

// Takes an unsigned byte because the parts of a multibyte UTF-8 character lie at 0x80 and above,
// and as negative values they would fail the 0x7F test.
bool escaped_byte(unsigned char c) {
    if (c < 0x20 || c >= 0x7F) return true;
    return std::string_view(" \"#$&+,;<=>?@[\\]^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

// Resolves the dot segments that follow a slash or a backslash.
std::string without_dot_segments(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // A dot counts only right after a separator that is already in the output, so "a.b" and a
        // leading "../" stay as they are.
        if (c == '.' && !out.empty() && separator(out.back())) {
            // "a/./b": the output holds "a/", the two characters "./" are skipped, and "a/b"
            // results.
            if (i + 1 < text.size() && separator(text[i + 1])) {
                i += 2;
                continue;
            }
            if (i + 2 < text.size() && text[i + 1] == '.' && separator(text[i + 2])) {
                // "a/b/../c": the output "a/b/" loses its slash, then "b", and stops at "a/", so
                // "a/c" results. With no separator left to stop at, the output becomes empty.
                out.pop_back();
                while (!out.empty() && !separator(out.back())) out.pop_back();
                i += 3;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// A variant argument, a reference to a variant followed.
const VARIANT* argument(const DISPPARAMS* params, UINT index) {
    // A dispatch call passes its arguments in reverse order, so index 0 is the event's last
    // parameter. An index beyond the count gives null, which callers have to check.
    if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
    const VARIANT* v = &params->rgvarg[index];
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return v;
}

// Returns false for other variant types and then leaves `*value` untouched.
bool numeric(const VARIANT& v, double* value) {
    switch (v.vt) {
        case VT_I2: *value = v.iVal; return true;
        case VT_I4:
        case VT_INT: *value = v.lVal; return true;
        case VT_UI4:
        // Through uint32_t, so that a value with the top bit set stays positive: an lVal of -1
        // reads as 4294967295.
        case VT_UINT: *value = static_cast<uint32_t>(v.lVal); return true;
        case VT_R4: *value = v.fltVal; return true;
        case VT_R8: *value = v.dblVal; return true;
        default: return false;
    }
}

// Folds only A to Z, and only in `text`: the prefix has to be given in lower case.
bool starts_with_nocase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Sets the browser's optical zoom, 100 being the unscaled page. The variant holds a plain integer,
// so it needs no clearing.
HRESULT set_zoom(IWebBrowser2* browser, LONG percent) {
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_I4;
    in.lVal = percent;
    return browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &in, nullptr);
}

// Holds one reference to the browser and the sink's initial one. The pointers are raw: copying the
// struct adds no reference, and destroy_page releases both.
struct page_state_t {
    IWebBrowser2* browser = nullptr;
    CWebEvent* sink = nullptr;
    std::string address;
};
std::map<HWND, page_state_t>& pages() {
    // Never destroyed: a page still open at exit keeps its state here.
    static auto* const map = new std::map<HWND, page_state_t>;
    return *map;
}

void init_page(HWND page) {
    config::PrepareConfigPage(page);
    // The entry exists from here on even if no browser is found; its address then stays empty and
    // the button opens nothing.
    page_state_t& state = pages()[page];
    IUnknown* unknown = nullptr;
    if (SUCCEEDED(AtlAxGetControl(GetDlgItem(page, kBrowserControl), &unknown)) && unknown) {
        (void)unknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&state.browser));
        // QueryInterface took its own reference for the state, so the control's first one is given
        // back whether or not that worked.
        unknown->Release();
    }
    if (!state.browser) return;
    // The sink connects before Navigate2, so that it hears the events of the first navigation too.
    state.sink = new CWebEvent(page, state.browser);
    (void)state.sink->Connect();
    state.address = InfoPageAddress(settings::Settings().ConnectNetwork != 0, GetFileDescription());
    const std::u16string wide = widen(state.address.c_str(), CP_THREAD_ACP);
    VARIANT url, empty;
    VariantInit(&url);
    VariantInit(&empty);
    url.vt = VT_BSTR;
    // The variant owns this string; the VariantClear after the navigation frees it.
    url.bstrVal = SysAllocString(wide.c_str());
    (void)state.browser->Navigate2(&url, &empty, &empty, &empty, &empty);
    (void)VariantClear(&url);
}

void destroy_page(HWND page) {
    auto it = pages().find(page);
    if (it == pages().end()) return;
    // The state is copied out and its entry erased before anything is released, so a lookup made
    // meanwhile, or a second call, finds nothing to release again.
    page_state_t state = it->second;
    pages().erase(it);
    // The connection holds the sink: it goes first, then the page's reference.
    if (state.sink) {
        state.sink->Disconnect();
        state.sink->Release();
    }
    if (state.browser) state.browser->Release();
}

}  // namespace

std::string EscapeTitle(const char* description) {
    const std::string utf8 = narrow(widen(description, CP_THREAD_ACP).c_str(), CP_UTF8);
    std::string out;
    char escape[4];
    // Dot segments are resolved on the raw text: after escaping, a backslash would be "%5c" and no
    // longer count as a separator.
    for (const char c : without_dot_segments(utf8)) {
        const auto byte = static_cast<unsigned char>(c);
        if (!escaped_byte(byte)) {
            out += c;
            continue;
        }
        // Four chars hold "%", two digits and the null: a space becomes "%20", the byte 0xE3
        // "%e3".
        std::snprintf(escape, sizeof escape, "%%%02x", byte);
        out += escape;
    }
    return out;
}

std::string InfoPageAddress(bool online, const char* description) {
    const game_server::server_config_t config = game_server::ServerConfig();
    // With no news page named there is nothing to go online for: the
    // game's own page stands, as it does offline.
    const bool remote = online && !config.information.empty();
    std::string address;
    if (remote) {
        address = config.information;
    } else if (const char* local = MakePathA(3, "index.html")) {
        address = local;
    }
    address += "?";
    address += game_server::BuildInfoQuery(config);
    if (!remote) {
        const std::string title = EscapeTitle(description);
        // A title over the limit is left out whole, not shortened.
        if (title.size() <= kTitleLimit) address += "&title=" + title;
    }
    // The capacity counts a terminating null, hence the minus one. The title stands last, so a cut
    // takes from its end first.
    if (address.size() > kAddressCapacity - 1) address.resize(kAddressCapacity - 1);
    return address;
}

CWebEvent::CWebEvent(HWND page, IWebBrowser2* browser) : zoom_base_(kNoZoom), page_(page), browser_(browser) {
    if (browser_) browser_->AddRef();
}

CWebEvent::~CWebEvent() {
    if (browser_) browser_->Release();
}

HRESULT CWebEvent::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Asking for another interface, the event interface's own id included, gets E_NOINTERFACE and
    // a null pointer. On success the caller owns one more reference.
    if (!(iid == IID_IUnknown || iid == IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG CWebEvent::AddRef() { return ++count_; }

ULONG CWebEvent::Release() {
    const ULONG left = --count_;
    // While closing, a nested Release out of Disconnect takes the count from 1 to 0 and returns
    // here, so the outer call alone deletes the object.
    if (left != 0 || closing_) return left;
    // Leaving the connection point gives back the reference it held, which
    // may be the one released here: hold one meanwhile.
    closing_ = true;
    count_ = 1;
    Disconnect();
    delete this;
    return 0;
}

void CWebEvent::Disconnect() {
    // The field is zeroed before the timer is stopped, so a repeated call does not stop it twice.
    if (navigation_timer_) StopThreadTimer(std::exchange(navigation_timer_, 0));
    if (dpi_timer_) StopThreadTimer(std::exchange(dpi_timer_, 0));
    // Without a cookie there is no connection to leave, which makes a second Disconnect harmless:
    // destroy_page calls it first, then the last Release does.
    if (!cookie_ || !browser_) return;
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        container) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) && point) {
            (void)point->Unadvise(std::exchange(cookie_, 0));
            point->Release();
        }
        container->Release();
    }
    // Also forgotten when the container or the point could not be reached, so no later call tries
    // again.
    cookie_ = 0;
}

// Events arrive at Invoke by number, so type information and name lookup are not offered.
HRESULT CWebEvent::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CWebEvent::GetTypeInfo(UINT, LCID, void**) { return E_NOTIMPL; }
HRESULT CWebEvent::GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Call it once per connection: the cookie that Advise stores is what Disconnect needs to leave,
// and a second Advise would overwrite it. The container and the point are released here, as
// Disconnect looks them up again.
bool CWebEvent::Connect() {
    if (!browser_) return false;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        !container)
        return false;
    IConnectionPoint* point = nullptr;
    bool connected = false;
    if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) && point) {
        connected = SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &cookie_));
        point->Release();
    }
    container->Release();
    return connected;
}

// Returns S_OK for events it does not handle as well.
HRESULT CWebEvent::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, void*, UINT*) {
    switch (id) {
        case 100:
        case 250:
            // Back to 100 before the base is forgotten, so that the next read finds the page's own
            // zoom, not our scaled one. At scale 1.5, a leftover 150 would be read as base 1.5 and
            // set 225. If the reset fails, the old base is kept.
            if (browser_ && SUCCEEDED(set_zoom(browser_, 100))) zoom_base_ = kNoZoom;
            break;
        case 101:
        case 252:
            ApplyZoom();
            // Zoom is set at once and again by the timer when the browser is idle; a timer already
            // running is not started twice.
            if (settings::Settings().ConnectNetwork && !navigation_timer_)
                navigation_timer_ = StartThreadTimer(&CWebEvent::navigation_tick, this);
            break;
        case 271: {
            // A fixed base keeps ApplyZoom from asking the browser for its zoom after a failed
            // navigation.
            zoom_base_ = 1.0f;
            ApplyZoom();
            DebugPrintA("[Infomation Navigate error]");
            if (const VARIANT* status = argument(params, 1); status && status->vt == VT_I4)
                DebugPrintA("Status code: %ld", static_cast<long>(status->lVal));
            if (const VARIANT* url = argument(params, 3); url && url->vt == VT_BSTR) {
                std::string text = narrow(url->bstrVal, CP_THREAD_ACP);
                // Without a "?" find gives npos, and substr keeps the whole text.
                text = text.substr(0, text.find('?'));
                DebugPrintA("URL        : %s", text.c_str());
            }
            DebugPrintA("%s", "");
            break;
        }
        case 273: {
            // Index 3 is read below, so at least four arguments are needed.
            if (!params || params->cArgs <= 3) break;
            const VARIANT* url = argument(params, 0);
            const VARIANT* cancel = argument(params, 3);
            // The flag has to be a reference to a boolean, since the answer to the browser is
            // written through it.
            if (!url || url->vt != VT_BSTR || !url->bstrVal || !cancel || cancel->vt != (VT_BOOL | VT_BYREF) ||
                !cancel->pboolVal)
                break;
            const std::u16string_view address(url->bstrVal);
            for (const std::u16string_view prefix : {u"https:", u"http:"}) {
                if (!starts_with_nocase(address, prefix)) continue;
                const HINSTANCE r = ShellExecuteW(nullptr, nullptr, url->bstrVal, nullptr, nullptr, SW_SHOWNORMAL);
                // ShellExecute reports success with a value above 32. Only then is the new window
                // cancelled; otherwise the browser's own handling goes on.
                if (reinterpret_cast<INT_PTR>(r) > 32) {
                    *cancel->pboolVal = VARIANT_TRUE;
                    break;
                }
            }
            break;
        }
        default: break;
    }
    return S_OK;
}

void CWebEvent::ApplyZoom() {
    if (!browser_) return;
    if (std::isnan(zoom_base_)) {
        // Set before the read, so a failed or non-numeric answer leaves a usable base of 1.
        zoom_base_ = 1.0f;
        VARIANT out;
        VariantInit(&out);
        double value = 0;
        if (SUCCEEDED(browser_->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, &out)) &&
            numeric(out, &value))
            zoom_base_ = static_cast<float>(value / 100.0);
        (void)VariantClear(&out);
    }
    // Adding 0.5 before the cast rounds to nearest: scale 1.5 with base 1.1 gives 165.
    const float scale = GetWindowDpiScale(page_).y;
    (void)set_zoom(browser_, static_cast<LONG>(scale * zoom_base_ * 100.0f + 0.5f));
}

void CWebEvent::OnDpiChanged() {
    // Further changes while the timer runs share it; the scale is read when the tick applies the
    // zoom.
    if (!dpi_timer_) dpi_timer_ = StartThreadTimer(&CWebEvent::dpi_tick, this);
}

// Each callback passes the address of its own timer field, so that tick stops the timer that fired
// and not the other one.
void CWebEvent::navigation_tick(UINT_PTR, void* self) { static_cast<CWebEvent*>(self)->tick(&static_cast<CWebEvent*>(self)->navigation_timer_); }
void CWebEvent::dpi_tick(UINT_PTR, void* self) { static_cast<CWebEvent*>(self)->tick(&static_cast<CWebEvent*>(self)->dpi_timer_); }

void CWebEvent::tick(UINT_PTR* timer) {
    VARIANT_BOOL busy = VARIANT_FALSE;
    // A failed query counts as busy: the timer keeps running and the next tick tries again.
    if (!browser_ || FAILED(browser_->get_Busy(&busy)) || busy != VARIANT_FALSE) return;
    ApplyZoom();
    if (*timer) StopThreadTimer(std::exchange(*timer, 0));
}

INT_PTR InfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // Worded when shown: the template is made before the content is read.
            (void)SetDlgItemTextA(page, kOpenInBrowser, launcher_words::WordSjis("ブラウザで開く").c_str());
            init_page(page);
            return TRUE;
        case kDpiChangedMessage:
            // The message may find no entry or no sink, as when the browser control could not be
            // obtained.
            if (auto it = pages().find(page); it != pages().end() && it->second.sink) it->second.sink->OnDpiChanged();
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) != kOpenInBrowser) return FALSE;
            if (auto it = pages().find(page); it != pages().end() && !it->second.address.empty()) {
                // The player's browser gets the page without the account: an
                // address handed on may end up in its history or another log.
                const std::string shown = game_server::WithoutAccount(it->second.address);
                const std::u16string wide = widen(shown.c_str(), CP_THREAD_ACP);
                (void)ShellExecuteW(page, u"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            }
            return TRUE;
        case WM_DESTROY: destroy_page(page); return TRUE;
        default: return FALSE;
    }
}

void RegisterInfoTemplate() {
    // The page fills the tab's display area, as the settings page does: the
    // page's words above, the button at its lower right corner under them.
    platform::dialog_template t;
    t.x = 8;
    t.y = 22;
    t.cx = 344;
    t.cy = 206;
    t.style = WS_CHILD;
    t.font = "メイリオ";
    t.point_size = 9;
    // Browser and button both end at x = 336 (8 + 328 and 250 + 86), leaving 8 of the page's 344
    // units. The browser ends at y = 182 and the button runs from 186 to 200 of 206.
    t.items = {
        {kBrowserControl, "AtlAxWin140", 8, 6, 328, 176, 0, ""},
        {kOpenInBrowser, "button", 250, 186, 86, 14, 0, config::Sjis("ブラウザで開く")},
    };
    platform::register_dialog_template(kInfoTemplate, std::move(t));
}

}  // namespace dunvel::info_page
