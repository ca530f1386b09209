/*
 * Provides script functions for folder listings, text input, argument lists, text cleaning and
 * number tests, and registers them as globals. They are plain Lua C functions that return the
 * topmost stack values, as many as their return count says. Folder searches and the cleaner
 * convert engine text to UTF-16 and back. The one thing kept between calls is the pending input
 * request, which _input_text stores and _inputed_text later takes.
 */
#include "engine/lua_global_helpers.h"

#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/string.h"
#include "engine/system.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dunvel::lua {

namespace global_helper_detail {

// Returns a reference to the one static slot, so callers can fill it, move out of it or reset it.
std::shared_ptr<INPUTTEXTINFO>& pending_input() {
    static std::shared_ptr<INPUTTEXTINFO> pending;
    return pending;
}

// A missing argument, nil, table or other type gives an empty string. A number is accepted and
// turned into text in its stack slot. The length is passed along, so zero bytes inside a string
// survive.
std::string text_at(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    return text ? std::string(text, length) : std::string();
}

// Lists the entries the pattern finds in the program's folder; `folders`
// keeps folders instead of files. Hidden entries are never listed.
int find_entries(lua_State* L, bool folders) {
    const int n = lua_gettop(L);
    // The pattern is the last argument, whatever stands before it. It is read before the result
    // table is pushed, which would otherwise be the top.
    const std::string pattern = n > 0 ? text_at(L, n) : std::string("*");
    lua_newtable(L);
    const std::u16string wide = dunvel::to_wide(dunvel::string_t(MakePathA(0, pattern.c_str())));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide.c_str(), &data);
    // The empty table is already on the stack as the result, and there is no handle to close.
    if (find == INVALID_HANDLE_VALUE) return 1;
    int key = 0;
    do {
        // In a do-while loop, continue jumps to the condition, so a skipped entry still moves the
        // search on.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder != folders) continue;
        const std::u16string_view name = data.cFileName;
        if (name == u"." || name == u"..") continue;
        const std::string engine_name = dunvel::to_engine(name).str();
        lua_pushlstring(L, engine_name.data(), engine_name.size());
        // The key grows only for entries that are kept, so the table has no gaps.
        lua_rawseti(L, -2, ++key);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return 1;
}

int find_file(lua_State* L) { return find_entries(L, false); }
int find_dir(lua_State* L) { return find_entries(L, true); }

int input_text(lua_State* L) {
    std::string prompt = text_at(L, 1);
    std::string text = text_at(L, 2);
    // Keys typed before the request must not land in the dialog or be read
    // as presses once it closes.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    input_services::devices().RefreshKeyState();
    // A new request takes the place of one not yet collected.
    pending_input() = RequestTextInput(std::move(prompt), std::move(text));
    return 0;
}

int inputed_text(lua_State* L) {
    // Moving the pointer out empties the slot, so a second call without a new request answers -2.
    const std::shared_ptr<INPUTTEXTINFO> request = std::move(pending_input());
    if (!request) {
        lua_pushnumber(L, -2);
        return 1;
    }
    lua_pushnumber(L, request->accepted ? 1 : 0);
    lua_pushlstring(L, request->text.data(), request->text.size());
    return 2;
}

int argc(lua_State* L) {
    // nil arguments count: _argc(nil, nil) is 2.
    lua_pushnumber(L, lua_gettop(L));
    return 1;
}

int argv(lua_State* L) {
    // The number of values after the index argument; -1 when the call has no arguments at all.
    const int count = lua_gettop(L) - 1;
    if (count < 0 || !lua_isnumber(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const double n = std::trunc(lua_tonumber(L, 1));
    // Written as a negated range test so that NaN, which fails both comparisons, also gives nil.
    // Index 0 gives nil too.
    if (!(std::fabs(n) >= 1 && std::fabs(n) <= count)) {
        lua_pushnil(L);
        return 1;
    }
    const int i = static_cast<int>(n);
    // Positive indices count from the first value, negative ones from the last: with three values,
    // -1 gives slot 1 + 3 + 1 - 1 = 4, the last one.
    lua_pushvalue(L, i > 0 ? 1 + i : 1 + count + 1 + i);
    return 1;
}

int reduce(lua_State* L) {
    const int top = lua_gettop(L);
    if (top == 0) return luaL_error(L, "There is nothing in the arguments.");
    const int count = top - 1;
    const double n = std::trunc(lua_tonumber(L, 1));
    // Dropping as many values as there are, or more, returns nothing.
    if (std::isnan(n) || std::fabs(n) >= count) return 0;
    const int k = static_cast<int>(n);
    // Lua takes results from the top of the stack, so a smaller count drops leading values:
    // _reduce(1, a, b, c) returns 2 and yields b, c. With -1 the top is cut from 4 to 3 and the
    // result is a, b.
    if (k >= 0) return count - k;  // the last count - k values
    lua_settop(L, top + k);       // drop the last -k values
    return count + k;
}

// Only nil is passed over; false counts as a value, unlike with Lua's "or".
int nil_coalescing(lua_State* L) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i)
        if (!lua_isnil(L, i)) {
            lua_pushvalue(L, i);
            return 1;
        }
    return luaL_error(L, "There is no non-nil arguments.");
}

int remove_no_print(lua_State* L) {
    const std::string cleaned = remove_no_print_char(text_at(L, 1), lua_toboolean(L, 2) != 0);
    lua_pushlstring(L, cleaned.data(), cleaned.size());
    return 1;
}

// Op 0 finite, 1 infinite, 2 NaN.
template <int Op> int number_class(lua_State* L) {
    bool answer = false;
    // A value that isn't a number answers false to the three tests; a numeric text is converted
    // first.
    if (lua_isnumber(L, 1)) {
        const double x = lua_tonumber(L, 1);
        answer = Op == 0 ? std::isfinite(x) : Op == 1 ? std::isinf(x) : std::isnan(x);
    }
    lua_pushboolean(L, answer ? 1 : 0);
    return 1;
}

}  // namespace global_helper_detail

std::string remove_no_print_char(std::string_view text, bool strip) {
    // Signs and brackets are looked for in UTF-16, so a byte inside a multi-byte character isn't
    // mistaken for one.
    const std::u16string wide = dunvel::to_wide(dunvel::string_t(text));
    const std::u16string clean = StripControlChars(wide.data(), static_cast<int>(wide.size()));
    size_t from = 0;
    if (strip) {
        // The leading signs: each "*", "@", "+" or "!" alone, or "&" with one
        // more character (not a line end: LF, CR, U+2028, U+2029), taking an
        // optional "+" or "-" before that character when one follows.
        const auto character_at = [&](size_t i) {
            return i < clean.size() && clean[i] != u'\n' && clean[i] != u'\r' && clean[i] != u'\u2028' &&
                   clean[i] != u'\u2029';
        };
        // "*&-x+Title" loses "*", then "&-x", then "+", and "Title" remains. An "&" with no usable
        // character after it ends the run and stays.
        while (from < clean.size()) {
            const char16_t c = clean[from];
            if (c == u'*' || c == u'@' || c == u'+' || c == u'!') {
                from += 1;
            } else if (c != u'&') {
                break;
            } else if (const bool sign = character_at(from + 1) && (clean[from + 1] == u'+' || clean[from + 1] == u'-');
                       sign && character_at(from + 2)) {
                from += 3;
            } else if (character_at(from + 1)) {
                // This also takes "&+" at the end of the text, where the plus itself is the one
                // character.
                from += 2;
            } else {
                break;
            }
        }
    }
    // Every tag: letters and digits (ASCII) in square or curly brackets.
    const auto tag_letter = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    std::u16string kept;
    kept.reserve(clean.size() - from);
    for (size_t i = from; i < clean.size(); ++i) {
        const char16_t open = clean[i];
        if (open == u'[' || open == u'{') {
            size_t end = i + 1;
            while (end < clean.size() && tag_letter(clean[end])) ++end;
            // The closing bracket must be of the same kind: "[b]Hi{c1}" becomes "Hi", while "[b}"
            // and "[a b]" stay. An empty pair goes too. On a mismatch only the opening bracket is
            // copied and the scan resumes right after it, so "[[b]" becomes "[".
            if (end < clean.size() && clean[end] == (open == u'[' ? u']' : u'}')) {
                // The loop's own increment then steps past the closing bracket.
                i = end;
                continue;
            }
        }
        kept.push_back(open);
    }
    return dunvel::to_engine(kept).str();
}

void reset_pending_text_input() { global_helper_detail::pending_input().reset(); }

void RegisterGlobalHelpers(lua_State* L) {
    namespace d = global_helper_detail;
    static const luaL_Reg helpers[] = {{"_find_file", &d::find_file},
                                       {"_find_dir", &d::find_dir},
                                       {"_input_text", &d::input_text},
                                       {"_inputed_text", &d::inputed_text},
                                       {"_argc", &d::argc},
                                       {"_argv", &d::argv},
                                       {"_reduce", &d::reduce},
                                       {"_nil_coalescing", &d::nil_coalescing},
                                       {"_remove_no_print_char", &d::remove_no_print},
                                       {"IsFinite", &d::number_class<0>},
                                       {"IsInfinite", &d::number_class<1>},
                                       {"IsNaN", &d::number_class<2>}};
    for (const luaL_Reg& helper : helpers) {
        lua_pushcfunction(L, helper.func);
        lua_setglobal(L, helper.name);
    }
}

}  // namespace dunvel::lua
