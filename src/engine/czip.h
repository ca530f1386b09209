// `_CZip`: one zlib stream (raw deflate, no zlib or gzip wrapper) with an
// optional output window, shared by the archive reader and the compressed
// blobs.
//
// Two ways to use it:
//   - window: construct with an output size (-1 gives 32768), feed() input,
//     call flush() and take output()/output_used() after each call, then
//     rewind_output() before the next;
//   - direct: construct with 0 (no window), set_input() and set_output() on
//     the caller's memory and flush(Z_FINISH) once.
// flush() returns the zlib status (Z_OK 0, Z_STREAM_END 1, errors negative).
//
// Where the inflated size is known beforehand, inflate_whole() inflates a
// whole stream in one call, several times faster than the stream. It accepts
// every stream the stream accepts, with the same bytes out; it also takes a
// few encodings that no deflater makes and that the stream refuses (in a
// fixed-code block the length codes 286 and 287 and the distance codes 30
// and 31, a lone one-bit code read for either bit, a run of code lengths
// that overruns the list), and then makes exactly the requested size all the
// same. Callers that must say why a stream failed run the stream after it
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class _CZip {
public:
    explicit _CZip(int outputSize = -1);
    ~_CZip();
    _CZip(const _CZip&) = delete;
    _CZip& operator=(const _CZip&) = delete;

    // Ends the stream, drops pending input and points the output at the window.
    void reset();
    // reset, then a raw inflate stream (window bits -15).
    int init_inflate();
    // reset, then a raw deflate stream: `level`, method 8, window bits -15,
    // memory level 8, default strategy.
    int init_deflate(int level);

    // Keeps a copy of `data` until the stream has consumed it.
    int feed(const void* data, size_t size);
    // Points the stream at caller memory, without copies.
    void set_input(const void* data, size_t size);
    void set_output(void* data, size_t size);

    // One deflate or inflate call with the zlib flush mode; `produced` (may be
    // null) receives the output bytes it made.
    int flush(int mode, size_t* produced);

    [[nodiscard]] const uint8_t* output() const { return window_.data(); }
    size_t output_used() const;
    void rewind_output();
    size_t input_left() const;
    size_t output_left() const;
    // Output bytes made since the last reset.
    size_t total_produced() const { return produced_; }
    int last_flush() const { return lastFlush_; }
    [[nodiscard]] const char* message() const;

    [[nodiscard]] static const char* status_name(int status);

    // Inflates the raw deflate stream at `in` (at most `inSize` bytes) into
    // `out`. True only when the stream ends having made exactly `outSize`
    // bytes; `consumed` (may be null) then receives the stored bytes the
    // stream took, which may be fewer than `inSize`. Safe on any thread.
    static bool inflate_whole(const void* in, size_t inSize, void* out, size_t outSize, size_t* consumed);

private:
    enum class mode_t { none, deflate, inflate };
    struct stream_t;

    void end_stream();
    void drop_consumed_input();

    mode_t mode_ = mode_t::none;
    bool open_ = false;
    int lastFlush_ = 0;
    std::unique_ptr<stream_t> stream_;
    std::vector<uint8_t> input_;  // fed input not yet consumed
    bool inputIsCopy_ = false;
    std::vector<uint8_t> window_;
    size_t produced_ = 0;
    const char* message_ = nullptr;
};
