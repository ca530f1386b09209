/*
 * Loads D3DX effects from files, keeps them in one shared list, and tracks which one is between
 * Begin and End. CreateFromFile lists a new object, loads it and hands over its single reference;
 * Release at count zero ends the effect if it is current, frees it and unlists it. The list and
 * the current pointer are changed under the resource lock, which Begin and Release take again
 * through End, so that lock has to be re-entrant.
 */
#include "device/effect.h"

#include "device/d3d_app.h"
#include "device/resource_lock.h"
#include "device/texture_names.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

using dunvel::device::resource_lock;

std::vector<D3DEffect*>& effects() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<D3DEffect*>;
    return *list;
}

D3DEffect* current_effect = nullptr;

char* copy_text(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

const char* display_name(const char* name) { return name ? name : "(no name)"; }

}  // namespace

const std::vector<D3DEffect*>& D3DEffect::List() { return effects(); }

D3DEffect* D3DEffect::Current() {
    resource_lock lock;
    return current_effect;
}

HRESULT D3DEffect::CreateFromFile(const char* path, D3DEffect** out) {
    *out = nullptr;
    auto* made = new (std::nothrow) D3DEffect();
    if (!made) return E_OUTOFMEMORY;
    {
        resource_lock lock;
        // Listed before loading: when Load fails, the Release below drops the only reference and
        // takes the object out of the list again.
        effects().push_back(made);
    }
    const HRESULT hr = made->Load(path);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *out = made;
    return hr;
}

HRESULT D3DEffect::Load(const char* path) {
    // Loading again drops the old effect first, so a text that does not compile leaves none, and
    // Begin and End then return E_FAIL until a later load succeeds.
    if (effect) effect->Release();
    effect = nullptr;
    DWORD size = 0;
    void* file = nullptr;
    if (path) {
        const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
        file = LoadFile(wide.c_str(), &size, 0);
    }
    if (!file) return E_OUTOFMEMORY;
    D3DApp* app = D3DApp::instance();
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = app && app->device
                     ? D3DXCreateEffect(app->device, file, size, nullptr, nullptr,
                                        D3DXFX_NOT_CLONEABLE | D3DXSHADER_SKIPVALIDATION, nullptr, &effect, &errors)
                     : E_FAIL;
    if (SUCCEEDED(hr)) {
        char* new_key = copy_text(path);
        if (!new_key) {
            hr = E_OUTOFMEMORY;
        } else {
            // The key changes only once the new effect is compiled and its path copied, so Find
            // keeps matching the old path until then; the name is set once and survives later
            // loads.
            delete[] key;
            key = new_key;
            if (!name) name = copy_text(dunvel::device::file_name_part(path));
        }
    }
    if (FAILED(hr)) {
        if (errors) DebugPrintA("%s", static_cast<const char*>(errors->GetBufferPointer()));
        DebugPrintA("%s: %s \"%s\"", "D3DEffect::Load", GetErrorText(hr), path);
    }
    if (errors) errors->Release();
    LocalFree(file);
    return hr;
}

D3DEffect* D3DEffect::Find(const char* path) {
    if (!path) return nullptr;
    resource_lock lock;
    for (D3DEffect* e : effects()) {
        if (e->key && strcasecmp(e->key, path) == 0) return e;
    }
    return nullptr;
}

HRESULT D3DEffect::Begin() {
    resource_lock lock;
    if (current_effect) {
        DebugPrintA("%s: %s", "D3DEffect::Begin", display_name(current_effect->name));
        // End clears the current pointer, so it must run before this object takes that place.
        current_effect->End();
    }
    current_effect = this;
    return effect ? effect->Begin(nullptr, 0) : E_FAIL;
}

HRESULT D3DEffect::End() {
    resource_lock lock;
    if (current_effect == this) current_effect = nullptr;
    return effect ? effect->End() : E_FAIL;
}

int32_t D3DEffect::Release() {
    const int32_t left = --refcount;
    if (left != 0) return left;
    resource_lock lock;
    // End while the effect and its name still exist, so the line names it.
    if (current_effect == this) {
        DebugPrintA("%s: %s", "D3DEffect::destructor", display_name(name));
        End();
    }
    if (effect) effect->Release();
    effect = nullptr;
    delete[] name;
    delete[] key;
    name = key = nullptr;
    auto& list = effects();
    // Unlisted under the same lock hold that freed the fields, so Find never meets an entry with
    // freed text.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return 0;
}
