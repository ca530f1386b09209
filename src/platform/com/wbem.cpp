// The management service of the stand-in: one class, Win32_OperatingSystem,
// made from os-release and uname.
#include "platform/wbem.h"

#include "platform/com/com_object.h"
#include "platform/win32/system_facts.h"
#include "platform/win32/win32_text.h"

#include <sys/utsname.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::com::object;

// Sits directly in front of the characters of a BSTR and holds their length in bytes without the
// terminator.
struct bstr_header {
    UINT bytes;
};

std::u16string widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call, without an output buffer, measures; the second converts into a string of
    // exactly that size. Text that cannot be converted gives an empty string.
    const int n = MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string lower_ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const char16_t c = *text;
        // A character outside ASCII becomes '?', so it cannot match one of the fixed words this is
        // compared with. Null text gives an empty string.
        out += c < 0x80 ? static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c) : '?';
    }
    return out;
}

// Runs of white space become one space; the ends are trimmed.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

using row_t = std::map<std::u16string, std::optional<std::u16string>>;

// Builds the single row afresh for each query. The caption is the pretty name from os-release,
// then the plain name, then the system name from uname.
row_t operating_system_row() {
    std::string text = platform::facts::read_file("/etc/os-release", 64 * 1024);
    if (text.empty()) text = platform::facts::read_file("/usr/lib/os-release", 64 * 1024);
    const platform::facts::os_release release = platform::facts::parse_os_release(text);
    utsname u{};
    const bool named = uname(&u) == 0;
    std::string caption = !release.pretty_name.empty() ? release.pretty_name : release.name;
    if (caption.empty() && named) caption = u.sysname;
    const std::string machine = named ? u.machine : "";
    // Names such as x86_64 and aarch64 contain "64"; s390x is 64-bit without showing it and is
    // tested by name. i686 gives 32-bit.
    const bool wide = machine.find("64") != std::string::npos || machine == "s390x";
    row_t row;
    row[u"Caption"] = widen(caption);
    row[u"OSArchitecture"] = std::u16string(wide ? u"64-bit" : u"32-bit");
    row[u"Version"] = widen(named ? u.release : "");
    // The property exists but has no value, which Get reports as VT_NULL with success instead of
    // "not found".
    row[u"CSDVersion"] = std::nullopt;
    return row;
}

class class_object final : public object<IWbemClassObject> {
public:
    explicit class_object(row_t row) : row_(std::move(row)) {}
    HRESULT Get(const char16_t* name, LONG, VARIANT* value, LONG* type, LONG* flavor) override {
        if (!name || !value) return WBEM_E_INVALID_PARAMETER;
        const auto it = row_.find(name);
        if (it == row_.end()) return WBEM_E_NOT_FOUND;
        // Overwrites the variant without freeing what it held, so callers pass an empty or cleared
        // one. The string stored below is a new copy that the caller frees, usually with
        // VariantClear.
        VariantInit(value);
        if (it->second) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(it->second->c_str());
        } else {
            value->vt = VT_NULL;
        }
        if (type) *type = 8;  // a string property
        if (flavor) *flavor = 0;
        return WBEM_S_NO_ERROR;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWbemClassObject; }

private:
    row_t row_;
};

// Walks its rows once, from front to back. There is nothing to wait for, so the timeout is
// ignored.
class enumerator final : public object<IEnumWbemClassObject> {
public:
    explicit enumerator(std::vector<row_t> rows) : rows_(std::move(rows)) {}
    HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        if (!objects || !returned) return WBEM_E_INVALID_PARAMETER;
        ULONG n = 0;
        // Each object starts with one reference, which passes to the caller. Asking for two
        // objects when one row is left stores one, sets the returned count to 1 and answers
        // WBEM_S_FALSE.
        for (; n < count && next_ < rows_.size(); ++n) objects[n] = new class_object(rows_[next_++]);
        *returned = n;
        return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IEnumWbemClassObject; }

private:
    std::vector<row_t> rows_;
    size_t next_ = 0;
};

class services final : public object<IWbemServices> {
public:
    HRESULT ExecQuery(BSTR language, BSTR query, LONG, void*, IEnumWbemClassObject** out) override {
        if (!out) return WBEM_E_INVALID_PARAMETER;
        *out = nullptr;
        if (lower_ascii(language) != "wql") return WBEM_E_INVALID_QUERY_TYPE;
        // Letter case and spacing do not matter: "SELECT *  FROM Win32_OperatingSystem" with two
        // spaces or a line break still matches. A column list or a WHERE clause is refused.
        if (squeeze(lower_ascii(query)) != "select * from win32_operatingsystem") return WBEM_E_INVALID_QUERY;
        *out = new enumerator({operating_system_row()});
        return WBEM_S_NO_ERROR;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWbemServices; }
};

class locator final : public object<IWbemLocator> {
public:
    HRESULT ConnectServer(BSTR resource, BSTR, BSTR, BSTR, LONG, BSTR, void*, IWbemServices** out) override {
        if (!out) return WBEM_E_INVALID_PARAMETER;
        *out = nullptr;
        const std::string name = lower_ascii(resource);
        // Accepts the namespace bare or with the "." prefix for the local machine. User, password
        // and the other arguments are not looked at.
        if (name != "root\\cimv2" && name != "\\\\.\\root\\cimv2") return WBEM_E_INVALID_NAMESPACE;
        *out = new services;
        return WBEM_S_NO_ERROR;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWbemLocator; }
};

}  // namespace

BSTR SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    // One block holds header, characters and terminator, and the caller gets the address of the
    // characters. "ab" stores a byte length of 4, followed by 6 bytes of text.
    auto* block = static_cast<char*>(::operator new(sizeof(bstr_header) + (n + 1) * sizeof(char16_t)));
    bstr_header header{static_cast<UINT>(n * sizeof(char16_t))};
    std::memcpy(block, &header, sizeof header);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(bstr_header));
    std::memcpy(chars, text, (n + 1) * sizeof(char16_t));
    return chars;
}

void SysFreeString(BSTR text) {
    // Steps back over the header to the address that was allocated, so the pointer must come from
    // SysAllocString. Null is ignored.
    if (text) ::operator delete(reinterpret_cast<char*>(text) - sizeof(bstr_header));
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    bstr_header header{};
    std::memcpy(&header, reinterpret_cast<char*>(text) - sizeof(bstr_header), sizeof header);
    // The header counts bytes, so a stored 4 is two characters.
    return header.bytes / sizeof(char16_t);
}

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // Just a plain VT_BSTR owns memory here. A by-reference variant is reset and what it points to
    // is left alone.
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) { return S_OK; }

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, const char16_t*, DWORD, DWORD, void*, DWORD) {
    return proxy ? S_OK : E_INVALIDARG;
}

namespace platform::wbem {
IUnknown* make_locator() { return new locator; }
}  // namespace platform::wbem
