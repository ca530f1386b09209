// Class creation and the memory streams of the little COM.
#include "platform/com.h"

#include "platform/com/com_object.h"
#include "platform/wbem.h"
#include "platform/wic.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::wic {
// Hands over one reference, which CoCreateInstance releases once the requested interface has been
// taken.
IUnknown* make_factory();
}

namespace {

using platform::com::object;

// Where a stream keeps its bytes: its own vector or a global block.
class memory_stream final : public object<IStream> {
public:
    explicit memory_stream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // With owns set the block is freed along with the stream; otherwise it stays the caller's and
    // must outlive the stream.
    memory_stream(HGLOBAL block, bool owns) : block_(block), owns_(owns) {}
    ~memory_stream() override {
        if (block_ && owns_) GlobalFree(block_);
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (!buffer) return STG_E_INVALIDFUNCTION;
        const uint64_t size = this->size();
        // The position may lie past the end, so it is compared before subtracting, which would
        // wrap. With 10 bytes, position 8 and a request for 4, two bytes are copied and the answer
        // is S_FALSE.
        const ULONG n = position_ >= size ? 0 : ULONG(std::min<uint64_t>(bytes, size - position_));
        if (n > 0) std::memcpy(buffer, data() + position_, n);
        position_ += n;
        if (read) *read = n;
        return n == bytes ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (!buffer) return STG_E_INVALIDFUNCTION;
        if (written) *written = 0;
        const uint64_t end = position_ + bytes;
        // Growing comes before copying, so a refused write leaves position and contents as they
        // were and reports 0 bytes. A gap between the old end and the position is filled with
        // zeros.
        if (end > size() && !resize(end)) return STG_E_MEDIUMFULL;
        if (bytes > 0) std::memcpy(data() + position_, buffer, bytes);
        position_ = end;
        if (written) *written = bytes;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = int64_t(position_); break;
        case STREAM_SEEK_END: base = int64_t(size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // A target past the end is accepted and grows nothing until a write. From the end of 10
        // bytes, a move of -4 gives 6.
        const int64_t target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = uint64_t(target);
        if (position) position->QuadPart = position_;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override { return resize(size.QuadPart) ? S_OK : STG_E_MEDIUMFULL; }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IStream; }

private:
    uint64_t size() const { return block_ ? GlobalSize(block_) : bytes_.size(); }
    uint8_t* data() {
        if (!block_) return bytes_.data();
        // Blocks stay locked only for the copy; the address is stable until
        // the next resize.
        auto* p = static_cast<uint8_t*>(GlobalLock(block_));
        GlobalUnlock(block_);
        return p;
    }
    bool resize(uint64_t size) {
        // The limit is 2^31 - 1 bytes for both kinds of storage.
        if (size > 0x7FFFFFFF) return false;
        if (!block_) {
            bytes_.resize(size_t(size));
            return true;
        }
        return GlobalReAlloc(block_, SIZE_T(size), GMEM_MOVEABLE | GMEM_ZEROINIT) != nullptr;
    }

    std::vector<uint8_t> bytes_;
    // Null means that the bytes are in bytes_; size, data and resize choose the storage by this
    // handle.
    HGLOBAL block_ = nullptr;
    bool owns_ = false;
    uint64_t position_ = 0;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* made = nullptr;
    if (clsid == CLSID_WICImagingFactory) made = platform::wic::make_factory();
    if (clsid == CLSID_WbemLocator) made = platform::wbem::make_locator();
    if (!made) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = made->QueryInterface(iid, object);
    // Drops the creation reference. The caller's own came from QueryInterface, so if that failed
    // the object is destroyed here.
    made->Release();
    return hr;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!block) {
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block) return E_OUTOFMEMORY;
        // The caller has no handle to this new block, so the stream has to free it whatever was
        // asked for.
        delete_on_release = TRUE;
    } else {
        // GlobalSize answers 0 for an empty block as well as for a bad handle. Clearing the last
        // error first lets the next line tell them apart.
        SetLastError(ERROR_SUCCESS);
        if (GlobalSize(block) == 0 && GetLastError() == ERROR_INVALID_HANDLE) return E_INVALIDARG;
    }
    *stream = new memory_stream(block, delete_on_release != FALSE);
    return S_OK;
}

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
    std::vector<uint8_t> bytes;
    // The bytes are copied, so the caller may free its buffer at once. Null data or a zero size
    // gives an empty stream.
    if (data && size) bytes.assign(data, data + size);
    return new memory_stream(std::move(bytes));
}
