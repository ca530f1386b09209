// The imaging component: decoders over the layer's image reader and the BMP
// encoder.
#include "platform/wic.h"

#include "platform/com/com_object.h"
#include "platform/image/image_codec.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using platform::com::any_of;
using platform::com::object;
namespace img = platform::image;

// Everything a stream holds, from its start.
bool read_all(IStream* stream, std::vector<uint8_t>* out) {
    // Rejects streams past 0x7FFFFFFF bytes, so the size fits the 32-bit ULONG that Read takes.
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    if (stream->Seek(zero, STREAM_SEEK_END, &end) != S_OK || end.QuadPart > 0x7FFFFFFF) return false;
    // Seeking to the end moved the stream position, so it has to go back to the start before Read.
    if (stream->Seek(zero, STREAM_SEEK_SET, nullptr) != S_OK) return false;
    out->resize(size_t(end.QuadPart));
    ULONG read = 0;
    // An empty stream succeeds with an empty vector and skips Read. Otherwise a short read counts
    // as failure, even when Read itself reports success.
    return out->empty() || (SUCCEEDED(stream->Read(out->data(), ULONG(out->size()), &read)) && read == out->size());
}

// One decoded picture seen through the frame interface. It shares ownership of the pixels with the
// decoder, so a frame stays usable after its decoder is released.
class frame_decode final : public object<IWICBitmapFrameDecode> {
public:
    explicit frame_decode(std::shared_ptr<const img::bgra_t> image) : image_(std::move(image)) {}

    HRESULT GetSize(UINT* width, UINT* height) override {
        if (!width || !height) return E_INVALIDARG;
        *width = image_->width;
        *height = image_->height;
        return S_OK;
    }
    HRESULT GetPixelFormat(WICPixelFormatGUID* format) override {
        if (!format) return E_INVALIDARG;
        *format = image_->alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
        return S_OK;
    }
    // Reports a fixed 96 dpi; the decoded image is not consulted.
    HRESULT GetResolution(double* dpi_x, double* dpi_y) override {
        if (!dpi_x || !dpi_y) return E_INVALIDARG;
        *dpi_x = *dpi_y = 96.0;
        return S_OK;
    }
    // Copies a rectangle of the decoded image into the caller's buffer, row by row. A null rect
    // means the whole image; an empty rectangle or one that leaves the image is refused before
    // anything is written.
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) override {
        const WICRect r = rect ? *rect : WICRect{0, 0, INT(image_->width), INT(image_->height)};
        // The sums are done in 64 bits after the sign checks, so a large X plus Width cannot wrap
        // round and pass as inside.
        if (!buffer || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
            uint64_t(r.X) + uint64_t(r.Width) > image_->width || uint64_t(r.Y) + uint64_t(r.Height) > image_->height)
            return E_INVALIDARG;
        const size_t step = image_->alpha ? 4 : 3;
        const size_t row = size_t(r.Width) * step;
        // The last row needs its pixels but not the padding up to the stride. For 3 BGRA pixels by
        // 2 rows with stride 16, row is 12 and 16 * 1 + 12 = 28 bytes are enough.
        if (stride < row || uint64_t(stride) * (uint64_t(r.Height) - 1) + row > buffer_size) return E_INVALIDARG;
        for (INT y = 0; y < r.Height; ++y) {
            // Source rows are packed without padding, so the offset counts whole pixels. In a
            // 10-pixel-wide BGR image, X = 2 and Y = 1 start at (1 * 10 + 2) * 3 = 36.
            const uint8_t* src = image_->pixels.data() + (size_t(r.Y + y) * image_->width + size_t(r.X)) * step;
            std::memcpy(buffer + size_t(y) * stride, src, row);
        }
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override {
        return any_of(iid, {IID_IWICBitmapSource, IID_IWICBitmapFrameDecode});
    }

private:
    std::shared_ptr<const img::bgra_t> image_;
};

// Holds an image that the factory has already decoded in full, so no method here touches the
// stream.
class decoder final : public object<IWICBitmapDecoder> {
public:
    explicit decoder(std::shared_ptr<const img::bgra_t> image) : image_(std::move(image)) {}

    HRESULT GetFrameCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        if (!frame) return E_INVALIDARG;
        *frame = nullptr;
        // GetFrameCount reports one frame, so 0 is the one valid index. Each successful call makes
        // a new frame object over the same pixels.
        if (index != 0) return E_INVALIDARG;
        *frame = new frame_decode(image_);
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWICBitmapDecoder; }

private:
    std::shared_ptr<const img::bgra_t> image_;
};

// A bag that overrides no property methods. CreateNewFrame hands it out for callers that ask for
// options, and the frame's Initialize ignores whatever bag it gets.
class property_bag final : public object<IPropertyBag2> {
protected:
    bool answers(REFIID iid) const override { return iid == IID_IPropertyBag2; }
};

// What the encoder writes when it commits.
struct encoded_t {
    // Shared by bmp_encoder and its frame_encode: the frame fills the image and sets committed,
    // and the encoder reads both in its own Commit.
    img::bgra_t image;
    bool committed = false;
};

// Collects one picture in steps: Initialize, SetSize, optionally SetPixelFormat, WriteSource,
// Commit. Calls out of that order get WINCODEC_ERR_WRONGSTATE, and Commit closes the frame to
// further changes.
class frame_encode final : public object<IWICBitmapFrameEncode> {
public:
    explicit frame_encode(std::shared_ptr<encoded_t> target) : target_(std::move(target)) {}

    HRESULT Initialize(IPropertyBag2* /*options*/) override {
        if (initialized_) return WINCODEC_ERR_WRONGSTATE;
        initialized_ = true;
        return S_OK;
    }
    HRESULT SetSize(UINT width, UINT height) override {
        if (!open()) return WINCODEC_ERR_WRONGSTATE;
        if (width == 0 || height == 0 || width > 65535 || height > 65535) return E_INVALIDARG;
        // WriteSource takes a width of 0 to mean that no size has been set, which is why zero
        // sizes are refused above.
        target_->image.width = width;
        target_->image.height = height;
        return S_OK;
    }
    HRESULT SetResolution(double /*dpi_x*/, double /*dpi_y*/) override {
        return open() ? S_OK : WINCODEC_ERR_WRONGSTATE;
    }
    HRESULT SetPixelFormat(WICPixelFormatGUID* format) override {
        if (!format) return E_INVALIDARG;
        if (!open()) return WINCODEC_ERR_WRONGSTATE;
        format_set_ = true;
        // Format negotiation: BGRA is kept, and any other request becomes 24-bit BGR. The choice
        // is written back through the pointer, so the caller must look at it afterwards.
        target_->image.alpha = *format == GUID_WICPixelFormat32bppBGRA;
        *format = target_->image.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
        return S_OK;
    }
    HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override {
        if (!source) return E_INVALIDARG;
        auto& image = target_->image;
        if (!open() || image.width == 0) return WINCODEC_ERR_WRONGSTATE;
        UINT w = 0, h = 0;
        WICPixelFormatGUID format{};
        if (source->GetSize(&w, &h) != S_OK || source->GetPixelFormat(&format) != S_OK) return E_INVALIDARG;
        const WICRect r = rect ? *rect : WICRect{0, 0, INT(w), INT(h)};
        // There is no scaling: the rectangle, or the whole source when rect is null, must match
        // the size given to SetSize.
        if (UINT(r.Width) != image.width || UINT(r.Height) != image.height) return E_INVALIDARG;
        const bool source_alpha = format == GUID_WICPixelFormat32bppBGRA;
        // Without a SetPixelFormat call the frame follows the source, so a BGRA source keeps its
        // alpha.
        if (!format_set_) image.alpha = source_alpha;
        const UINT step = source_alpha ? 4 : 3;
        std::vector<uint8_t> pixels(size_t{image.width} * image.height * step);
        const HRESULT hr = source->CopyPixels(&r, image.width * step, UINT(pixels.size()), pixels.data());
        // The pixels go to a temporary buffer first, so a source that fails leaves the frame's own
        // pixels as they were.
        if (hr != S_OK) return hr;
        const size_t out_step = image.alpha ? 4 : 3;
        image.pixels.resize(size_t{image.width} * image.height * out_step);
        for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
            // Blue, green and red are copied as they are. Going from 3 to 4 bytes adds an opaque
            // 0xFF alpha; going from 4 to 3 drops the alpha byte.
            std::memcpy(image.pixels.data() + i * out_step, pixels.data() + i * step, 3);
            if (image.alpha) image.pixels[i * out_step + 3] = source_alpha ? pixels[i * step + 3] : 0xFF;
        }
        written_ = true;
        return S_OK;
    }
    HRESULT Commit() override {
        if (!open() || !written_) return WINCODEC_ERR_WRONGSTATE;
        target_->committed = true;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWICBitmapFrameEncode; }

private:
    // True between Initialize and Commit, the span in which the frame may be changed.
    bool open() const { return initialized_ && !target_->committed; }
    std::shared_ptr<encoded_t> target_;
    bool initialized_ = false, format_set_ = false, written_ = false;
};

// Writes a single-frame BMP. Nothing reaches the stream until Commit, which needs the frame to
// have been committed first.
class bmp_encoder final : public object<IWICBitmapEncoder> {
public:
    ~bmp_encoder() override {
        if (stream_) stream_->Release();
    }
    HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption /*cache*/) override {
        if (!stream) return E_INVALIDARG;
        if (stream_) return WINCODEC_ERR_WRONGSTATE;
        stream_ = stream;
        // This reference keeps the stream alive until the destructor releases it.
        stream_->AddRef();
        return S_OK;
    }
    HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) override {
        if (!frame) return E_INVALIDARG;
        *frame = nullptr;
        if (options) *options = nullptr;
        // Needs Initialize first and allows one frame per encoder, because frame_ is never reset.
        if (!stream_ || frame_) return WINCODEC_ERR_WRONGSTATE;
        frame_ = std::make_shared<encoded_t>();
        *frame = new frame_encode(frame_);
        if (options) *options = new property_bag();
        return S_OK;
    }
    HRESULT Commit() override {
        // Checks that a frame exists, that it has been committed and that the file has not been
        // written already.
        if (!frame_ || !frame_->committed || done_) return WINCODEC_ERR_WRONGSTATE;
        const std::vector<uint8_t> file = img::encode_bmp(frame_->image);
        ULONG written = 0;
        const HRESULT hr = stream_->Write(file.data(), ULONG(file.size()), &written);
        if (FAILED(hr)) return hr;
        // Set after the write, so a Commit whose write failed is not refused as already done.
        done_ = true;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWICBitmapEncoder; }

private:
    IStream* stream_ = nullptr;
    std::shared_ptr<encoded_t> frame_;
    bool done_ = false;
};

// Entry point for both directions: it decodes a whole stream up front, or hands out the BMP
// encoder.
class factory final : public object<IWICImagingFactory> {
public:
    HRESULT CreateDecoderFromStream(IStream* stream, const GUID* /*vendor*/, WICDecodeOptions /*options*/,
                                    IWICBitmapDecoder** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!stream) return E_INVALIDARG;
        std::vector<uint8_t> bytes;
        // A stream that cannot be read gives E_FAIL, while bytes that no decoder accepts give
        // WINCODEC_ERR_COMPONENTNOTFOUND, so callers can tell the two apart.
        if (!read_all(stream, &bytes)) return E_FAIL;
        auto image = std::make_shared<img::bgra_t>();
        if (!img::decode_bgra(bytes.data(), bytes.size(), image.get())) return WINCODEC_ERR_COMPONENTNOTFOUND;
        *out = new decoder(std::move(image));
        return S_OK;
    }
    HRESULT CreateEncoder(REFGUID container, const GUID* /*vendor*/, IWICBitmapEncoder** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (container != GUID_ContainerFormatBmp) return WINCODEC_ERR_COMPONENTNOTFOUND;
        *out = new bmp_encoder();
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IWICImagingFactory; }
};

}  // namespace

namespace platform::wic {
// The factory class is local to this file, so callers get a plain IUnknown and ask it for
// IID_IWICImagingFactory, the id that answers() accepts.
IUnknown* make_factory() { return new factory(); }
}  // namespace platform::wic
