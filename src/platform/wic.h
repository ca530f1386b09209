// The imaging component of the stand-in: decoders for the image files the
// layer reads (PNG, JPEG, BMP, TGA, GIF: see platform/d3dx9/d3dx9_tex.h) and a BMP
// encoder, behind the factory interface callers create with CoCreateInstance.
//
// Promises:
//   - A decoder has one frame. Its pixel format is 32bppBGRA when the file
//     has alpha, 24bppBGR otherwise (grey images too), 96 dpi unless the
//     file says otherwise; CopyPixels gives rows top-down in that format.
//   - The BMP encoder takes 32bppBGRA (written as a 32-bit BMP with an
//     alpha mask, which the layer's loader reads back with its alpha) and
//     24bppBGR; SetPixelFormat answers the nearest of them.
//   - Bytes no decoder reads give WINCODEC_ERR_COMPONENTNOTFOUND; containers
//     other than BMP have no encoder (the same error).
#pragma once

#include "platform/com.h"

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;

struct WICRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

enum WICDecodeOptions : DWORD {
    WICDecodeMetadataCacheOnDemand = 0,
    WICDecodeMetadataCacheOnLoad = 1,
};

enum WICBitmapEncoderCacheOption : DWORD {
    WICBitmapEncoderCacheInMemory = 0,
    WICBitmapEncoderCacheTempFile = 1,
    WICBitmapEncoderNoCache = 2,
};

constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = static_cast<HRESULT>(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = static_cast<HRESULT>(0x88982F0Cu);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = static_cast<HRESULT>(0x88982F80u);

inline constexpr CLSID CLSID_WICImagingFactory = platform::com::layer_guid(0x31C00000, 1);
inline constexpr IID IID_IWICImagingFactory = platform::com::layer_guid(0x31C00000, 2);
inline constexpr IID IID_IWICBitmapSource = platform::com::layer_guid(0x31C00000, 3);
inline constexpr IID IID_IWICBitmapFrameDecode = platform::com::layer_guid(0x31C00000, 4);
inline constexpr IID IID_IWICBitmapDecoder = platform::com::layer_guid(0x31C00000, 5);
inline constexpr IID IID_IWICBitmapEncoder = platform::com::layer_guid(0x31C00000, 6);
inline constexpr IID IID_IWICBitmapFrameEncode = platform::com::layer_guid(0x31C00000, 7);
inline constexpr IID IID_IPropertyBag2 = platform::com::layer_guid(0x31C00000, 8);

inline constexpr GUID GUID_ContainerFormatBmp = platform::com::layer_guid(0x31C10000, 1);
inline constexpr GUID GUID_ContainerFormatPng = platform::com::layer_guid(0x31C10000, 2);
inline constexpr GUID GUID_ContainerFormatJpeg = platform::com::layer_guid(0x31C10000, 3);
inline constexpr GUID GUID_ContainerFormatGif = platform::com::layer_guid(0x31C10000, 4);
inline constexpr GUID GUID_ContainerFormatTga = platform::com::layer_guid(0x31C10000, 5);

inline constexpr WICPixelFormatGUID GUID_WICPixelFormat24bppBGR = platform::com::layer_guid(0x31C20000, 1);
inline constexpr WICPixelFormatGUID GUID_WICPixelFormat32bppBGRA = platform::com::layer_guid(0x31C20000, 2);

// Encoder options; the layer's encoders have none to set.
class IPropertyBag2 : public IUnknown {};

class IWICBitmapSource : public IUnknown {
public:
    virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
    virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
    virtual HRESULT GetResolution(double* dpi_x, double* dpi_y) = 0;
    // Null rect: the whole image. E_INVALIDARG when the rectangle leaves the
    // image, the stride is too small or the buffer too short.
    virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) = 0;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {};

class IWICBitmapDecoder : public IUnknown {
public:
    virtual HRESULT GetFrameCount(UINT* count) = 0;
    // E_INVALIDARG for a frame other than 0.
    virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;
};

// Initialize first; then SetSize, SetPixelFormat and SetResolution in any
// order (the format defaults to the source's); WriteSource; Commit. Calls
// out of that order give WINCODEC_ERR_WRONGSTATE.
class IWICBitmapFrameEncode : public IUnknown {
public:
    virtual HRESULT Initialize(IPropertyBag2* options) = 0;
    virtual HRESULT SetSize(UINT width, UINT height) = 0;
    virtual HRESULT SetResolution(double dpi_x, double dpi_y) = 0;
    // Replaces the format with the one that will be written.
    virtual HRESULT SetPixelFormat(WICPixelFormatGUID* format) = 0;
    // Null rect: the whole source, which must match the frame's size.
    virtual HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) = 0;
    virtual HRESULT Commit() = 0;
};

// The file is written to the stream when the encoder commits.
class IWICBitmapEncoder : public IUnknown {
public:
    virtual HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cache) = 0;
    // One frame; `options` may be null, else it receives a bag to release.
    virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) = 0;
    virtual HRESULT Commit() = 0;
};

class IWICImagingFactory : public IUnknown {
public:
    // The stream is read whole from its start.
    virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                            IWICBitmapDecoder** decoder) = 0;
    virtual HRESULT CreateEncoder(REFGUID container, const GUID* vendor, IWICBitmapEncoder** encoder) = 0;
};
