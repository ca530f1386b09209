// The stored layout of ".pak" archives, read and written field by field:
//
//   file header (16 bytes at 0): "PAK\0", header size (u16: where the
//     directory header is), u16 unused, name encoding (u16: 0 = code page 932,
//     else UTF-8), version (u16, must be 0), u32 unused;
//   directory header (24 bytes at the header size): directory offset (u32,
//     from the header size), u32 unused, root entry count, inflated directory
//     size, stored directory size, u32 unused;
//   the directory, a raw deflate stream, at header size + directory offset;
//   the data area right after it: every file a raw deflate stream.
//
// Directory entries (52 bytes, then the zero-terminated name) are listed
// depth first: a directory entry (attribute 0x10, its entry count in the low
// 32 bits of the size field) is followed by its own entries.
//
// Reading promises: nothing here trusts a count, size or offset. A directory
// is accepted only when its stream ends having produced exactly the recorded
// size, every record and name lies inside it, no directory claims more
// entries than the bytes left could hold, and every file's stored bytes lie
// inside the data area.
//
// Writing builds archives from files in memory; the packer tool and the tests
// share it.
#pragma once

#include "engine/byte_io.h"
#include "platform/win32/win32_base.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dunvel::pak {

constexpr size_t file_header_size = 16;
constexpr size_t directory_header_size = 24;
constexpr size_t entry_size = 52;
constexpr DWORD directory_attribute = 0x10;

struct file_header {
    char magic[4] = {'P', 'A', 'K', 0};
    uint16_t header_size = file_header_size;
    uint16_t unused1 = 0;
    uint16_t name_encoding = 0;
    uint16_t version = 0;
    uint32_t unused2 = 0;

    [[nodiscard]] bool magic_ok() const { return magic[0] == 'P' && magic[1] == 'A' && magic[2] == 'K' && magic[3] == 0; }
    static file_header parse(byte_reader& in);
    void write(byte_writer& out) const;
};

struct directory_header {
    uint32_t directory_offset = directory_header_size;
    uint32_t unused1 = 0;
    uint32_t root_count = 0;
    uint32_t directory_size = 0;
    uint32_t stored_size = 0;
    uint32_t unused2 = 0;

    static directory_header parse(byte_reader& in);
    void write(byte_writer& out) const;
};

struct entry {
    uint64_t offset = 0;  // from the start of the data area
    uint64_t size = 0;    // inflated size; a directory's entry count
    uint64_t stored = 0;  // only the low 32 bits count
    DWORD attributes = 0;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};

    [[nodiscard]] bool is_directory() const { return (attributes & directory_attribute) != 0; }
    uint32_t child_count() const { return static_cast<uint32_t>(size); }
    uint32_t stored_size() const { return static_cast<uint32_t>(stored); }

    static entry parse(byte_reader& in);
    void write(byte_writer& out) const;
};

// Where the parts of an archive lie, from its headers and its size. False
// when the directory header or the stored directory does not fit in the
// file, or when the recorded inflated size could not come from the stored
// size (deflate expands at most 1032 times).
struct layout {
    uint64_t directory_start = 0;
    uint64_t data_start = 0;
    uint64_t data_size = 0;
};
[[nodiscard]] bool locate(const file_header& file, const directory_header& directory, uint64_t archiveSize, layout& out);

// Inflates a stored directory. True only when the stream ends having produced
// exactly `size` bytes.
[[nodiscard]] bool inflate_directory(std::span<const uint8_t> stored, uint32_t size, std::vector<uint8_t>& out);

class directory_visitor {
public:
    virtual ~directory_visitor() = default;
    virtual void directory(const entry& e, std::string_view name) = 0;
    virtual void end_directory() = 0;
    virtual void file(const entry& e, std::string_view name) = 0;
};

// Walks `rootCount` entries depth first, checking each as the header comment
// says; `visitor` (may be null: check only) sees them in order. Returns false
// at the first entry that does not fit.
bool walk_directory(std::span<const uint8_t> directory, uint32_t rootCount, uint64_t dataSize,
                    directory_visitor* visitor);

// ---- writing ----

struct source_file {
    std::u16string path;  // relative, '\' or '/' between components
    std::vector<uint8_t> data;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
};

// An archive of `files` with names in code page 932 (encoding 0) or UTF-8
// (any other value). Directories are made from the paths; a directory's times
// are the latest of its contents. Entries are in name order without regard to
// case. False with a reason for a name that the encoding cannot hold, an
// empty or duplicate path (also one differing only in case), or a file that
// is also a folder.
[[nodiscard]] bool build_archive(const std::vector<source_file>& files, uint16_t nameEncoding, int level, std::vector<uint8_t>& out,
                   std::string& reason);

// An archive from a ready directory (as it is to be inflated) and data area;
// tests use it to make damaged archives.
std::vector<uint8_t> assemble_archive(uint16_t nameEncoding, uint32_t rootCount, std::span<const uint8_t> directory,
                                      std::span<const uint8_t> data, int level);
void write_entry(byte_writer& out, const entry& e, std::string_view encodedName);
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> data, int level);

}  // namespace dunvel::pak
