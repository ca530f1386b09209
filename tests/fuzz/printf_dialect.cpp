// Format strings of the runtime's printf dialect from arbitrary bytes, narrow
// and wide, through every entry point (count, bounded, safe bounded, whole
// text). The arguments are the ones the dialect asks for: this target reads
// the format by the dialect's rules to pass them, so a formatter that takes
// more, or of another type, reads past them. The entry points must agree
// with each other on the length and the text.
//
// Input: a mode byte (bit 0 wide; bits 1 to 7 the buffer size), a byte that
// seeds the argument values, then the format (UTF-16LE for wide formats).
#include "platform/win32/crt.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Widths and precisions that fit an int but would make megabytes of text are
// not worth the time; larger ones must be refused, and are tried.
constexpr long long kLongestWidth = 4096;
constexpr size_t kMostArguments = 3;

enum class kind_t { i, u, ll, ull, d, ld, s8, s16, p };

struct plan_t {
    std::vector<kind_t> kinds;
    size_t cut = 0;  // format units to keep
    bool skip = false;
};

// The arguments a format consumes, read as the dialect reads it: up to the
// end, or to the first conversion it refuses (whose '*' arguments it has
// taken by then). A format that needs more arguments than this target passes
// is cut before the conversion that needs them.
template <class Ch> plan_t plan_for(const std::basic_string<Ch>& f) {
    plan_t plan;
    plan.cut = f.size();
    size_t i = 0;
    auto at = [&](size_t k) -> uint32_t { return k < f.size() ? static_cast<uint32_t>(f[k]) & (sizeof(Ch) == 1 ? 0xFFu : 0xFFFFu) : 0u; };
    auto digits = [&](bool& refused) {
        long long v = 0;
        while (at(i) >= '0' && at(i) <= '9') {
            v = v * 10 + (at(i++) - '0');
            if (v > INT_MAX) {
                refused = true;
                v = INT_MAX + 1LL;
            }
        }
        if (!refused && v > kLongestWidth) plan.skip = true;
    };
    while (i < f.size()) {
        if (at(i) != '%') {
            ++i;
            continue;
        }
        const size_t start = i++;
        if (at(i) == '%') {
            ++i;
            continue;
        }
        std::vector<kind_t> kinds;
        bool refused = false;
        while (at(i) == '-' || at(i) == '+' || at(i) == ' ' || at(i) == '#' || at(i) == '0') ++i;
        if (at(i) == '*') {
            kinds.push_back(kind_t::i);
            ++i;
        } else {
            digits(refused);
        }
        if (!refused && at(i) == '.') {
            ++i;
            if (at(i) == '*') {
                kinds.push_back(kind_t::i);
                ++i;
            } else {
                digits(refused);
            }
        }
        enum { plain, chr, shrt, l32, l64, ldbl } size = plain;
        if (!refused) {
            if (at(i) == 'h') {
                ++i;
                size = shrt;
                if (at(i) == 'h') ++i, size = chr;
            } else if (at(i) == 'l') {
                ++i;
                size = l32;
                if (at(i) == 'l') ++i, size = l64;
            } else if (at(i) == 'w') {
                ++i, size = l32;
            } else if (at(i) == 'L') {
                ++i, size = ldbl;
            } else if (at(i) == 'z' || at(i) == 't' || at(i) == 'j') {
                ++i, size = l64;
            } else if (at(i) == 'I') {
                ++i;
                if (at(i) == '6' && at(i + 1) == '4') i += 2, size = l64;
                else if (at(i) == '3' && at(i + 1) == '2') i += 2, size = l32;
                else size = l64;
            }
        }
        const uint32_t conv = refused ? 0 : at(i++);
        bool known = true;
        switch (conv) {
        case 'd': case 'i': kinds.push_back(size == l64 ? kind_t::ll : kind_t::i); break;
        case 'u': case 'o': case 'x': case 'X': kinds.push_back(size == l64 ? kind_t::ull : kind_t::u); break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            kinds.push_back(size == ldbl ? kind_t::ld : kind_t::d);
            break;
        case 'p': case 'n': kinds.push_back(kind_t::p); break;
        case 'c': case 'C': kinds.push_back(kind_t::i); break;
        case 's': case 'S': {
            bool wide_arg;
            if (size == shrt) wide_arg = false;
            else if (size == l32) wide_arg = true;
            else wide_arg = sizeof(Ch) == 2 ? conv == 's' : conv == 'S';
            kinds.push_back(wide_arg ? kind_t::s16 : kind_t::s8);
            break;
        }
        default: known = false; break;
        }
        // A refused conversion has taken its '*' arguments, and nothing after
        // it is read. (One refused for a '*' value, INT_MIN as a width, is
        // passed its remaining arguments too: more is harmless, fewer is not.)
        if (plan.kinds.size() + kinds.size() > kMostArguments) {
            plan.cut = start;
            return plan;
        }
        plan.kinds.insert(plan.kinds.end(), kinds.begin(), kinds.end());
        if (!known) return plan;
    }
    return plan;
}

struct context_t {
    bool wide;
    size_t buffer;
    const char* narrow;
    const char16_t* wide_format;
};

template <class Ch> void check(const context_t& c, const Ch* format, va_list args) {
    va_list a;
    va_copy(a, args);
    int counted;
    if constexpr (sizeof(Ch) == 1) counted = _vscprintf(format, a);
    else counted = _vscwprintf(format, a);
    va_end(a);

    va_copy(a, args);
    const std::basic_string<Ch> whole = platform::vformat(format, a);
    va_end(a);
    if (counted >= 0 && static_cast<size_t>(counted) != whole.size()) __builtin_trap();

    std::vector<Ch> buffer(c.buffer + 1, Ch('#'));
    va_copy(a, args);
    int written;
    if constexpr (sizeof(Ch) == 1) written = _vsnprintf(buffer.data(), c.buffer, format, a);
    else written = _vsnwprintf(buffer.data(), c.buffer, format, a);
    va_end(a);
    if (counted >= 0) {
        const size_t n = static_cast<size_t>(counted);
        if (written != (n > c.buffer ? -1 : counted)) __builtin_trap();
        if (std::basic_string<Ch>(buffer.data(), std::min(n, c.buffer)) != whole.substr(0, c.buffer)) __builtin_trap();
    } else if (written != -1) {
        __builtin_trap();
    }

    va_copy(a, args);
    if constexpr (sizeof(Ch) == 1) written = _vsnprintf_s(buffer.data(), buffer.size(), _TRUNCATE, format, a);
    else written = _vsnwprintf_s(buffer.data(), buffer.size(), _TRUNCATE, format, a);
    va_end(a);
    if (counted >= 0 && written != (static_cast<size_t>(counted) > c.buffer ? -1 : counted)) __builtin_trap();
    if (buffer[std::min(c.buffer, std::basic_string<Ch>(buffer.data()).size())] != Ch(0)) __builtin_trap();
}

void run(const context_t* c, ...) {
    va_list args;
    va_start(args, c);
    if (c->wide) check(*c, c->wide_format, args);
    else check(*c, c->narrow, args);
    va_end(args);
}

struct values_t {
    uint8_t seed;
    int dummy = 0;
    int next_int(size_t k) const {
        const auto v = static_cast<int8_t>(seed + 37 * k);
        return v == INT8_MIN ? INT_MIN : v % 41;
    }
};

// Calls run with the planned arguments, one more per level.
template <class... Args>
void call(const context_t& c, const values_t& v, const std::vector<kind_t>& kinds, size_t k, Args... args) {
    if constexpr (sizeof...(Args) < kMostArguments) {
        if (k < kinds.size()) {
            static const char* const narrow_texts[] = {"abc", "\x82\xA0x", nullptr, ""};
            static const char16_t* const wide_texts[] = {u"w\u3042", u"\xD800z", nullptr, u"\u00e9"};
            static const double reals[] = {0.0, -1.5, 1e300, 1.0 / 3.0};
            const size_t pick = (v.seed >> (2 * k)) & 3;
            switch (kinds[k]) {
            case kind_t::i: return call(c, v, kinds, k + 1, args..., v.next_int(k));
            case kind_t::u: return call(c, v, kinds, k + 1, args..., static_cast<unsigned>(v.next_int(k)));
            case kind_t::ll: return call(c, v, kinds, k + 1, args..., static_cast<long long>(v.next_int(k)) << 40);
            case kind_t::ull:
                return call(c, v, kinds, k + 1, args..., static_cast<unsigned long long>(v.next_int(k)) << 40);
            case kind_t::d: return call(c, v, kinds, k + 1, args..., reals[pick]);
            case kind_t::ld: return call(c, v, kinds, k + 1, args..., static_cast<long double>(reals[pick]));
            case kind_t::s8: return call(c, v, kinds, k + 1, args..., narrow_texts[pick]);
            case kind_t::s16: return call(c, v, kinds, k + 1, args..., wide_texts[pick]);
            case kind_t::p: return call(c, v, kinds, k + 1, args..., static_cast<const void*>(&v.dummy));
            }
        }
    }
    run(&c, args...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool wide = data[0] & 1;
    const values_t values{data[1]};
    context_t c{wide, static_cast<size_t>(data[0] >> 1), nullptr, nullptr};
    std::string narrow;
    std::u16string wide_format;
    plan_t plan;
    if (wide) {
        for (size_t i = 2; i + 1 < size; i += 2) wide_format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        wide_format = wide_format.substr(0, wide_format.find(u'\0'));
        plan = plan_for(wide_format);
        wide_format.resize(plan.cut);
        c.wide_format = wide_format.c_str();
    } else {
        narrow.assign(reinterpret_cast<const char*>(data + 2), size - 2);
        narrow = narrow.substr(0, narrow.find('\0'));
        plan = plan_for(narrow);
        narrow.resize(plan.cut);
        c.narrow = narrow.c_str();
    }
    if (plan.skip) return 0;
    call(c, values, plan.kinds, 0);
    return 0;
}
