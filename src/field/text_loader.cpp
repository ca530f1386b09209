/*
 * Cuts a whole text into tokens and hands them to a derived class's grammar one at a time. During
 * a parse there are two copies of the bytes: `text` stays whole, while the copy at `workBase` gets
 * zeros written over separators and closing quotes. Offsets agree between them, so a token's
 * distance from `workBase` finds its place in `text`, where the line breaks can still be seen.
 * Tokens point into the cut copy, so a grammar must copy what it keeps before the parse returns.
 */
#include "field/text_loader.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

namespace dunvel::field {

namespace {

// A lead byte with only the terminator behind it counts as a single byte, so next_char cannot jump
// over the end of the text.
bool lead_byte(const char* c) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*c)) && c[1] != '\0'; }

// Steps over one whole character.
char* next_char(char* c) { return c + (lead_byte(c) ? 2 : 1); }

// strchr also finds the zero that ends its list, so without the first test the end of the text
// would pass for a separator and the skipping loop would run past it.
bool is_separator(char c, const char* separators) { return c != '\0' && std::strchr(separators, c) != nullptr; }

// Offset just past the line break that ends the line holding `offset`, or
// npos when that line is the last.
size_t after_line_break(const std::vector<char>& text, size_t offset) {
    const size_t end = text.size() >= 2 ? text.size() - 2 : 0;
    for (size_t i = offset; i < end; ++i) {
        if (text[i] == '\n') return i + 1;
        if (text[i] == '\r') return i + 1 < end && text[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return std::string::npos;
}

}  // namespace

// The map is keyed by the pointer, not the words, so a message must stay unchanged at its address.
// Map nodes do not move, which keeps earlier results valid as messages are added.
const char* AnsiMessage(const char16_t* message) {
    static std::map<const char16_t*, std::string> converted;
    auto [at, added] = converted.try_emplace(message);
    if (added) at->second = WStringToMultiByte(CP_ACP, message, -1);
    return at->second.c_str();
}

CTextLoader::CTextLoader(const char* loader_name) : name(loader_name ? loader_name : "") {}

CTextLoader::~CTextLoader() = default;

void CTextLoader::PrintLine(const char* line) { DebugPrintA("%s", line); }

const char* CTextLoader::Separators() const { return ", \t\r\n"; }

bool CTextLoader::IsComment(const char* t) const { return t && t[0] == '/' && t[1] == '/'; }

bool CTextLoader::IsKeyword(const char* t) const { return t && t[0] == '@'; }

bool CTextLoader::IsInteger(const char* t) const {
    return t && ((t[0] >= '0' && t[0] <= '9') || t[0] == '+' || t[0] == '-');
}

bool CTextLoader::IsNumber(const char* t) const { return IsInteger(t) || (t && t[0] == '.'); }

bool CTextLoader::Load(const char* file) {
    const std::u16string wide = MultiByteToWString(file ? file : "", -1, MultiByteToWideChar, CP_ACP);
    DWORD size = 0;
    void* block = LoadFile(wide.c_str(), &size, 0);
    if (!block || size == 0) {
        if (block) LocalFree(block);
        return false;
    }
    path = file;
    const bool ok = LoadFromMemory(block, size);
    LocalFree(block);
    return ok;
}

bool CTextLoader::LoadFromMemory(const void* bytes, size_t size) {
    const char* in = static_cast<const char*>(bytes);
    std::vector<char> work(size + 2, '\0');
    if (size) std::memcpy(work.data(), in, size);
    text = work;
    workBase = work.data();
    // A push-back left by an earlier parse must not hand out its old token.
    pushBack = 0;
    token = TokenizeQuoted(workBase, Separators());
    const bool ok = Parse(SkipComments());
    workBase = nullptr;
    token = nullptr;
    cursor_ = nullptr;
    return ok;
}

// For `a,"b c"` the first call answers a and leaves the cursor on the quote, the second answers b
// c. An empty pair of quotes gives an empty token, not null. A quote without a partner runs to the
// end of the text.
char* CTextLoader::TokenizeQuoted(char* start, const char* separators) {
    if (start) cursor_ = start;
    if (!cursor_ || *cursor_ == '\0') return cursor_ = nullptr;
    while (is_separator(*cursor_, separators)) cursor_ = next_char(cursor_);
    if (*cursor_ == '\0') return cursor_ = nullptr;
    char* begin = cursor_;
    char* end;
    if (*begin == '"') {
        ++begin;
        end = begin;
        while (*end != '\0' && *end != '"') end = next_char(end);
    } else {
        end = begin;
        while (*end != '\0' && !is_separator(*end, separators)) end = next_char(end);
    }
    // The terminator overwrites the closing quote or separator; at the end of
    // the text the two zeros of the copy make the next call see the end.
    if (*end != '\0') {
        *end = '\0';
        cursor_ = end + 1;
    } else {
        cursor_ = end;
    }
    return begin;
}

const char* CTextLoader::SkipComments() {
    while (token && IsComment(token)) {
        // The break has to be sought in `text`: when //x ends its line, the tokenizer has already
        // overwritten the break in the working copy, and a search there would swallow the next
        // line too.
        const size_t restart = after_line_break(text, static_cast<size_t>(token - workBase));
        if (restart == std::string::npos) {
            token = nullptr;
            cursor_ = nullptr;
            break;
        }
        token = TokenizeQuoted(workBase + restart, Separators());
    }
    return token;
}

const char* CTextLoader::NextToken() {
    if (pushBack) {
        pushBack = 0;
        return token;
    }
    token = TokenizeQuoted(nullptr, Separators());
    return SkipComments();
}

int32_t CTextLoader::LineOfToken() const {
    const size_t end = text.size() >= 2 ? text.size() - 2 : 0;
    // Without a token the whole text is counted, so an error at the end names the last line.
    const size_t limit = token && workBase ? static_cast<size_t>(token - workBase) : end;
    int32_t line = 1;
    for (size_t i = 0; i < end && i < limit; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < end && text[i + 1] == '\n'))) ++line;
    }
    return line;
}

void CTextLoader::PrintError(const char* format, ...) {
    char line[8192];
    _snprintf_s(line, sizeof line, _TRUNCATE, "%s: error: file(%s): line(%d): ", name.c_str(), path.c_str(),
                LineOfToken());
    char message[4096];
    va_list args;
    va_start(args, format);
    _vsnprintf_s(message, sizeof message, _TRUNCATE, format, args);
    va_end(args);
    const size_t used = std::strlen(line);
    std::strncat(line, message, sizeof line - 1 - used);
    PrintLine(line);
}

bool CTextLoader::RequireInteger(int32_t& out) {
    const char* t = NextToken();
    if (!t || !IsInteger(t)) return false;
    out = ToInteger(t);
    return true;
}

bool CTextLoader::RequireReal(float& out) {
    const char* t = NextToken();
    if (!t || !IsNumber(t)) return false;
    out = ToReal(t);
    return true;
}

bool CTextLoader::RequireName(std::string& out) {
    const char* t = NextToken();
    if (!t || IsKeyword(t)) return false;
    out = t;
    return true;
}

int CTextLoader::OptionalInteger(int32_t& out) {
    const char* t = NextToken();
    if (!t) return 0;
    if (IsKeyword(t)) {
        // The next NextToken gives the keyword again, so the grammar can start its next entry with
        // it; `out` keeps the value it had.
        pushBack = 1;
        return 0;
    }
    if (!IsInteger(t)) return -1;
    out = ToInteger(t);
    return 1;
}

int CTextLoader::OptionalReal(float& out) {
    const char* t = NextToken();
    if (!t) return 0;
    if (IsKeyword(t)) {
        pushBack = 1;
        return 0;
    }
    if (!IsNumber(t)) return -1;
    out = ToReal(t);
    return 1;
}

bool CTextLoader::Fail(const char16_t* message) {
    PrintError(AnsiMessage(message), token ? token : "null");
    return false;
}

int32_t CTextLoader::ToInteger(const char* t) {
    if (!t) return 0;
    const char* p = t;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Held at 2147483648 after each digit, so a long run of digits cannot overflow. The limit
        // is one above INT32_MAX because its negative is INT32_MIN: -2147483648 reads exactly,
        // while 2147483648 becomes 2147483647.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

float CTextLoader::ToReal(const char* t) {
    if (!t) return 0.0f;
    // Only the decimal form counts: no hexadecimal, infinity or NaN words.
    const char* p = t;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char* fraction = p;
        while (*p >= '0' && *p <= '9') ++p;
        any = any || p != fraction;
    }
    if (!any) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        // An exponent counts only with a digit in it: 2e+ reads 2, and 2.5e-3x reads 0.0025.
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    // strtod gets just the scanned prefix; from the whole token 0x10 it could read 16 instead of
    // 0.
    const std::string prefix(t, p);
    return static_cast<float>(std::strtod(prefix.c_str(), nullptr));
}

}  // namespace dunvel::field
