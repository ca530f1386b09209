/*
 * Converts text between code pages and UTF-16 through iconv and answers Win32 queries about code
 * pages. In both directions resolve() and iconv_name() turn the code page into a charset name and
 * descriptor() supplies this thread's converter. Apart from a shortcut for plain ASCII, the whole
 * output is gathered first and then measured or copied, so a size query and the real call agree.
 * CharNextA() and lstrcmpiA() work on the bytes directly, by the lead-byte ranges of code page
 * 932.
 */
#include "platform/win32/win32_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr UINT kAnsiCodePage = 932;

// Other numbers pass through unchecked; whether they can be used shows in iconv_name() and
// iconv_open().
UINT resolve(UINT cp) {
    switch (cp) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP: return kAnsiCodePage;
    case CP_MACCP: return 10001;
    default: return cp;
    }
}

std::string iconv_name(UINT cp) {
    switch (cp) {
    // glibc's SHIFT_JIS lacks the vendor extensions (circled digits and more).
    case 932: return "CP932";
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 51932: return "EUC-JP";
    case 50220: return "ISO-2022-JP";
    // Refused without asking iconv: callers take an empty name as an unsupported code page.
    case 1200: case 1201: case 10001: case CP_SYMBOL: case CP_UTF7: return {};
    default: return "CP" + std::to_string(cp);
    }
}

// iconv descriptors are not thread-safe: each thread keeps its own.
iconv_t descriptor(const std::string& to, const std::string& from) {
    thread_local struct Cache {
        std::map<std::pair<std::string, std::string>, iconv_t> map;
        ~Cache() {
            // Runs when the thread ends. Failed opens are kept in the map as -1 and have nothing
            // to close.
            for (auto& [k, cd] : map)
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    } cache;
    auto key = std::make_pair(to, from);
    auto it = cache.map.find(key);
    // A failed open is stored too, so an unknown code page is not looked up again on each call.
    // The descriptor stays the cache's: callers must neither close it nor hand it to another
    // thread.
    if (it == cache.map.end()) it = cache.map.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    iconv_t cd = it->second;
    // Clears the shift state an earlier text may have left behind, which matters for stateful
    // charsets such as ISO-2022-JP.
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// The bytes between the two ranges include the single-byte half-width katakana: 0xB1 stands alone,
// while 0x82 begins a pair.
bool lead_byte_932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

UINT GetACP() { return kAnsiCodePage; }
UINT GetOEMCP() { return kAnsiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = resolve(codePage);
    const std::string name = iconv_name(cp);
    iconv_t cd = name.empty() ? reinterpret_cast<iconv_t>(-1) : descriptor("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted like any character: "abc" has length 4. An
    // explicit length gets no terminator added.
    size_t inLeft = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    // In these code pages the bytes below 0x80 are the same characters: a
    // text of them alone is widened as it is (most of the log's lines).
    if (cp == 932 || cp == 65001 || cp == 20127) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(src);
        if (std::all_of(bytes, bytes + inLeft, [](unsigned char c) { return c < 0x80; })) {
            if (dstLen == 0) return static_cast<int>(inLeft);
            if (inLeft > static_cast<size_t>(dstLen)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            std::copy(bytes, bytes + inLeft, dst);
            return static_cast<int>(inLeft);
        }
    }
    char* in = const_cast<char*>(src);
    const char16_t replacement = cp == 932 ? u'\u30FB' : u'\uFFFD';

    std::u16string out;
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        // Joins low and high byte by hand, matching the UTF-16LE asked of iconv whatever the
        // host's byte order.
        for (char* p = buf; p + 1 < o; p += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        if (r == static_cast<size_t>(-1)) {
            // The buffer is full, which is no fault of the input: iconv has advanced in and
            // inLeft, so the loop carries on from there.
            if (errno == E2BIG) continue;
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Reached for an invalid sequence and for one cut off by the end of the text. Only one
            // byte is given up, and the next is tried afresh: 0x81 0x20 in code page 932 becomes
            // U+30FB and a space.
            out.push_back(replacement);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    (void)flags;
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = resolve(codePage);
    const std::string name = iconv_name(cp);
    iconv_t cd = name.empty() ? reinterpret_cast<iconv_t>(-1) : descriptor(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = 0;
    if (srcLen == -1) {
        while (src[units]) ++units;
        ++units;
    } else {
        units = static_cast<size_t>(srcLen);
    }
    // Spelled out as UTF-16LE bytes, as the descriptor expects: 0x3042 is stored as 0x42 0x30.
    std::string in16(units * 2, '\0');
    for (size_t i = 0; i < units; ++i) {
        in16[2 * i] = static_cast<char>(src[i] & 0xFF);
        in16[2 * i + 1] = static_cast<char>(src[i] >> 8);
    }
    const char* fallback = defaultChar && *defaultChar ? defaultChar : "?";
    if (usedDefaultChar) *usedDefaultChar = FALSE;

    // The input goes to iconv in slices: after an unmappable unit iconv
    // starts over from the beginning of what it was given, so a whole long
    // text at once would cost a pass over it per such unit. A slice never
    // ends between the two halves of a surrogate pair.
    constexpr size_t kSliceUnits = 256;
    char* in = in16.data();
    size_t remaining = in16.size();
    std::string out;
    char buf[1024];
    while (remaining > 0) {
        size_t slice = std::min(remaining, kSliceUnits * 2);
        // Counted from the start of the text, since in has moved past the earlier slices; past / 2
        // - 1 is the slice's last unit. The first slice of a long text is 512 bytes, so src[255]
        // is looked at, and a high surrogate there stretches the slice to 514 bytes.
        const size_t past = static_cast<size_t>(in - in16.data()) + slice;  // in bytes
        if (slice < remaining && (src[past / 2 - 1] & 0xFC00) == 0xD800) slice += 2;
        remaining -= slice;
        size_t inLeft = slice;
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
            // Taken before r is examined, because iconv may have converted part of the input
            // before it stopped.
            out.append(buf, static_cast<size_t>(o - buf));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // An unmappable or broken unit: the default character stands for it.
                out.append(fallback);
                if (usedDefaultChar) *usedDefaultChar = TRUE;
                // A valid surrogate pair is one character and is skipped whole, so an emoji leaves
                // one "?" in code page 932 and not two. A lone surrogate skips its single unit.
                size_t skip = 2;
                if (inLeft >= 4) {
                    char16_t u = static_cast<char16_t>(static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8));
                    char16_t v = static_cast<char16_t>(static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8));
                    if (u >= 0xD800 && u <= 0xDBFF && v >= 0xDC00 && v <= 0xDFFF) skip = 4;
                }
                if (skip > inLeft) skip = inLeft;
                in += skip;
                inLeft -= skip;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

BOOL GetCPInfoExW(UINT codePage, DWORD flags, CPINFOEXW* info) {
    (void)flags;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const UINT cp = resolve(codePage);
    std::u16string name;
    // Filled locally and copied out at the end, so a failure leaves the caller's record as it was.
    CPINFOEXW r{};
    r.DefaultChar[0] = '?';
    r.UnicodeDefaultChar = u'?';
    r.MaxCharSize = 1;
    r.CodePage = cp;
    switch (cp) {
    case 932:
        r.MaxCharSize = 2;
        // First and last byte of each range, the same ranges as in lead_byte_932(); the zeros
        // after them end the list.
        r.LeadByte[0] = 0x81, r.LeadByte[1] = 0x9F, r.LeadByte[2] = 0xE0, r.LeadByte[3] = 0xFC;
        r.UnicodeDefaultChar = u'\u30FB';
        name = u"932   (ANSI/OEM - Japanese Shift-JIS)";
        break;
    case 65001:
        r.MaxCharSize = 4;
        r.UnicodeDefaultChar = u'\uFFFD';
        name = u"65001 (UTF-8)";
        break;
    case 10001:
        r.MaxCharSize = 2;
        name = u"10001 (MAC - Japanese)";
        break;
    case CP_SYMBOL:
        name = u"42    (Symbol)";
        break;
    default: {
        const std::string n = iconv_name(cp);
        // Opening a converter is the test of whether the code page is known. Its name is then just
        // the number, "1252" for 1252.
        iconv_t cd = n.empty() ? reinterpret_cast<iconv_t>(-1) : descriptor("UTF-16LE", n);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        for (char c : std::to_string(cp)) name.push_back(static_cast<char16_t>(c));
    }
    }
    // Stops one short of MAX_PATH, so the last element keeps its zero from the initialisation and
    // the name stays terminated.
    for (size_t i = 0; i < name.size() && i + 1 < MAX_PATH; ++i) r.CodePageName[i] = name[i];
    *info = r;
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c) {
    return resolve(codePage) == 932 && lead_byte_932(c) ? TRUE : FALSE;
}

LPSTR CharNextA(LPCSTR p) {
    if (!p || *p == '\0') return const_cast<LPSTR>(p);
    // A lead byte right before the terminator counts as one byte; stepping two would jump over the
    // end of the text.
    const bool pair = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1] != '\0';
    return const_cast<LPSTR>(p + (pair ? 2 : 1));
}

int lstrcmpiA(const char* a, const char* b) {
    // Null sorts before any text and equals another null.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;;) {
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        // Trail bytes can lie in the range of ASCII letters: folding would make 0x83 0x41 equal to
        // 0x83 0x61, two different characters. Testing a alone is enough, because b must hold the
        // same lead byte to get further, and a terminator in b[1] differs from the nonzero a[1],
        // so b is not overrun.
        const bool lead = IsDBCSLeadByteEx(CP_ACP, ca) && a[1] != '\0';
        if (lead) {
            // A double-byte character: both bytes compare as they are.
            if (ca != cb) return ca < cb ? -1 : 1;
            if (static_cast<unsigned char>(a[1]) != static_cast<unsigned char>(b[1]))
                return static_cast<unsigned char>(a[1]) < static_cast<unsigned char>(b[1]) ? -1 : 1;
            a += 2;
            b += 2;
            continue;
        }
        const int fa = fold(ca), fb = fold(cb);
        if (fa != fb) return fa < fb ? -1 : 1;
        // Both bytes are equal here, so a zero means both texts end together.
        if (ca == 0) return 0;
        ++a;
        ++b;
    }
}

namespace platform {

std::string narrowed(const char16_t* wide, UINT code_page) {
    if (!wide) return {};
    // The first call measures and the second fills. The count includes the terminator: "abc" gives
    // 4, the string is made that long and then cut to 3. A count of 1 is an empty text and 0 a
    // failure.
    const int n = WideCharToMultiByte(code_page, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(code_page, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace platform
