// The Framework's own containers, so that every block passes through the
// Framework allocator: a growable vector and an unsorted map searched in
// insertion order. Neither throws; elements are moved when a block grows.
#pragma once

#include "morph2d/framework/morph_framework.h"

#include <cstdint>
#include <new>
#include <utility>

// The first _size places of the block hold constructed elements and the rest is raw memory. Code
// that fills a place at or past _size must therefore use placement new, and code that gives one up
// must run the destructor.
template <class T>
class mphVector {
public:
    mphVector() = default;
    explicit mphVector(int32_t capacity) { Reserve(capacity); }
    // The copy takes over the other's capacity, not just its size, so it has the same room before
    // it next grows.
    mphVector(const mphVector& other) {
        if (other._capacity > 0) {
            _data = Block(other._capacity);
            _capacity = other._capacity;
        }
        for (int32_t i = 0; i < other._size; ++i) ::new (&_data[i]) T(other._data[i]);
        _size = other._size;
    }
    mphVector& operator=(const mphVector& other) {
        // Clear below would destroy the source's elements if both sides were the same vector.
        if (this == &other) return *this;
        Clear();
        // Runs after Clear so that growing has no old elements to move. A block that is already
        // large enough is kept, so assignment never shrinks the capacity.
        Reserve(other._size);
        for (int32_t i = 0; i < other._size; ++i) ::new (&_data[i]) T(other._data[i]);
        _size = other._size;
        return *this;
    }
    virtual ~mphVector() {
        Clear();
        MorphDeallocate(_data);
    }

    void Add(const T& value) {
        // Starts at 10 places and then doubles: the 11th element grows the block to 20, and a
        // vector reserved at 3 goes to 6.
        if (_size >= _capacity) Grow(_capacity == 0 ? 10 : _capacity * 2);
        ::new (&_data[_size]) T(value);
        ++_size;
    }

    // Only grows, to exactly n.
    void Reserve(int32_t n) {
        if (n > _capacity) Grow(n);
    }

    // New places get copies of the value (constructed in place when asked,
    // otherwise default-constructed and assigned); surplus elements are
    // destroyed.
    void Resize(int32_t n, const T& value, bool callPlacementNew) {
        // At most one of the two loops below runs. Going from 5 to 3 destroys elements 3 and 4 and
        // keeps the block; going from 3 to 5 fills places 3 and 4.
        if (n < 0) n = 0;
        if (n > _capacity) Grow(n);
        for (int32_t i = _size; i < n; ++i) {
            // Both branches are compiled whatever the flag says, so T needs a default constructor
            // and assignment as well as a copy constructor.
            if (callPlacementNew) {
                ::new (&_data[i]) T(value);
            } else {
                ::new (&_data[i]) T();
                _data[i] = value;
            }
        }
        for (int32_t i = n; i < _size; ++i) _data[i].~T();
        _size = n;
    }

    // Keeps the block and its capacity for later elements.
    void Clear() {
        for (int32_t i = 0; i < _size; ++i) _data[i].~T();
        _size = 0;
    }

    // Removes the element at the index; the later ones move down one place.
    void Remove(int32_t index) {
        if (index < 0 || index >= _size) return;
        // For a, b, c, d and index 1 this gives a, c, d and a moved-from last place, which is then
        // destroyed. Order is kept, at the cost of one move per later element.
        for (int32_t i = index; i + 1 < _size; ++i) _data[i] = std::move(_data[i + 1]);
        --_size;
        _data[_size].~T();
    }

    // The index is not checked and must lie in 0 to _size - 1. The reference dies when the block
    // grows.
    T& operator[](int32_t index) { return _data[index]; }
    const T& operator[](int32_t index) const { return _data[index]; }
    T& At(int32_t index) { return _data[index]; }
    int32_t GetSize() const { return _size; }
    int32_t GetCapacity() const { return _capacity; }
    T* GetPtr() { return _data; }
    const T* GetPtr() const { return _data; }

private:
    // Gives raw memory; no constructor runs here.
    static T* Block(int32_t count) {
        return static_cast<T*>(MorphAllocate(static_cast<uint32_t>(sizeof(T) * static_cast<uint32_t>(count))));
    }
    // The capacity must be at least _size. Elements are moved over one at a time instead of copied
    // as bytes, so types that hold pointers into themselves stay valid.
    void Grow(int32_t capacity) {
        T* block = Block(capacity);
        for (int32_t i = 0; i < _size; ++i) {
            ::new (&block[i]) T(std::move(_data[i]));
            _data[i].~T();
        }
        MorphDeallocate(_data);
        _data = block;
        _capacity = capacity;
    }

    T* _data = nullptr;
    int32_t _size = 0;
    int32_t _capacity = 0;
};

// Declaring the copy operations leaves the pair without move operations, so std::move on a pair
// copies its key and value.
template <class K, class V>
class mphPair {
public:
    mphPair() : First(), Second() {}
    mphPair(const K& key, const V& value) : First(key), Second(value) {}
    virtual ~mphPair() = default;
    mphPair(const mphPair&) = default;
    mphPair& operator=(const mphPair&) = default;

    K First;
    V Second;
};

// Lookup walks the pairs from the front, so its cost rises with the size. Single pairs cannot be
// removed.
template <class K, class V>
class mphMap {
public:
    mphMap() = default;
    mphMap(const mphMap&) = delete;
    mphMap& operator=(const mphMap&) = delete;
    virtual ~mphMap() {
        Clear();
        MorphDeallocate(_pairs);
        MorphDelete(_spare);
    }

    // The value of the first pair with the key; a missing key is appended
    // with a zero value.
    V& operator[](const K& key) {
        // Reading a missing key also inserts it; IsExist tests without that effect. The returned
        // reference holds only until an append grows the block.
        for (int32_t i = 0; i < _size; ++i) {
            if (_pairs[i].First == key) return _pairs[i].Second;
        }
        AddKey(key);
        return _pairs[_size - 1].Second;
    }

    // Appends a pair with a zero value without searching.
    void AddKey(const K& key) {
        Prepare(_size + 1);
        ::new (&_pairs[_size]) mphPair<K, V>(key, V());
        ++_size;
    }

    bool IsExist(const K& key) const {
        for (int32_t i = 0; i < _size; ++i) {
            if (_pairs[i].First == key) return true;
        }
        return false;
    }

    void Clear() {
        for (int32_t i = 0; i < _size; ++i) _pairs[i].~mphPair<K, V>();
        _size = 0;
    }

    int32_t GetSize() const { return _size; }
    mphPair<K, V>& GetPair(int32_t index) { return _pairs[index]; }
    const mphPair<K, V>& GetPair(int32_t index) const { return _pairs[index]; }

private:
    void Prepare(int32_t needed) {
        if (needed <= _capacity) return;
        // The first block has at least 10 places and later ones at least double: asking for 11
        // with 10 in place gives 20.
        int32_t capacity = _capacity == 0 ? (needed > 10 ? needed : 10) : (needed > _capacity * 2 ? needed : _capacity * 2);
        auto* block = static_cast<mphPair<K, V>*>(
            MorphAllocate(static_cast<uint32_t>(sizeof(mphPair<K, V>) * static_cast<uint32_t>(capacity))));
        for (int32_t i = 0; i < _size; ++i) {
            ::new (&block[i]) mphPair<K, V>(std::move(_pairs[i]));
            _pairs[i].~mphPair<K, V>();
        }
        MorphDeallocate(_pairs);
        _pairs = block;
        _capacity = capacity;
    }

    mphPair<K, V>* _pairs = nullptr;
    V* _spare = nullptr;
    int32_t _size = 0;
    int32_t _capacity = 0;
};
