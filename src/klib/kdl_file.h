// Tagged data files: one tagged-value document per file, loaded whole by its
// data name (path kind 4, "data\<name>.dat", a loose file first, else the
// mounted archives), together with the exception the loaders raise and the
// line a table writes when it catches one.
//
// A loaded document keeps the file's bytes with the tree read from them: the
// tree's scalars point into those bytes, so the two live and die together.
#pragma once

#include "engine/string.h"
#include "klib/kdl_node.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace kdl {

// What a table asks to load. Tables that own a request keep these three
// fields first.
struct load_request_t {
    const char* name = nullptr;  // the data name, without folder and extension
    bool lower_keys = false;     // map keys lower-cased as they are read
    bool throw_on_failure = false;
};

// Throws, for an exception caught while element `index` of a list was being
// converted, a new one whose message is "<index>:<caught message>" (at most
// 4095 characters).
[[noreturn]] void rethrow_element(unsigned index, const std::exception& caught);

// The exception of the loaders: a printf-style message in an engine string.
class exception_t : public std::exception {
public:
    explicit exception_t(const char* format, ...);
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
    const dunvel::string_t& message() const noexcept { return message_; }

private:
    exception_t() = default;
    friend void rethrow_element(unsigned index, const std::exception& caught);
    dunvel::string_t message_;
};

// The error line of a table that caught a loader exception:
// "deserialize. <message> \"<table>\"".
void log_deserialize_error(const char* table, const std::exception& caught);

// A document read from a data file. Move-only; the empty document has an
// empty root and no bytes.
class document_t {
public:
    document_t() noexcept = default;
    document_t(document_t&& other) noexcept = default;
    document_t& operator=(document_t&& other) noexcept = default;
    document_t(const document_t&) = delete;
    document_t& operator=(const document_t&) = delete;
    ~document_t() = default;

    const node_t& root() const noexcept { return root_; }
    [[nodiscard]] bool empty() const noexcept { return root_.empty(); }
    // The file's bytes (without the four zero bytes the loader adds).
    [[nodiscard]] const uint8_t* data() const noexcept { return buffer_.get(); }
    size_t size() const noexcept { return size_; }

private:
    friend document_t load_file(const load_request_t& request);
    struct local_free {
        void operator()(uint8_t* block) const noexcept;
    };
    // Declared before the root: the root's scalars point into it.
    std::unique_ptr<uint8_t, local_free> buffer_;
    size_t size_ = 0;
    node_t root_;
};

// Loads and reads a data file. A missing ("File not found." is logged by the
// file layer), empty or unreadable file throws exception_t with
// "can't load. <name>" or "can't deserialize. <name>" when the request says
// so; otherwise it gives a document with an empty root.
document_t load_file(const load_request_t& request);

}  // namespace kdl
