/*
 * Gives an AtlAxWin140 dialog control a small browser object that writes text into the control's
 * window and reports navigation to listeners. AtlAxGetControl finds or makes the browser in a map
 * keyed by window handle; the map holds one reference and the caller gets another. Navigate2 sets
 * the window text to the words of a local page, or else to the address, then fires its events
 * through the connection point inside the browser. The shared reference count is a plain integer
 * and the map has no lock, so calls belong on one thread.
 */
#include "platform/browser.h"

#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"
#include "platform/wininet.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The words of an HTML page as plain lines: the head, scripts and styles
// left out, block ends and <br> as line breaks, a list item with a dash,
// the few named and numbered entities a page of news uses read as their
// characters, and runs of white space as one space.
std::string page_words(std::string_view html) {
    std::string out;
    const auto lower = [](std::string_view t) {
        std::string l(t);
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    // Ends the current line, first dropping the spaces before the break. A third line break in a
    // row is not added, so paragraphs end up at most one blank line apart: a closing p followed by
    // an opening p gives two breaks, and a br after them adds nothing.
    const auto line_break = [&out] {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.size() < 2 || out[out.size() - 1] != '\n' || out[out.size() - 2] != '\n') out += '\n';
    };
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            const size_t end = html.find('>', i);
            // A '<' with no '>' after it ends the reading: the text gathered so far is kept and
            // the rest is dropped.
            if (end == std::string_view::npos) break;
            std::string tag = lower(html.substr(i + 1, end - i - 1));
            const bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.erase(0, 1);
            // Cuts the name from its attributes or from the slash of an empty tag, so "br/" and
            // "br class=x" both give "br".
            tag = tag.substr(0, tag.find_first_of(" \t\r\n/"));
            i = end + 1;
            if (!closing && (tag == "head" || tag == "script" || tag == "style" || tag == "title")) {
                // Jumps to the end tag, which the next round reads as an ordinary closing tag;
                // without one the rest of the page is skipped. A '<' inside a script is therefore
                // not taken for the start of a tag.
                const size_t close = lower(html.substr(i)).find("</" + tag);
                i = close == std::string::npos ? html.size() : i + close;
                continue;
            }
            if (tag == "br" || tag == "p" || tag == "div" || tag == "li" || tag == "ul" || tag == "ol" ||
                tag == "tr" || (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')) {
                if (!out.empty()) line_break();
                if (!closing && tag == "li") out += "- ";
            }
            continue;
        }
        if (c == '&') {
            static constexpr std::pair<std::string_view, std::string_view> entities[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
                {"&nbsp;", " "}};
            bool known = false;
            for (const auto& [name, text] : entities)
                if (html.substr(i, name.size()) == name) {
                    out += text;
                    // Moving past the whole entity keeps its text from being read again: an
                    // escaped ampersand followed by "lt;" stays those four characters instead of
                    // turning into '<'. An entity missing from the table is copied as written.
                    i += name.size();
                    known = true;
                    break;
                }
            if (known) continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Nothing is added at the start of the text or after a line break, so the indentation
            // of the HTML source does not reach the output.
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

// What the control shows for an address: a page of this machine (a path
// without a scheme) its words, in the ANSI code page the controls take;
// empty for any other address, or a page that cannot be read.
std::string local_page_text(std::u16string_view address) {
    // The query and fragment are no part of the file name: "news.html?x=1#top" opens "news.html".
    // They are cut before the scheme test, so a "://" inside a query does not make a local path
    // look remote.
    address = address.substr(0, address.find_first_of(u"?#"));
    if (address.empty() || address.find(u"://") != std::u16string_view::npos)
        return {};
    std::ifstream in(platform::native_path(address), std::ios::binary);
    if (!in) return {};
    std::string html;
    html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string words = page_words(html);
    if (words.empty()) return {};
    // UTF-8 never needs more UTF-16 units than it has bytes, so one conversion into a buffer of
    // this size is enough and no measuring call is needed.
    std::u16string wide(words.size() + 1, u'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, words.data(), static_cast<int>(words.size()),
                                      reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size()));
    if (n <= 0) return {};
    wide.resize(static_cast<size_t>(n));
    return platform::narrowed(wide.c_str(), CP_ACP);
}

class stand_in_browser;

// Keeps the event sinks of one browser. It is a member of that browser and has no count of its
// own, so a client holding only the point still keeps the whole browser alive.
class connection_point final : public IConnectionPoint {
public:
    explicit connection_point(stand_in_browser* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        IDispatch* dispatch = nullptr;
        // The reference that QueryInterface hands out here is the one kept in sinks_; Unadvise or
        // release_all gives it back.
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            return E_NOINTERFACE;
        *cookie = ++last_cookie_;
        sinks_.emplace_back(*cookie, dispatch);
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first != cookie) continue;
            IDispatch* sink = it->second;
            // The entry leaves the list before the sink is released, so a sink that calls back
            // from its Release finds the list already up to date.
            sinks_.erase(it);
            sink->Release();
            return S_OK;
        }
        return CONNECT_E_NOCONNECTION;
    }
    // Calls every sink with `id` and the arguments (the last one first).
    void fire(DISPID id, std::vector<VARIANT>& arguments) {
        // A handler may call Advise or Unadvise during Invoke, which would upset a walk over
        // sinks_ itself, so the loop runs over a copy. A sink added meanwhile first hears the next
        // event.
        const auto sinks = sinks_;
        for (const auto& entry : sinks) {
            entry.second->AddRef();
            DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
            (void)entry.second->Invoke(id, IID_IUnknown, 0, 1, &params, nullptr, nullptr, nullptr);
            entry.second->Release();
        }
    }
    void release_all() {
        const auto sinks = std::exchange(sinks_, {});
        for (const auto& entry : sinks) entry.second->Release();
    }

private:
    // Not counted: the owner contains this object, and a reference back to it would keep both
    // alive for ever.
    stand_in_browser* owner_;
    DWORD last_cookie_ = 0;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
};

class stand_in_browser final : public IWebBrowser2, public IConnectionPointContainer {
public:
    explicit stand_in_browser(HWND control) : control_(control), point_(this) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown can be reached through both bases; giving out the IWebBrowser2 one each time
        // lets clients compare pointers to tell whether two interfaces belong to the same browser.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2)
            *object = static_cast<IWebBrowser2*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        const ULONG left = --count_;
        if (left == 0) {
            // The sinks may call back while they let go: hold one meanwhile.
            count_ = 1;
            point_.release_all();
            delete this;
        }
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, void*, UINT*) override { return E_NOTIMPL; }

    HRESULT Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        if (!url || url->vt != VT_BSTR) return E_INVALIDARG;
        address_ = platform::narrowed(url->bstrVal, CP_UTF8);
        // A page of this machine shows its words; any other address shows
        // where it went, never the account a query may carry.
        std::string shown = local_page_text(url->bstrVal);
        if (shown.empty()) shown = platform::url_without_parameter(platform::narrowed(url->bstrVal, CP_ACP), "account");
        (void)SetWindowTextA(control_, shown.c_str());
        // A sink may drop the last outside reference while it handles an event. This extra one
        // keeps the members in use here alive until both events are done.
        AddRef();
        // BeforeNavigate2: (browser, URL, Flags, TargetFrameName, PostData, Headers, Cancel).
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // Arguments are stored in reverse, so Cancel, the seventh, is at index 0 and URL, the
        // second, at index 5. The others stay empty. The string is borrowed from the caller, which
        // is why the variants are not cleared afterwards.
        std::vector<VARIANT> before(7);
        for (VARIANT& v : before) VariantInit(&v);
        before[0].vt = VT_BOOL | VT_BYREF;
        before[0].pboolVal = &cancel;
        before[5].vt = VT_BSTR;
        before[5].bstrVal = url->bstrVal;
        point_.fire(250, before);
        // Sinks write their answer through the pointer in before[0]. Address and window text are
        // already set by now, so a cancel holds back just the completion event.
        if (cancel == VARIANT_FALSE) {
            // NavigateComplete2: (browser, URL).
            std::vector<VARIANT> complete(2);
            for (VARIANT& v : complete) VariantInit(&v);
            complete[0].vt = VT_BSTR;
            complete[0].bstrVal = url->bstrVal;
            point_.fire(252, complete);
        }
        Release();
        return S_OK;
    }
    HRESULT ExecWB(OLECMDID command, OLECMDEXECOPT, VARIANT* in, VARIANT* out) override {
        if (command != OLECMDID_OPTICAL_ZOOM) return E_NOTIMPL;
        // The new value is stored before the answer is filled in, so a call with both variants
        // reads back what it has just set. The zoom is remembered here and does not touch the
        // window text.
        if (in && in->vt == VT_I4) zoom_ = in->lVal;
        if (out) {
            VariantInit(out);
            out->vt = VT_I4;
            out->lVal = zoom_;
        }
        return S_OK;
    }
    HRESULT get_Busy(VARIANT_BOOL* busy) override {
        // Navigate2 does its whole work before it returns, so there is no loading state to report.
        if (!busy) return E_POINTER;
        *busy = VARIANT_FALSE;
        return S_OK;
    }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (!(iid == DIID_DWebBrowserEvents2)) return E_NOINTERFACE;
        point_.AddRef();
        *point = &point_;
        return S_OK;
    }

    const std::string& address() const { return address_; }

private:
    HWND control_;
    connection_point point_;
    // Starts at one for the creator; in AtlAxGetControl that first reference becomes the map's.
    ULONG count_ = 1;
    LONG zoom_ = 100;
    std::string address_;
};

// The connection point lives inside its browser and shares its count.
HRESULT connection_point::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IConnectionPoint)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IConnectionPoint*>(this);
    return S_OK;
}
ULONG connection_point::AddRef() { return static_cast<IWebBrowser2*>(owner_)->AddRef(); }
ULONG connection_point::Release() { return static_cast<IWebBrowser2*>(owner_)->Release(); }

// The browsers of the controls that exist; one reference each.
std::map<HWND, stand_in_browser*>& browsers() {
    // Never destroyed: a page still open at exit keeps its browser here.
    static auto* const map = new std::map<HWND, stand_in_browser*>;
    return *map;
}

void forget_gone_controls() {
    for (auto it = browsers().begin(); it != browsers().end();) {
        if (IsWindow(it->first)) {
            ++it;
            continue;
        }
        stand_in_browser* gone = it->second;
        // The entry goes before the release, and erase supplies the next position. A client that
        // still holds a reference keeps the browser itself alive beyond its window.
        it = browsers().erase(it);
        static_cast<IWebBrowser2*>(gone)->Release();
    }
}

}  // namespace

HRESULT AtlAxGetControl(HWND control, IUnknown** unknown) {
    if (!unknown) return E_POINTER;
    *unknown = nullptr;
    forget_gone_controls();
    if (!control || platform::dialog_control_kind(control) != "AtlAxWin140") return E_FAIL;
    // The reference to the map slot lets the new browser be stored in place. A later call for the
    // same control finds it there and returns the same object.
    stand_in_browser*& browser = browsers()[control];
    if (!browser) browser = new stand_in_browser(control);
    return browser->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown));
}

namespace platform {
std::string browser_address(HWND control) {
    // Uses find rather than the index operator, which would add an empty entry for a control that
    // has no browser.
    auto it = browsers().find(control);
    return it == browsers().end() ? std::string() : it->second->address();
}
}  // namespace platform
