// The management service (WMI) of the stand-in, as far as the system report
// asks it: the locator, a connection to "ROOT\CIMV2", WQL queries and the
// properties of their rows, with the BSTR and VARIANT types they hand out.
//
// Promises:
//   - The only class the service knows is Win32_OperatingSystem, and it
//     answers only "SELECT * FROM Win32_OperatingSystem" (any case, any run
//     of spaces): one row whose "Caption" is the os-release PRETTY_NAME (else
//     NAME, else the kernel's name), "OSArchitecture" "64-bit" or "32-bit"
//     by the machine uname reports, "Version" the kernel release and
//     "CSDVersion" null. Any other query fails with WBEM_E_INVALID_QUERY, any
//     other namespace with WBEM_E_INVALID_NAMESPACE.
//   - Get of an unknown property fails with WBEM_E_NOT_FOUND; a known one
//     fills the VARIANT (VT_BSTR, or VT_NULL), which the caller clears.
//   - Security calls (CoInitializeSecurity, CoSetProxyBlanket) are accepted
//     and change nothing.
#pragma once

#include "platform/com.h"

using BSTR = char16_t*;
using VARTYPE = WORD;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_BSTR = 8;

// Strings with their length before the characters; null for a null text.
BSTR SysAllocString(const char16_t* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

using VARIANT_BOOL = int16_t;
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        BSTR bstrVal;
        LONG lVal;
        ULONGLONG ullVal;
        // The members the browser events use (platform/browser.h).
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        VARIANT_BOOL* pboolVal;
        VARIANT* pvarVal;
    };
};
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008u);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);
constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr LONG WBEM_INFINITE = -1;

class IWbemClassObject : public IUnknown {
public:
    // `type` and `flavor` may be null.
    virtual HRESULT Get(const char16_t* name, LONG flags, VARIANT* value, LONG* type, LONG* flavor) = 0;
};

class IEnumWbemClassObject : public IUnknown {
public:
    // Up to `count` rows; WBEM_S_FALSE when fewer were left.
    virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

class IWbemServices : public IUnknown {
public:
    virtual HRESULT ExecQuery(BSTR language, BSTR query, LONG flags, void* context,
                              IEnumWbemClassObject** enumerator) = 0;
};

class IWbemLocator : public IUnknown {
public:
    // Only `resource` and `services` are read.
    virtual HRESULT ConnectServer(BSTR resource, BSTR user, BSTR password, BSTR locale, LONG flags,
                                  BSTR authority, void* context, IWbemServices** services) = 0;
};

inline constexpr CLSID CLSID_WbemLocator = platform::com::layer_guid(0x3B3E0000, 1);
inline constexpr IID IID_IWbemLocator = platform::com::layer_guid(0x3B3E0000, 2);
inline constexpr IID IID_IWbemServices = platform::com::layer_guid(0x3B3E0000, 3);
inline constexpr IID IID_IEnumWbemClassObject = platform::com::layer_guid(0x3B3E0000, 4);
inline constexpr IID IID_IWbemClassObject = platform::com::layer_guid(0x3B3E0000, 5);

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD EOAC_NONE = 0;
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);

HRESULT CoInitializeSecurity(void* descriptor, LONG authServices, void* authList, void* reserved1,
                             DWORD authLevel, DWORD impLevel, void* authInfo, DWORD capabilities,
                             void* reserved3);
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authService, DWORD authzService, const char16_t* principal,
                          DWORD authLevel, DWORD impLevel, void* authInfo, DWORD capabilities);

namespace platform::wbem {
IUnknown* make_locator();
}  // namespace platform::wbem
