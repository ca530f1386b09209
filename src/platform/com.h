// The little COM the layer's objects share: interface identifiers, the
// reference-counted base every interface derives from, and class creation.
//
// Promises:
//   - AddRef and Release return the new count; the last Release destroys.
//   - QueryInterface answers only the interfaces an object really implements
//     (E_NOINTERFACE and a null output otherwise) and adds a reference on
//     success.
//   - Identifiers are the layer's own values: nothing outside the process
//     sees them, so only their identity matters.
#pragma once

#include "platform/win32/win32_base.h"
#include "platform/win32/win32_global.h"

#include <cstring>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// Identifiers of the layer: Data1 names the interface family, Data2/Data3 the
// member; Data4 spells "dunvel" so they cannot collide with anything else.
namespace platform::com {
constexpr GUID layer_guid(DWORD family, WORD member) {
    return GUID{family, member, 0x4456, {'d', 'u', 'n', 'v', 'e', 'l', 0, 0}};
}
}  // namespace platform::com

inline constexpr IID IID_IUnknown = platform::com::layer_guid(0x00000000, 0);

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// The classes the layer can make (platform/wic.h lists them). An unknown
// class gives REGDB_E_CLASSNOTREG, an outer object CLASS_E_NOAGGREGATION;
// the output is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// ---- streams ----

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// A byte stream with a position. Read past the end reads less (S_FALSE when
// short); Write past the end grows the stream.
class IStream : public IUnknown {
public:
    virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) = 0;
    // A negative resulting position gives STG_E_INVALIDFUNCTION.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
};

inline constexpr IID IID_IStream = platform::com::layer_guid(0xC0C00000, 1);

// A stream over a global memory block (null: a new movable block); the
// stream's size is the block's size, and writing past it grows the block.
// With `delete_on_release` the block is freed with the stream.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream);
// A stream over its own copy of the bytes; null when memory runs out.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
