/*
 * Answers locale questions from its own records instead of the C library's locale, which it leaves
 * alone. Two thread-local values hold each thread's locale id and its per-thread setting; one
 * process-wide record, guarded by its mutex, holds a name for each category and the multibyte code
 * page. The LANG variable supplies the defaults. crt::setlocale writes the names and _setmbcp
 * reads the LC_CTYPE one, so a later setlocale has no effect on the code page until _setmbcp is
 * called again.
 */
#include "platform/win32/win32_locale.h"

#include "platform/win32/win32_text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr LCID kJapanese = 1041;
constexpr LCID kEnglishUs = 1033;

bool lang_is_japanese() {
    const char* lang = std::getenv("LANG");
    // The third character must end the language part: "ja", "ja_JP" and "ja.UTF-8" count as
    // Japanese, "jam" does not.
    return lang && lang[0] == 'j' && lang[1] == 'a' && (lang[2] == '\0' || lang[2] == '_' || lang[2] == '.');
}

// 0 means not chosen yet: GetThreadLocale fills it in at the first question, which is why
// SetThreadLocale refuses 0.
thread_local LCID t_locale = 0;
thread_local int t_per_thread = _DISABLE_PER_THREAD_LOCALE;

// The categories <clocale> numbers, LC_ALL left out.
constexpr int kCategories[] = {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES};
constexpr int kCategoryCount = static_cast<int>(sizeof kCategories / sizeof kCategories[0]);

struct runtime_locale {
    std::mutex lock;
    std::string names[kCategoryCount] = {"C", "C", "C", "C", "C", "C"};
    // crt::setlocale returns a pointer into this string, so the text holds only until the next
    // successful call, from whichever thread.
    std::string answer;
    int mbcp = 0;
};

runtime_locale& runtime() {
    static runtime_locale r;
    return r;
}

int category_index(int category) {
    for (int i = 0; i < kCategoryCount; ++i) {
        if (kCategories[i] == category) return i;
    }
    return -1;
}

// "Language_Country.CodePage" with letters (and spaces) in the first two
// parts and digits after the dot; or "C".
bool acceptable(const std::string& name) {
    if (name == "C") return true;
    const size_t bar = name.find('_');
    const size_t dot = name.find('.');
    // At least one character is needed on each side of the bar and after the dot.
    // "Japanese_Japan.932" has the bar at 8 and the dot at 14, and passes because 14 is not below
    // 8 + 2.
    if (bar == 0 || bar == std::string::npos || dot == std::string::npos || dot < bar + 2 || dot + 1 == name.size())
        return false;
    for (size_t i = 0; i < dot; ++i) {
        const char c = name[i];
        if (i != bar && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')) return false;
    }
    for (size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    // Allows five digits at most, which also keeps the number within int for code_page_of.
    return dot + 1 + 5 >= name.size();
}

int code_page_of(const std::string& name) {
    const size_t dot = name.find('.');
    return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

}  // namespace

BOOL SetThreadLocale(LCID locale) {
    if (locale == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_locale = locale;
    return TRUE;
}

LCID GetThreadLocale() {
    if (t_locale == 0) t_locale = lang_is_japanese() ? kJapanese : kEnglishUs;
    return t_locale;
}

int GetUserDefaultLocaleName(LPWSTR name, int size) {
    const std::string text = platform::user_locale_name();
    // Equality fails too, since the terminating zero needs a place: "ja-JP" has 5 characters, so
    // it needs size 6 and the answer is 6.
    if (!name || size <= static_cast<int>(text.size())) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) name[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    name[text.size()] = u'\0';
    return static_cast<int>(text.size()) + 1;
}

int _configthreadlocale(int type) {
    if (type != 0 && type != _ENABLE_PER_THREAD_LOCALE && type != _DISABLE_PER_THREAD_LOCALE) return -1;
    const int before = t_per_thread;
    if (type != 0) t_per_thread = type;
    return before;
}

namespace crt {

const char* setlocale(int category, const char* locale) {
    const int index = category_index(category);
    // LC_ALL is not in kCategories and so has index -1 as well; it must be let through here, and
    // index is not used for it below.
    if (category != LC_ALL && index < 0) return nullptr;
    runtime_locale& r = runtime();
    std::lock_guard lock(r.lock);
    if (locale) {
        std::string name = locale;
        if (name.empty()) name = lang_is_japanese() ? "Japanese_Japan.932" : "English_United States.1252";
        // A refused name returns before any category is changed.
        if (!acceptable(name)) return nullptr;
        if (category == LC_ALL) {
            for (auto& n : r.names) n = name;
        } else {
            r.names[index] = name;
        }
    }
    if (category != LC_ALL) {
        r.answer = r.names[index];
        return r.answer.c_str();
    }
    bool same = true;
    for (const auto& n : r.names) same = same && n == r.names[0];
    r.answer = r.names[0];
    if (!same) {
        // Joined in the order of kCategories: with "JPN_JPN.932" set for LC_NUMERIC alone, the
        // answer is "C;JPN_JPN.932;C;C;C;C".
        for (int i = 1; i < kCategoryCount; ++i) r.answer += ";" + r.names[i];
    }
    return r.answer.c_str();
}

}  // namespace crt

int _setmbcp(int codePage) {
    runtime_locale& r = runtime();
    std::lock_guard lock(r.lock);
    int page = codePage;
    if (codePage == _MB_CP_LOCALE) page = code_page_of(r.names[category_index(LC_CTYPE)]);
    else if (codePage == _MB_CP_ANSI) page = static_cast<int>(GetACP());
    else if (codePage == _MB_CP_OEM) page = static_cast<int>(GetOEMCP());
    CPINFOEXW info{};
    // Page 0 needs no conversion table and skips the lookup. A refused page leaves the one set
    // before in force.
    if (page < 0 || (page != 0 && !GetCPInfoExW(static_cast<UINT>(page), 0, &info))) return -1;
    r.mbcp = page;
    return 0;
}

int _getmbcp() {
    runtime_locale& r = runtime();
    std::lock_guard lock(r.lock);
    return r.mbcp;
}

namespace platform {

std::string user_locale_name() {
    const char* lang = std::getenv("LANG");
    std::string value = lang ? lang : "";
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "en-US";
    const size_t bar = value.find('_');
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Only the first '_' may be something other than a letter; a second one or a digit falls
        // back to the default.
        if (!letter && i != bar) return "en-US";
    }
    if (bar != std::string::npos) value[bar] = '-';
    return value;
}

}  // namespace platform
