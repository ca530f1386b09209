// The information page: the start dialog's first tab (template 128), a
// page filled by one web-browser control (id 1297) that shows the game
// server's information endpoint, or the local "doc\index.html" while the
// user keeps the game offline, with the game server's query. `CWebEvent`
// receives the browser's events: it keeps the page's zoom at the monitor's
// scale, logs navigation errors and sends pages that want a new window to
// the user's browser.
//
// The browser control here only shows the address (platform/browser.h), so
// the page carries a link button (1298) that opens the address in the
// user's browser.
//
// Rules:
//   - Offline, "&title=" and the executable's description follow the query,
//     escaped: UTF-8, dot segments after "/" or "\" resolved ("./" dropped,
//     "../" removes the segment before), the bytes of " \"#$&+,;<=>?@[\\]^`{|}",
//     controls and bytes from 0x7F as "%xx" in lower case; left out when the
//     escaped text is longer than 4095 characters. The address holds at most
//     2083 characters.
//   - A navigation error is logged with the address cut before its query:
//     the query holds the account, and the log is sent with support mails.
//   - The zoom: the page's own zoom (read once per navigation) times the
//     monitor's vertical scale, as a percentage rounded to nearest. After a
//     navigation (online only) and after a DPI change, a 10 ms timer applies
//     it again once the browser is no longer busy.
//
// Main thread only; the timers are serviced by the main thread's loop.
#pragma once

#include "platform/browser.h"
#include "platform/win32.h"

#include <string>
#include <string_view>

namespace dunvel::info_page {

inline constexpr WORD kInfoTemplate = 128;
inline constexpr int kBrowserControl = 1297, kOpenInBrowser = 1298;
// Sent by the start dialog after a DPI change.
inline constexpr UINT kDpiChangedMessage = 1049;
inline constexpr size_t kAddressCapacity = 2084;
inline constexpr size_t kTitleLimit = 4095;

// The escaped title text of an 8-bit (thread code page) description.
std::string EscapeTitle(const char* description);
// The address the page navigates to (8-bit text): the named news page
// online, else the game's own page with the title.
std::string InfoPageAddress(bool online, const char* description);

class CWebEvent final : public IDispatch {
public:
    // Reference count 1, zoom base NaN; `browser` gets a reference.
    CWebEvent(HWND page, IWebBrowser2* browser);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // The last release stops both timers and disconnects the sink.
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, void** info) override;
    HRESULT GetIDsOfNames(REFIID iid, char16_t** names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   void* exception, UINT* argument_error) override;

    // Connects to the browser's DWebBrowserEvents2; false when it cannot.
    bool Connect();
    // Stops both timers and leaves the connection point (which releases its
    // reference); the page does it as it closes.
    void Disconnect();
    void ApplyZoom();
    // The DPI timer, unless it runs.
    void OnDpiChanged();

    [[nodiscard]] float zoom_base() const { return zoom_base_; }
    [[nodiscard]] UINT_PTR navigation_timer() const { return navigation_timer_; }
    [[nodiscard]] UINT_PTR dpi_timer() const { return dpi_timer_; }

private:
    ~CWebEvent();
    static void navigation_tick(UINT_PTR id, void* self);
    static void dpi_tick(UINT_PTR id, void* self);
    void tick(UINT_PTR* timer);

    ULONG count_ = 1;
    bool closing_ = false;
    DWORD cookie_ = 0;
    float zoom_base_;
    UINT_PTR navigation_timer_ = 0;
    UINT_PTR dpi_timer_ = 0;
    HWND page_;
    IWebBrowser2* browser_;
};

INT_PTR InfoPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
void RegisterInfoTemplate();

}  // namespace dunvel::info_page
