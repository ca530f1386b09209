/*
 * Turns file times into local time and calendar fields, formats those as text, and swaps the bytes
 * of UTF-16 units. The two formatters share one path: the caller's time or local_now(), then the
 * range check in valid(), then answer(), which applies the buffer rules. local_now() itself chains
 * the two FILETIME conversions. The C library supplies just the zone offset; the calendar is
 * worked out here in integers.
 */
#include "platform/win32/win32_locale_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 in 100-ns units since 1601
constexpr uint64_t kTicksPerSecond = 10'000'000ull;

uint64_t ticks_of(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
FILETIME filetime_of(uint64_t ticks) { return {DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)}; }

bool valid(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
           t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

SYSTEMTIME local_now() {
    FILETIME utc{}, local{};
    GetSystemTimeAsFileTime(&utc);
    // Stays all zero if a conversion fails; valid() then refuses year 0, so the formatters report
    // an error instead of printing it.
    SYSTEMTIME out{};
    (void)FileTimeToLocalFileTime(&utc, &local);
    (void)FileTimeToSystemTime(&local, &out);
    return out;
}

// The formatted text into the caller's buffer with the size rules of both calls.
int answer(const char* text, LPSTR buffer, int size) {
    const int needed = int(std::strlen(text)) + 1;
    // Asked before the buffer is checked, so a null buffer is fine when only the size is wanted.
    if (size == 0) return needed;
    if (size < 0 || !buffer || size < needed) {
        SetLastError(size < 0 || !buffer ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, size_t(needed));
    return needed;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A file time may be any 64-bit value (a stored one is outside data):
    // reckoned unsigned, a time at or beyond 2^63 overflows nothing. The
    // shift stops at both ends of the range.
    const uint64_t ticks = ticks_of(*utc);
    // Each branch subtracts the smaller value from the larger, so the unsigned difference cannot
    // wrap; a time before 1970 gets its sign afterwards.
    const time_t seconds = ticks >= kUnixEpochTicks ? time_t((ticks - kUnixEpochTicks) / kTicksPerSecond)
                                                    : -time_t((kUnixEpochTicks - ticks) / kTicksPerSecond);
    tm parts{};
    // A time the C library cannot break down is passed on unshifted, and the call still succeeds.
    if (!localtime_r(&seconds, &parts)) {
        *local = *utc;
        return TRUE;
    }
    // The size of the offset without its sign, which picks adding or subtracting below. A zone 9
    // hours ahead has tm_gmtoff 32400, giving 324,000,000,000 ticks.
    const uint64_t offset = uint64_t(parts.tm_gmtoff < 0 ? -int64_t(parts.tm_gmtoff) : int64_t(parts.tm_gmtoff)) *
                            kTicksPerSecond;
    uint64_t shifted = 0;
    if (parts.tm_gmtoff >= 0) shifted = ticks > UINT64_MAX - offset ? UINT64_MAX : ticks + offset;
    else shifted = ticks < offset ? 0 : ticks - offset;
    *local = filetime_of(shifted);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) {
    // Refusing the top bit keeps the tick count below 2^63, and with it the year small enough for
    // a WORD.
    if (!time || !out || (time->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = ticks_of(*time);
    const uint64_t total_seconds = ticks / kTicksPerSecond;
    // The civil calendar of the days since 1970-01-01 (a Thursday), counted
    // in 400-year eras from 0000-03-01.
    const int64_t days = int64_t(total_seconds / 86400) - 134774;
    const uint64_t rest = total_seconds % 86400;
    // Sunday is 0. Day 0 gives (0 + 7 + 4) % 7 = 4, Thursday; the added 7 keeps earlier days from
    // going negative, so day -1 gives 10 % 7 = 3.
    const int weekday = int(((days % 7) + 7 + 4) % 7);
    // Day 0 traced through: z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1,
    // month 1 and year 369 + 1600 + 1 = 1970.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years start in March here (mp 0), which puts the leap day at the very end; January and
    // February therefore belong to the next civil year and get 1 added below.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    out->wYear = WORD(year);
    out->wMonth = WORD(month);
    out->wDay = WORD(day);
    out->wDayOfWeek = WORD(weekday);
    out->wHour = WORD(rest / 3600);
    out->wMinute = WORD(rest / 60 % 60);
    out->wSecond = WORD(rest % 60);
    out->wMilliseconds = WORD(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

int GetDateFormatA(LCID, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR buffer, int size) {
    const SYSTEMTIME t = date ? *date : local_now();
    if (flags || picture || !valid(t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay));
    return answer(text, buffer, size);
}

int GetTimeFormatA(LCID, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR buffer, int size) {
    const SYSTEMTIME t = time ? *time : local_now();
    if (flags || picture || !valid(t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char text[32];
    // The hour is not padded: five past nine and 7 seconds gives "9:05:07", for which the answer
    // is 8 with the terminating zero.
    std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    return answer(text, buffer, size);
}

int LCMapStringW(LCID, DWORD flags, LPCWSTR source, int length, LPWSTR out, int size) {
    if (flags != LCMAP_BYTEREV) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!source || length == 0 || length < -1 || size < 0 || (size > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (length == -1) {
        while (source[n]) ++n;
        // The terminating zero is counted and copied too: u"ab" gives 3. With an explicit length
        // nothing is added.
        ++n;
    } else {
        n = size_t(length);
    }
    if (size == 0) return int(n);
    if (size_t(size) < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // 0xFEFF becomes 0xFFFE. Each unit is read before its own place is written, so out may be the
    // source buffer itself.
    for (size_t i = 0; i < n; ++i) out[i] = char16_t(((source[i] & 0xFF) << 8) | (source[i] >> 8));
    return int(n);
}
