// The Framework's byte string: up to 62 bytes inline, longer texts in a block
// of the Framework allocator; always NUL-terminated; carries a hash kept
// current by every change.
#pragma once

#include <cstdint>

class mphString {
public:
    mphString();
    mphString(const char* text);  // NOLINT: converts like a text
    mphString(const mphString& other);
    // Takes the buffer over when owned (it must come from MorphAllocate and
    // hold length + 1 bytes), else copies it.
    mphString(const char* buffer, int32_t length, bool owned);
    virtual ~mphString();

    mphString& operator=(const mphString& other);
    mphString& operator=(const char* text);

    bool operator==(const mphString& other) const;
    bool operator==(const char* text) const;
    mphString operator+(const mphString& other) const;
    mphString operator+(const char* text) const;
    mphString& operator+=(const mphString& other);
    mphString& operator+=(const char* text);

    mphString& Append(const char* text, int32_t length);
    mphString& Append(int32_t count, char character);

    const char* GetText() const { return _length < kInlineLimit ? _inline : _heap; }
    int32_t GetLength() const { return _length; }
    int32_t GetHash() const { return _hash; }
    int32_t GetSerial() const { return _serial; }
    bool IsOnHeap() const { return _heap != nullptr; }

    static int32_t CalcHash(const char* bytes, int32_t length);

private:
    static constexpr int32_t kInlineLimit = 63;

    void Adopt(char* buffer, int32_t length, bool owned);
    void Copy(const char* bytes, int32_t length);
    void Concat(const char* left, int32_t leftLength, const char* right, int32_t rightLength);
    void Release();

    char* _heap = nullptr;
    int32_t _length = 0;
    int32_t _hash = 0;
    int32_t _serial = 0;
    char _inline[64] = {};
};
