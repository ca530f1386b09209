/*
 * Turns image files into BMP blocks through WIC and keeps them in memory, so that a picture asked
 * for again needs neither a read nor a decode. A lookup goes by lower-cased path. On a miss the
 * file is read, then its whole bytes are matched against a second set of bitmaps that earlier left
 * the path cache, and only then is it decoded. Bitmaps pushed out by the byte budget or by a clear
 * move into that second set. Callers get a locked or owned view of the bytes and must call Free on
 * it. The state shared by both sets is used under the resource lock, which nested calls take
 * again.
 */
#include "device/texture_file_cache.h"

#include "device/resource_lock.h"
#include "device/texture_names.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/wic.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Set during static initialisation from the machine's memory: 1 from 1 GiB of physical memory up,
// 0 below. Clear reads it; Lookup does not, so callers choose through LoadTextureFileImage's
// use_cache.
int32_t EnableImageCache = DefaultEnableImageCache();
int32_t D3D_ImageCacheBypass = 0;

int32_t DefaultEnableImageCache() { return GetTotalPhysicalMemory() >= (uint64_t{1} << 30) ? 1 : 0; }

// A cached image is only unlocked, because its block still belongs to the cache, while a file
// buffer is owned here and freed. Clearing the fields makes a second call do nothing.
void TextureFileImage::Free() {
    if (global) GlobalUnlock(global);
    if (local) LocalFree(local);
    local = nullptr;
    global = nullptr;
    data = nullptr;
    size = 0;
}

namespace {

using dunvel::device::resource_lock;

// Hashes keys as they come, so they must already have been through lower_case_path; otherwise one
// file could get two entries.
struct key_hash {
    size_t operator()(const std::string& key) const { return dunvel::device::fnv1a32(key); }
};

struct cache_entry {
    HGLOBAL block;
    double last_use;
    // Not counted in cache_state::used, which adds up bitmap blocks alone; the kept set does count
    // it.
    std::string source;  // the file's bytes, for the bitmaps kept after the entry goes
};

struct cache_state {
    int32_t used = 0;
    int32_t budget = 0x8000000;
    std::unordered_map<std::string, cache_entry, key_hash> entries;
};

// The function-local static is built at first use, so it does not depend on the order in which
// other files' globals are initialised.
cache_state& cache() {
    static cache_state state;
    return state;
}

// ---- imaging factory ----

enum class factory_state { untried, available, failed };

// A failed creation is remembered, so the warning is logged once and later calls give up at once.
struct imaging_factory {
    factory_state state = factory_state::untried;
    IWICImagingFactory* factory = nullptr;
};

imaging_factory& imaging() {
    static imaging_factory f;
    return f;
}

template <class T> struct com_ptr {
    T* p = nullptr;
    com_ptr() = default;
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    ~com_ptr() {
        if (p) p->Release();
    }
    // Gives the raw address to fill and releases nothing held before, so use it only on an empty
    // pointer.
    T** out() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
};

// Returns a buffer the caller must release with LocalFree, or null with a size of 0 when the file
// cannot be loaded.
void* read_file(const char* path, uint32_t* size) {
    DWORD read = 0;
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
    void* file = LoadFile(wide.c_str(), &read, 0);
    *size = file ? read : 0;
    return file;
}

// Encodes the decoded frame of `bytes` into `stream` as a BMP file.
HRESULT encode_bitmap(IWICImagingFactory* factory, const void* bytes, uint32_t size, IStream* target) {
    com_ptr<IStream> source;
    source.p = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
    if (!source.get()) return E_OUTOFMEMORY;

    com_ptr<IWICBitmapDecoder> decoder;
    HRESULT hr = factory->CreateDecoderFromStream(source.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.out());
    if (FAILED(hr)) return hr;
    com_ptr<IWICBitmapFrameDecode> frame;
    // Only the first frame is taken; further frames of an animated or multi-page image are
    // ignored.
    if (FAILED(hr = decoder->GetFrame(0, frame.out()))) return hr;
    WICPixelFormatGUID format{};
    UINT width = 0, height = 0;
    double dpi_x = 0, dpi_y = 0;
    if (FAILED(hr = frame->GetPixelFormat(&format))) return hr;
    if (FAILED(hr = frame->GetSize(&width, &height))) return hr;
    if (FAILED(hr = frame->GetResolution(&dpi_x, &dpi_y))) return hr;

    com_ptr<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatBmp, nullptr, encoder.out()))) return hr;
    if (FAILED(hr = encoder->Initialize(target, WICBitmapEncoderNoCache))) return hr;
    com_ptr<IWICBitmapFrameEncode> out;
    com_ptr<IPropertyBag2> options;
    if (FAILED(hr = encoder->CreateNewFrame(out.out(), options.out()))) return hr;
    if (FAILED(hr = out->Initialize(options.get()))) return hr;
    if (FAILED(hr = out->SetSize(width, height))) return hr;
    // The encoder may replace `format` with the closest one it supports, which is why it is passed
    // by address.
    if (FAILED(hr = out->SetPixelFormat(&format))) return hr;
    if (FAILED(hr = out->SetResolution(dpi_x, dpi_y))) return hr;
    WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (FAILED(hr = out->WriteSource(frame.get(), &whole))) return hr;
    // The frame has to be committed before the encoder, whose own commit finishes the file.
    if (FAILED(hr = out->Commit())) return hr;
    return encoder->Commit();
}

// The bitmaps of entries the cache let go (a new scene, a budget passed), by
// their files' whole bytes: a picture read again is copied, not decoded and
// encoded again. A bitmap is here or in the cache, never in both: the block
// itself moves between them, so a scene's end and a picture read again copy
// no bitmap. Bounded by the bytes kept, source and bitmap; the least recently
// used go first. Under D3DResourceLock.
constexpr size_t kTranscodedBytes = size_t{32} << 20;

struct transcoded_image {
    std::string source;
    HGLOBAL bitmap = nullptr;  // owned
    size_t bitmap_size = 0;
};

struct transcoded_images {
    size_t used = 0;
    std::list<transcoded_image> order;  // most recently used first
    // Maps the hash of a source to its place in `order`. List iterators stay valid while other
    // elements come and go, so they can be stored here; the multimap leaves room for different
    // sources with the same hash.
    std::unordered_multimap<size_t, std::list<transcoded_image>::iterator> index;
};

transcoded_images& transcoded() {
    static transcoded_images kept;
    return kept;
}

size_t source_hash(std::string_view source) { return std::hash<std::string_view>{}(source); }

// Takes the entry out of the kept set; its bitmap block goes to the caller.
HGLOBAL unlink_transcoded(std::list<transcoded_image>::iterator victim) {
    transcoded_images& kept = transcoded();
    // The hash is worked out from the entry's own source, so this must run before the entry is
    // erased from `order`. The loop then compares iterators to pick this entry among equal hashes.
    const auto [first, last] = kept.index.equal_range(source_hash(victim->source));
    for (auto it = first; it != last; ++it) {
        if (it->second == victim) {
            kept.index.erase(it);
            break;
        }
    }
    kept.used -= victim->source.size() + victim->bitmap_size;
    HGLOBAL block = victim->bitmap;
    kept.order.erase(victim);
    return block;
}

void drop_transcoded(std::list<transcoded_image>::iterator victim) {
    if (HGLOBAL block = unlink_transcoded(victim)) GlobalFree(block);
}

// The bitmap kept for `source`, taken out of the kept set (the caller owns
// the block); null when none is kept.
HGLOBAL take_transcoded(std::string_view source) {
    transcoded_images& kept = transcoded();
    const auto [first, last] = kept.index.equal_range(source_hash(source));
    for (auto it = first; it != last; ++it) {
        // Equal hashes are not enough: the whole bytes are compared. Returning at once matters,
        // since unlinking invalidates `it`.
        if (it->second->source == source) return unlink_transcoded(it->second);
    }
    return nullptr;
}

// Keeps the bitmap `block` of `source`, taking the block (freed when it
// is not kept).
void keep_transcoded(std::string&& source, HGLOBAL block) {
    const size_t bitmap_size = GlobalSize(block);
    const size_t total = source.size() + bitmap_size;
    // An image too big for the whole set is freed before anything else is pushed out for it. For
    // example, a 4 MiB file with a 30 MiB bitmap makes 34 MiB, over the 32 MiB limit.
    if (total > kTranscodedBytes) {
        GlobalFree(block);
        return;
    }
    transcoded_images& kept = transcoded();
    const auto [first, last] = kept.index.equal_range(source_hash(source));
    for (auto it = first; it != last; ++it) {
        if (it->second->source == source) {
            // The older copy gives way to the new block, so a source is kept at most once. The
            // break is needed because `it` is no longer valid.
            drop_transcoded(it->second);  // the same bytes under another path
            break;
        }
    }
    while (kept.used + total > kTranscodedBytes && !kept.order.empty()) drop_transcoded(std::prev(kept.order.end()));
    // Taken before the move below empties `source`.
    const size_t hash = source_hash(source);
    transcoded_image image;
    image.source = std::move(source);
    image.bitmap = block;
    image.bitmap_size = bitmap_size;
    kept.order.push_front(std::move(image));
    kept.index.emplace(hash, kept.order.begin());
    kept.used += total;
}

}  // namespace

size_t KeptTranscodedImages() {
    resource_lock lock;
    return transcoded().order.size();
}

// Returns an unlocked block that the caller owns, or null when WIC is unavailable, `bytes` is null
// or the image cannot be converted. A kept bitmap leaves the kept set when it is returned.
HGLOBAL TranscodeImageToBitmap(const void* bytes, uint32_t size) {
    resource_lock lock;
    imaging_factory& wic = imaging();
    if (wic.state == factory_state::untried) {
        const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(&wic.factory));
        if (FAILED(hr)) {
            wic.state = factory_state::failed;
            DebugPrintA("Warning: WIC cannot initialized. %s", GetErrorText(hr));
            return nullptr;
        }
        wic.state = factory_state::available;
    }
    if (wic.state != factory_state::available || !bytes) return nullptr;
    if (HGLOBAL kept = take_transcoded({static_cast<const char*>(bytes), size})) return kept;

    // The stream needs a movable block, which it enlarges as the encoder writes, so it can start
    // at zero bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return nullptr;
    HRESULT hr;
    {
        com_ptr<IStream> stream;
        // FALSE leaves the block alive when the stream is released at the end of this scope,
        // before the block is freed or handed on.
        hr = CreateStreamOnHGlobal(block, FALSE, stream.out());
        if (SUCCEEDED(hr)) hr = encode_bitmap(wic.factory, bytes, size, stream.get());
    }
    if (FAILED(hr)) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

void ReleaseImagingFactory() {
    resource_lock lock;
    imaging_factory& wic = imaging();
    if (wic.factory) wic.factory->Release();
    wic.factory = nullptr;
    // A failed state stays failed; a released factory is created again at the next conversion.
    if (wic.state == factory_state::available) wic.state = factory_state::untried;
}

TextureFileImage TextureFileCache::Lookup(const char* path, const void** data, uint32_t* size) {
    resource_lock lock;
    cache_state& state = cache();
    *data = nullptr;
    *size = 0;
    TextureFileImage image;
    if (!path) return image;

    std::string key = dunvel::device::lower_case_path(path);
    if (auto hit = state.entries.find(key); hit != state.entries.end()) {
        hit->second.last_use = GetElapsedSeconds();
        image.global = hit->second.block;
        image.size = static_cast<uint32_t>(GlobalSize(image.global));
        // Each hit adds a lock, which the caller's Free takes back.
        image.data = GlobalLock(image.global);
        *data = image.data;
        *size = image.size;
        return image;
    }

    uint32_t file_size = 0;
    void* file = read_file(path, &file_size);
    if (!file) return image;

    HGLOBAL block = TranscodeImageToBitmap(file, file_size);
    // What WIC cannot convert is passed on as the file's raw bytes, owned by the image and not
    // cached, so the next lookup reads the file again.
    if (!block) {
        image.local = file;
        image.size = file_size;
        image.data = file;
        *data = file;
        *size = file_size;
        return image;
    }

    const auto block_size = static_cast<int32_t>(GlobalSize(block));
    // The sum is made in 64 bits so that it cannot overflow. With a budget of 128 MiB, 120 in use
    // and a new bitmap of 20, entries go until at most 108 remain.
    while (state.used + static_cast<int64_t>(block_size) > state.budget) {
        // A bitmap larger than the entire budget ends up here and is still cached, alone.
        if (state.entries.empty()) {
            state.used = 0;
            break;
        }
        auto oldest = state.entries.begin();
        for (auto it = state.entries.begin(); it != state.entries.end(); ++it)
            if (it->second.last_use < oldest->second.last_use) oldest = it;
        // The size has to be read first, because keep_transcoded may free the block.
        state.used -= static_cast<int32_t>(GlobalSize(oldest->second.block));
        keep_transcoded(std::move(oldest->second.source), oldest->second.block);
        state.entries.erase(oldest);
    }
    // Copies the file's bytes into the entry, so this must come before the LocalFree below.
    state.entries.emplace(std::move(key),
                          cache_entry{block, GetElapsedSeconds(), std::string(static_cast<const char*>(file), file_size)});
    image.global = block;
    image.size = static_cast<uint32_t>(block_size);
    image.data = GlobalLock(block);
    *data = image.data;
    *size = image.size;
    state.used += block_size;
    LocalFree(file);
    return image;
}

void TextureFileCache::Clear() {
    resource_lock lock;
    cache_state& state = cache();
    // With the setting off the player asked for the memory back: nothing is
    // kept, and what was kept goes too.
    if (!EnableImageCache) {
        transcoded_images& kept = transcoded();
        while (!kept.order.empty()) drop_transcoded(kept.order.begin());
    }
    for (auto& [key, entry] : state.entries) {
        if (EnableImageCache) keep_transcoded(std::move(entry.source), entry.block);
        else GlobalFree(entry.block);
    }
    // Erasing entries frees no bitmap; the loop above has already handed over or freed each block.
    state.entries.clear();
    state.used = 0;
}

// An eighth of physical memory, held between 128 MiB and a cap of 512 MiB, or 256 MiB when the
// address space is under 2.5 GiB. With 4 GiB of each the result is 512 MiB; with 512 MiB physical,
// an eighth is 64 MiB and the floor of 128 MiB applies. The cap keeps the result within int32_t.
int32_t TextureFileCache::ComputeBudget(uint64_t total_virtual, uint64_t total_physical) {
    const uint64_t cap = total_virtual >= 0xA0000000ull ? 0x20000000ull : 0x10000000ull;
    const uint64_t budget = std::max<uint64_t>(std::min(cap, total_physical / 8), 0x8000000ull);
    return static_cast<int32_t>(budget);
}

void TextureFileCache::InitBudget() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    uint64_t total_virtual = 0, total_physical = 0;
    if (GlobalMemoryStatusEx(&status)) {
        total_virtual = status.ullTotalVirtual;
        total_physical = status.ullTotalPhys;
    } else {
        MEMORYSTATUS old{};
        old.dwLength = sizeof old;
        GlobalMemoryStatus(&old);
        total_virtual = old.dwTotalVirtual;
        total_physical = old.dwTotalPhys;
    }
    SetBudget(ComputeBudget(total_virtual, total_physical));
}

// Evicts nothing by itself; a lower budget takes effect when Lookup next adds a bitmap.
void TextureFileCache::SetBudget(int32_t bytes) {
    resource_lock lock;
    cache().budget = bytes;
}

int32_t TextureFileCache::Budget() {
    resource_lock lock;
    return cache().budget;
}

int32_t TextureFileCache::UsedBytes() {
    resource_lock lock;
    return cache().used;
}

size_t TextureFileCache::EntryCount() {
    resource_lock lock;
    return cache().entries.size();
}

bool TextureFileCache::Refresh(const char* path) {
    if (!path) return false;
    return RefreshKey(dunvel::device::lower_case_path(path));
}

// Marks an entry as just used, so it is evicted later, without locking or loading it. `key` must
// already be lower-cased; false means the entry is gone.
bool TextureFileCache::RefreshKey(const std::string& key) {
    resource_lock lock;
    auto& entries = cache().entries;
    const auto hit = entries.find(key);
    if (hit == entries.end()) return false;
    hit->second.last_use = GetElapsedSeconds();
    return true;
}

// Leaves the last-use time alone, so asking does not delay eviction.
bool TextureFileCache::Contains(const char* path) {
    resource_lock lock;
    return path && cache().entries.count(dunvel::device::lower_case_path(path)) != 0;
}

// Without the cache the caller gets the file's own bytes, not converted to BMP, in a buffer that
// Free releases. On failure the image is empty and the outputs are null and 0.
TextureFileImage LoadTextureFileImage(const char* path, bool use_cache, const void** data, uint32_t* size) {
    if (use_cache) return TextureFileCache::Lookup(path, data, size);
    TextureFileImage image;
    *data = nullptr;
    *size = 0;
    if (!path) return image;
    uint32_t file_size = 0;
    if (void* file = read_file(path, &file_size)) {
        image.local = file;
        image.size = file_size;
        image.data = file;
        *data = file;
        *size = file_size;
    }
    return image;
}
