// The web-browser control of a dialog page and the little automation that
// its callers use: IDispatch with its parameter records, connection points
// and IWebBrowser2's navigation, zoom and busy state.
//
// There is no embedded browser here. A dialog control of the class
// "AtlAxWin140" hosts a stand-in browser (AtlAxGetControl answers it) that
// shows, as the control's text, the words of a page of this machine (an
// address without a scheme, its query left aside: the HTML read as plain
// lines) and otherwise the address it was sent to: the page offers it to
// the user's own browser. Its promises:
//   - Navigate2 with a string address tells every connected
//     DWebBrowserEvents2 sink BeforeNavigate2 (250) and NavigateComplete2
//     (252), in that order, with the address; it is never busy.
//   - ExecWB with OLECMDID_OPTICAL_ZOOM keeps a zoom set as a 32-bit value
//     and answers the kept zoom (100 until one is set) as VT_I4.
//   - The connection point takes IDispatch sinks (a reference each) and
//     gives cookies from 1; Unadvise of an unknown cookie fails.
// Main thread only.
#pragma once

#include "platform/com.h"
#include "platform/wbem.h"
#include "platform/win32/win32_window.h"

#include <string>

using DISPID = LONG;
using LCID = DWORD;

constexpr VARTYPE VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BOOL = 11, VT_VARIANT = 12, VT_UI4 = 19;
constexpr VARTYPE VT_INT = 22, VT_UINT = 23, VT_BYREF = 0x4000;
constexpr VARIANT_BOOL VARIANT_TRUE = -1, VARIANT_FALSE = 0;
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);

struct DISPPARAMS {
    VARIANT* rgvarg;  // the last argument first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

inline constexpr IID IID_IDispatch = platform::com::layer_guid(0xB0000000, 1);
inline constexpr IID IID_IConnectionPoint = platform::com::layer_guid(0xB0000000, 2);
inline constexpr IID IID_IConnectionPointContainer = platform::com::layer_guid(0xB0000000, 3);
inline constexpr IID IID_IWebBrowser2 = platform::com::layer_guid(0xB0000000, 4);
inline constexpr IID DIID_DWebBrowserEvents2 = platform::com::layer_guid(0xB0000000, 5);

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, void** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, char16_t** names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           void* exception, UINT* argument_error) = 0;
};

class IConnectionPoint : public IUnknown {
public:
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
public:
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

using OLECMDID = int32_t;
using OLECMDEXECOPT = int32_t;
constexpr OLECMDID OLECMDID_OPTICAL_ZOOM = 63;
constexpr OLECMDEXECOPT OLECMDEXECOPT_DODEFAULT = 0, OLECMDEXECOPT_DONTPROMPTUSER = 2;

class IWebBrowser2 : public IDispatch {
public:
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* frame, VARIANT* post_data, VARIANT* headers) = 0;
    virtual HRESULT ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT* out) = 0;
    virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;
};

// The hosted control of an "AtlAxWin140" dialog control, with a reference;
// E_FAIL for any other window.
HRESULT AtlAxGetControl(HWND control, IUnknown** unknown);

namespace platform {
// The address a browser control was last sent to (UTF-8; empty when none).
std::string browser_address(HWND control);
}  // namespace platform
