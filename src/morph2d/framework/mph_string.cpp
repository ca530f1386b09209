/*
 * Stores text in one of two places chosen by length alone, since GetText picks the inline array or
 * the block by comparing the length with kInlineLimit. Copy and Adopt fill an empty string and set
 * place, length and hash together, while Release returns it to empty. They do not free an earlier
 * block, so Release has to come first on a string in use. Joining builds a separate result and
 * then assigns it, which lets a string be appended to itself.
 */
#include "morph2d/framework/mph_string.h"

#include "morph2d/framework/morph_framework.h"

#include <cstring>

namespace {
// Every constructor takes the next number, temporaries included, and assignment leaves a string's
// number alone. The counter has no lock, so strings must not be constructed on two threads at
// once.
int32_t g_serial = 0;
}

mphString::mphString() : _serial(g_serial++) {}

mphString::mphString(const char* text) : _serial(g_serial++) {
    Copy(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

mphString::mphString(const mphString& other) : _serial(g_serial++) { Copy(other.GetText(), other._length); }

mphString::mphString(const char* buffer, int32_t length, bool owned) : _serial(g_serial++) {
    // The cast is sound because Adopt writes to the buffer only when it is owned; otherwise the
    // bytes are just read.
    Adopt(const_cast<char*>(buffer), length, owned);
}

mphString::~mphString() { Release(); }

mphString& mphString::operator=(const mphString& other) {
    if (this == &other) return *this;
    // The other's text may live in our own block only when this == &other.
    Release();
    Copy(other.GetText(), other._length);
    return *this;
}

mphString& mphString::operator=(const char* text) {
    const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    // The upper bound includes the terminator, so a pointer to the very end of our text, an empty
    // piece, also counts as our own.
    if (text && _heap && text >= _heap && text <= _heap + _length) {
        // Assigning a piece of our own text: copy before freeing.
        mphString copy(text);
        return *this = copy;
    }
    Release();
    Copy(text, length);
    return *this;
}

bool mphString::operator==(const mphString& other) const {
    // A cheap rejection only: different texts can share a hash, so the bytes still decide.
    if (_length != other._length || _hash != other._hash) return false;
    const char* a = GetText();
    const char* b = other.GetText();
    for (int32_t i = _length - 1; i >= 0; --i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool mphString::operator==(const char* text) const {
    // Null counts as equal to an empty string.
    if (!text) return _length == 0;
    const char* a = GetText();
    // A stored NUL must not carry the walk past the end of a shorter text.
    for (int32_t i = 0; i < _length; ++i) {
        if (text[i] == '\0' || text[i] != a[i]) return false;
    }
    // Rejects a longer text: "ab" against "abc" passes the loop, but text[2] is 'c'.
    return text[_length] == '\0';
}

mphString mphString::operator+(const mphString& other) const {
    mphString result;
    result.Concat(GetText(), _length, other.GetText(), other._length);
    return result;
}

mphString mphString::operator+(const char* text) const {
    mphString result;
    result.Concat(GetText(), _length, text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
    return result;
}

mphString& mphString::operator+=(const mphString& other) {
    mphString result;
    result.Concat(GetText(), _length, other.GetText(), other._length);
    return *this = result;
}

mphString& mphString::operator+=(const char* text) {
    return Append(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

mphString& mphString::Append(const char* text, int32_t length) {
    mphString result;
    result.Concat(GetText(), _length, text, length);
    // Our own block is freed only here, after the join, so the text passed in may point into it.
    return *this = result;
}

mphString& mphString::Append(int32_t count, char character) {
    if (count <= 0) return *this;
    const int32_t total = _length + count;
    char* block = static_cast<char*>(MorphAllocate(static_cast<uint32_t>(total) + 1));
    std::memcpy(block, GetText(), static_cast<size_t>(_length));
    std::memset(block + _length, character, static_cast<size_t>(count));
    block[total] = '\0';
    // The result owns the block: 60 + 3 characters keep it, while 60 + 2 are copied inline and the
    // block is freed at once.
    mphString result(block, total, true);
    return *this = result;
}

// Runs from the last byte to the first: "ab" gives 98 * 31 + 97 = 3135. Bytes are widened as
// signed, so the hash does not depend on whether plain char is signed, and unsigned arithmetic
// makes overflow wrap.
int32_t mphString::CalcHash(const char* bytes, int32_t length) {
    uint32_t h = 0;
    for (int32_t i = length - 1; i >= 0; --i) {
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    }
    const auto hash = static_cast<int32_t>(h);
    // -1 is never returned; that sum shares -2.
    return hash == -1 ? -2 : hash;
}

void mphString::Adopt(char* buffer, int32_t length, bool owned) {
    // Even an owned buffer cannot be kept when the text is short, because GetText would look in
    // the inline array.
    if (length < kInlineLimit || !owned) {
        Copy(buffer, length);
        if (owned) MorphDeallocate(buffer);
        return;
    }
    _heap = buffer;
    _heap[length] = '\0';
    _length = length;
    _hash = CalcHash(_heap, length);
}

void mphString::Copy(const char* bytes, int32_t length) {
    if (!bytes || length <= 0) {
        _heap = nullptr;
        _length = 0;
        _hash = 0;
        _inline[0] = '\0';
        return;
    }
    // 62 bytes still fit inline with their terminator; 63 need a block of 64.
    if (length < kInlineLimit) {
        std::memcpy(_inline, bytes, static_cast<size_t>(length));
        _inline[length] = '\0';
        _heap = nullptr;
    } else {
        _heap = static_cast<char*>(MorphAllocate(static_cast<uint32_t>(length) + 1));
        std::memcpy(_heap, bytes, static_cast<size_t>(length));
        _heap[length] = '\0';
    }
    _length = length;
    _hash = CalcHash(bytes, length);
}

// Releases this string before reading the inputs, so neither may point into it. The callers use a
// fresh result for that reason.
void mphString::Concat(const char* left, int32_t leftLength, const char* right, int32_t rightLength) {
    if (!right || rightLength < 0) rightLength = 0;
    const int32_t total = leftLength + rightLength;
    Release();
    if (total >= kInlineLimit) {
        char* block = static_cast<char*>(MorphAllocate(static_cast<uint32_t>(total) + 1));
        std::memcpy(block, left, static_cast<size_t>(leftLength));
        // The check keeps a null right side away from memcpy, which does not allow null even for
        // zero bytes.
        if (rightLength) std::memcpy(block + leftLength, right, static_cast<size_t>(rightLength));
        block[total] = '\0';
        Adopt(block, total, true);
    } else {
        // The total is at most 62 here, so both parts fit; Copy adds the terminator.
        char temporary[kInlineLimit];
        std::memcpy(temporary, left, static_cast<size_t>(leftLength));
        if (rightLength) std::memcpy(temporary + leftLength, right, static_cast<size_t>(rightLength));
        Copy(temporary, total);
    }
}

void mphString::Release() {
    MorphDeallocate(_heap);
    _heap = nullptr;
    _length = 0;
    _hash = 0;
    _inline[0] = '\0';
}
