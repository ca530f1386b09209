/*
 * Wraps one zlib stream, where the open flag and the mode decide which zlib calls may run. An init
 * call resets everything and opens the stream, input then comes in as a private copy or a borrowed
 * pointer, and each flush runs one step and updates the counters. Because both init calls reset
 * first, input and output must be set after them. The one-call inflate goes through libdeflate and
 * touches no stream state.
 */
#include "engine/czip.h"

#include <libdeflate.h>
#include <zlib.h>


struct _CZip::stream_t {
    z_stream z{};
};

_CZip::_CZip(int outputSize) : stream_(std::make_unique<stream_t>()) {
    // With size 0 the window stays empty and no output room exists until set_output is called.
    window_.resize(outputSize < 0 ? 32768 : static_cast<size_t>(outputSize));
    reset();
    // reset leaves the mode at deflate; none records that no init has run yet.
    mode_ = mode_t::none;
}

_CZip::~_CZip() { end_stream(); }

// open_ is set only after a successful init, so zlib's End call runs once for each opened stream
// and a repeated call here does nothing.
void _CZip::end_stream() {
    if (open_) {
        if (mode_ == mode_t::deflate) deflateEnd(&stream_->z);
        else if (mode_ == mode_t::inflate) inflateEnd(&stream_->z);
    }
    open_ = false;
}

void _CZip::reset() {
    end_stream();
    mode_ = mode_t::deflate;
    lastFlush_ = 0;
    // Must follow end_stream, which still needs the old state pointer. The zeroed allocator fields
    // make zlib use its default allocator.
    stream_->z = z_stream{};
    input_.clear();
    inputIsCopy_ = false;
    stream_->z.next_out = window_.data();
    stream_->z.avail_out = static_cast<uInt>(window_.size());
    produced_ = 0;
    message_ = nullptr;
}

int _CZip::init_inflate() {
    reset();
    mode_ = mode_t::inflate;
    // A negative value selects raw data without a header or checksum; 15 bits give a window of
    // 2^15 = 32768 bytes.
    int status = inflateInit2(&stream_->z, -15);
    open_ = status == Z_OK;
    return status;
}

int _CZip::init_deflate(int level) {
    reset();
    mode_ = mode_t::deflate;
    int status = deflateInit2(&stream_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    open_ = status == Z_OK;
    return status;
}

int _CZip::feed(const void* data, size_t size) {
    if (!open_) {
        message_ = "Call deflate/inflate first.";
        return -1;
    }
    if (!inputIsCopy_) {
        // Input the caller pointed at stays the caller's until consumed; keep what is left of it.
        input_.assign(stream_->z.next_in, stream_->z.next_in + stream_->z.avail_in);
        inputIsCopy_ = true;
    }
    auto* p = static_cast<const uint8_t*>(data);
    input_.insert(input_.end(), p, p + size);
    // The insert may have moved the buffer, so next_in is set again. Consumed bytes were already
    // erased, so the buffer starts at the next unread byte.
    stream_->z.next_in = input_.data();
    stream_->z.avail_in = static_cast<uInt>(input_.size());
    return Z_OK;
}

// Drops whatever was fed but not yet consumed. The memory must stay valid until the stream has
// read it; the cast only satisfies zlib's pointer type.
void _CZip::set_input(const void* data, size_t size) {
    input_.clear();
    inputIsCopy_ = false;
    stream_->z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream_->z.avail_in = static_cast<uInt>(size);
}

void _CZip::set_output(void* data, size_t size) {
    stream_->z.next_out = static_cast<Bytef*>(data);
    stream_->z.avail_out = static_cast<uInt>(size);
}

// With 100 bytes held and avail_in at 30, 70 were consumed and are erased, leaving 30. Borrowed
// input needs nothing, since zlib moves next_in itself.
void _CZip::drop_consumed_input() {
    if (!inputIsCopy_) return;
    size_t consumed = input_.size() - stream_->z.avail_in;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed));
    stream_->z.next_in = input_.data();
}

int _CZip::flush(int mode, size_t* produced) {
    if (produced) *produced = 0;
    if (!open_) {
        message_ = "Call deflate/inflate first.";
        return -1;
    }
    uInt before = stream_->z.avail_out;
    int status = mode_ == mode_t::inflate ? inflate(&stream_->z, mode) : deflate(&stream_->z, mode);
    // zlib lowers avail_out by what it writes: 32768 before and 32000 after means 768 bytes made.
    size_t made = before - stream_->z.avail_out;
    produced_ += made;
    if (produced) *produced = made;
    lastFlush_ = mode;
    drop_consumed_input();
    if (stream_->z.msg) message_ = stream_->z.msg;
    return status;
}

// Meaningful only while the output points into the window, not after set_output.
size_t _CZip::output_used() const {
    return static_cast<size_t>(stream_->z.next_out - window_.data());
}

// The next flush overwrites the window from its start, so its contents must be taken first.
void _CZip::rewind_output() {
    stream_->z.next_out = window_.data();
    stream_->z.avail_out = static_cast<uInt>(window_.size());
}

size_t _CZip::input_left() const { return stream_->z.avail_in; }
size_t _CZip::output_left() const { return stream_->z.avail_out; }
const char* _CZip::message() const { return message_ ? message_ : ""; }

const char* _CZip::status_name(int status) {
    switch (status) {
    case 0: return "Ok";
    case 1: return "Stream end";
    case 2: return "Need dict";
    case -1: return "Errno";
    case -2: return "Stream error";
    case -3: return "Data error";
    case -4: return "Mem error";
    case -5: return "Buf error";
    case -6: return "Version error";
    default: return status < 0 ? "Unknown error" : "Unknown ok";
    }
}

bool _CZip::inflate_whole(const void* in, size_t inSize, void* out, size_t outSize, size_t* consumed) {
    struct release {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    // A decompressor serves one call at a time: one per thread, kept for the next call.
    thread_local std::unique_ptr<libdeflate_decompressor, release> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    size_t taken = 0;
    // Without an output count, a stream that ends short of outSize fails.
    if (libdeflate_deflate_decompress_ex(decompressor.get(), in, inSize, out, outSize, &taken, nullptr) !=
        LIBDEFLATE_SUCCESS)
        return false;
    if (consumed) *consumed = taken;
    return true;
}
