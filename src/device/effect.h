// Shader effects by file: `D3DEffect` wraps one effect of the D3DX effect
// container (platform/d3dx9/d3dx9_effect.h), loaded from a file, found by
// the path it was loaded from, reference-counted and listed so that a device
// reset can call its lost and reset hooks.
//
// Promises:
//   - At most one effect is current (between its Begin and End). Beginning
//     another ends the current one first and logs "D3DEffect::Begin: <name>".
//   - Releasing the current effect ends it and logs
//     "D3DEffect::destructor: <name>" before anything is freed.
//   - A file that cannot be read gives E_OUTOFMEMORY with no line of this
//     component in the log; a text that does not compile logs the compiler's
//     messages unchanged, then "D3DEffect::Load: <error> \"<path>\"".
//
// The list and the current effect are guarded by D3DResourceLock; effects
// are used on the main thread.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class D3DEffect {
public:
    // A new listed effect loaded from `path`; on failure it is released and
    // `*out` stays null.
    static HRESULT CreateFromFile(const char* path, D3DEffect** out);
    // The first listed effect whose key equals `path` ignoring case; no
    // reference is added.
    static D3DEffect* Find(const char* path);
    // The effect between Begin and End, or null.
    static D3DEffect* Current();
    static const std::vector<D3DEffect*>& List();

    HRESULT Load(const char* path);
    HRESULT Begin();
    HRESULT End();
    int32_t AddRef() { return ++refcount; }
    int32_t Release();

    int32_t refcount = 1;
    char* key = nullptr;
    char* name = nullptr;
    ID3DXEffect* effect = nullptr;

private:
    D3DEffect() = default;
    ~D3DEffect() = default;
};
