/*
 * Reads and checks the headers and directory of an archive, and builds archives from files in
 * memory. For reading, locate turns the two parsed headers into positions, inflate_directory
 * unpacks the directory, and walk_directory checks each entry against the size of the data area
 * while reporting to a visitor. For writing, build_archive splits the paths into a tree,
 * write_level flattens it into a directory buffer and a data buffer, and assemble_archive puts the
 * headers in front. The parse and write functions of a record must keep the same field order.
 */
#include "engine/pak_format.h"

#include "engine/czip.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>

namespace dunvel::pak {

namespace {

FILETIME read_time(byte_reader& in) {
    FILETIME t;
    t.dwLowDateTime = in.u32();
    t.dwHighDateTime = in.u32();
    return t;
}

void write_time(byte_writer& out, const FILETIME& t) {
    out.u32(t.dwLowDateTime);
    out.u32(t.dwHighDateTime);
}

// Joins the halves into one number, so that two times can be compared with a plain greater-than.
uint64_t time_value(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The fewest bytes an entry takes: its record and an empty name.
constexpr size_t smallest_entry = entry_size + 1;

}  // namespace

file_header file_header::parse(byte_reader& in) {
    file_header h;
    auto magic = in.bytes(4);
    // A short read makes all four bytes zero, so magic_ok() fails without a separate error result.
    for (size_t i = 0; i < 4; ++i) h.magic[i] = magic.size() == 4 ? static_cast<char>(magic[i]) : 0;
    if (magic.size() != 4) h.magic[0] = 0;
    h.header_size = in.u16();
    h.unused1 = in.u16();
    h.name_encoding = in.u16();
    h.version = in.u16();
    h.unused2 = in.u32();
    return h;
}

void file_header::write(byte_writer& out) const {
    out.bytes(magic, 4);
    out.u16(header_size);
    out.u16(unused1);
    out.u16(name_encoding);
    out.u16(version);
    out.u32(unused2);
}

directory_header directory_header::parse(byte_reader& in) {
    directory_header h;
    h.directory_offset = in.u32();
    h.unused1 = in.u32();
    h.root_count = in.u32();
    h.directory_size = in.u32();
    h.stored_size = in.u32();
    h.unused2 = in.u32();
    return h;
}

void directory_header::write(byte_writer& out) const {
    out.u32(directory_offset);
    out.u32(unused1);
    out.u32(root_count);
    out.u32(directory_size);
    out.u32(stored_size);
    out.u32(unused2);
}

// Reads 24 bytes of sizes, 4 of attributes and 24 of times, which is entry_size. Running out of
// input is not reported here; the caller has to ask the reader's ok().
entry entry::parse(byte_reader& in) {
    entry e;
    e.offset = in.u64();
    e.size = in.u64();
    e.stored = in.u64();
    e.attributes = in.u32();
    e.created = read_time(in);
    e.accessed = read_time(in);
    e.written = read_time(in);
    return e;
}

void entry::write(byte_writer& out) const {
    out.u64(offset);
    out.u64(size);
    out.u64(stored);
    out.u32(attributes);
    write_time(out, created);
    write_time(out, accessed);
    write_time(out, written);
}

bool locate(const file_header& file, const directory_header& directory, uint64_t archiveSize, layout& out) {
    // The sums are made in 64 bits, because 32-bit header fields could wrap and appear to fit.
    // With header size 16, offset 24 and 100 stored bytes in an archive of 1000, the directory
    // starts at 40, the data at 140, and 860 bytes of data remain.
    uint64_t headerEnd = uint64_t{file.header_size} + directory_header_size;
    out.directory_start = uint64_t{file.header_size} + directory.directory_offset;
    out.data_start = out.directory_start + directory.stored_size;
    if (headerEnd > archiveSize || out.data_start > archiveSize) return false;
    out.data_size = archiveSize - out.data_start;
    // Deflate makes at most 258 bytes of two bits: 1032 bytes out per byte in, plus a block's worth.
    return directory.directory_size <= uint64_t{directory.stored_size} * 1032 + 1024;
}

bool inflate_directory(std::span<const uint8_t> stored, uint32_t size, std::vector<uint8_t>& out) {
    // One byte more than the stream may fill: zlib wants an output address even for an empty directory.
    out.assign(size + size_t{1}, 0);
    _CZip zip(0);
    if (zip.init_inflate() != 0) return false;
    zip.set_input(stored.data(), stored.size());
    // Only size bytes are offered, without the spare one. A longer stream then cannot reach its
    // end, and a shorter one ends with a smaller total, so both fail.
    zip.set_output(out.data(), size);
    bool complete = zip.flush(Z_FINISH, nullptr) == Z_STREAM_END && zip.total_produced() == size;
    out.resize(size);
    return complete;
}

// Uses a stack of counts instead of recursion, so deep nesting costs heap and not call stack. The
// counts decide where the walk ends. Names passed to the visitor point into directory and live
// only as long as that buffer.
bool walk_directory(std::span<const uint8_t> directory, uint32_t rootCount, uint64_t dataSize,
                    directory_visitor* visitor) {
    byte_reader in(directory);
    // Entries still to read at each open level, the root first.
    std::vector<uint32_t> left;
    // Dividing avoids a product that could overflow: 530 bytes can hold at most 10 entries of 53
    // bytes.
    if (rootCount > directory.size() / smallest_entry) return false;
    left.push_back(rootCount);
    while (!left.empty()) {
        if (left.back() == 0) {
            left.pop_back();
            // The root level has no entry of its own, so emptying it ends the walk without an
            // end_directory call.
            if (!left.empty() && visitor) visitor->end_directory();
            continue;
        }
        // Counted off before the entry is handled, because a directory pushes a new level on top
        // of this one.
        --left.back();
        entry e = entry::parse(in);
        if (!in.ok()) return false;
        auto rest = in.data().subspan(in.position());
        auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
        // Without a terminator inside the buffer, the name would run past its end.
        if (zero == rest.end()) return false;
        std::string_view name(reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(zero - rest.begin()));
        in.skip(name.size() + 1);
        if (e.is_directory()) {
            // Every entry takes at least smallest_entry bytes: a larger count cannot be true.
            if (e.child_count() > in.remaining() / smallest_entry) return false;
            if (visitor) visitor->directory(e, name);
            left.push_back(e.child_count());
        } else {
            // The first test keeps the subtraction from wrapping, and subtracting avoids an
            // overflow of offset plus size. With 100 data bytes, offset 90 and 20 stored bytes, 20
            // exceeds the 10 left and the entry is refused.
            if (e.offset > dataSize || e.stored_size() > dataSize - e.offset) return false;
            if (visitor) visitor->file(e, name);
        }
    }
    return true;
}

// ---- writing ----

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> data, int level) {
    _CZip zip(0);
    // With a null stream deflateBound gives a conservative bound for any settings, so one Z_FINISH
    // call has room for everything.
    std::vector<uint8_t> out(deflateBound(nullptr, static_cast<uLong>(data.size())) + 64);
    if (zip.init_deflate(level) != Z_OK) return {};
    zip.set_input(data.data(), data.size());
    zip.set_output(out.data(), out.size());
    if (zip.flush(Z_FINISH, nullptr) != Z_STREAM_END) return {};
    out.resize(zip.total_produced());
    return out;
}

void write_entry(byte_writer& out, const entry& e, std::string_view encodedName) {
    e.write(out);
    out.text(encodedName);
    out.u8(0);
}

std::vector<uint8_t> assemble_archive(uint16_t nameEncoding, uint32_t rootCount, std::span<const uint8_t> directory,
                                      std::span<const uint8_t> data, int level) {
    // Deflated first because the directory header records the stored size. The default offsets of
    // both headers place the directory at byte 40, right behind them.
    std::vector<uint8_t> stored = deflate_raw(directory, level);
    file_header fh;
    fh.name_encoding = nameEncoding;
    directory_header dh;
    dh.root_count = rootCount;
    dh.directory_size = static_cast<uint32_t>(directory.size());
    dh.stored_size = static_cast<uint32_t>(stored.size());
    std::vector<uint8_t> out;
    out.reserve(file_header_size + directory_header_size + stored.size() + data.size());
    byte_writer w(out);
    fh.write(w);
    dh.write(w);
    w.bytes(stored);
    w.bytes(data);
    return out;
}

namespace {

// A node with a null file is a folder. The pointer refers to the caller's source_file, which must
// outlive the tree. The upper-case key merges "Data/a" and "data/b" into one folder, which keeps
// the spelling seen first.
struct tree_node {
    std::u16string name;
    const source_file* file = nullptr;
    std::map<std::u16string, std::unique_ptr<tree_node>> children;  // by upper-case name
    FILETIME created{}, accessed{}, written{};
};

void later(FILETIME& into, const FILETIME& t) {
    if (time_value(t) > time_value(into)) into = t;
}

// The name in the archive's encoding; false when it does not come back unchanged.
bool encode_name(const std::u16string& name, uint16_t nameEncoding, std::string& out) {
    UINT cp = nameEncoding ? CP_UTF8 : 932;
    int n = WideCharToMultiByte(cp, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    // An empty name also ends here, as its conversion yields no bytes.
    if (n <= 0) return false;
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, name.data(), static_cast<int>(name.size()), out.data(), n, nullptr, nullptr);
    // The directory ends names with a zero byte, so one inside a name would cut it short.
    if (out.find('\0') != std::string::npos) return false;
    // Neither encoding yields more UTF-16 units than bytes, so n units are enough. Converting back
    // exposes characters that the first conversion replaced with a substitute.
    std::u16string back(static_cast<size_t>(n) + 1, u'\0');
    int m = MultiByteToWideChar(cp, 0, out.data(), n, back.data(), static_cast<int>(back.size()));
    back.resize(m > 0 ? static_cast<size_t>(m) : 0);
    return back == name;
}

struct writer_state {
    uint16_t encoding;
    int level;
    std::vector<uint8_t> directory;
    std::vector<uint8_t> data;
    std::string reason;
};

// Messages are in UTF-8 whatever the archive's encoding, so a name that the archive cannot hold
// can still be reported.
std::string printable(const std::u16string& path) {
    const int length = static_cast<int>(path.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, path.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, path.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

// Times of directories: the latest of their contents.
void settle_times(tree_node& node) {
    for (auto& [key, child] : node.children) {
        // Subfolders are settled before they are merged, so a late time deep in the tree reaches
        // every folder above it. Folders start at zero, which any later time replaces.
        if (!child->file) settle_times(*child);
        later(node.created, child->created);
        later(node.accessed, child->accessed);
        later(node.written, child->written);
    }
}

bool write_level(writer_state& st, const tree_node& node) {
    // Each level of the recursion appends to the same vector, which puts a folder's entries
    // directly behind its own.
    byte_writer dir(st.directory);
    for (const auto& [key, child] : node.children) {
        std::string name;
        if (!encode_name(child->name, st.encoding, name)) {
            st.reason = "name not representable in the archive's encoding: " + printable(child->name);
            return false;
        }
        entry e;
        e.created = child->created;
        e.accessed = child->accessed;
        e.written = child->written;
        if (child->file) {
            std::vector<uint8_t> packed = deflate_raw(child->file->data, st.level);
            // Readers use only the low 32 bits of the stored size, so a larger value would be cut.
            if (packed.size() > 0xFFFFFFFFu) {
                st.reason = "stored file larger than 4 GiB: " + printable(child->name);
                return false;
            }
            // Taken before the packed bytes are appended: if the first file packs to 30 bytes, it
            // gets offset 0 and the next file offset 30.
            e.offset = st.data.size();
            e.size = child->file->data.size();
            e.stored = packed.size();
            e.attributes = 0x20;  // archive bit, as files on disk have it
            write_entry(dir, e, name);
            st.data.insert(st.data.end(), packed.begin(), packed.end());
        } else {
            // This must equal the number of entries the recursive call writes, because a reader
            // finds the end of the folder by counting.
            e.size = child->children.size();
            e.attributes = directory_attribute;
            write_entry(dir, e, name);
            if (!write_level(st, *child)) return false;
        }
    }
    return true;
}

}  // namespace

// On failure reason is set and out is left as it was.
bool build_archive(const std::vector<source_file>& files, uint16_t nameEncoding, int level, std::vector<uint8_t>& out,
                   std::string& reason) {
    tree_node root;
    for (const auto& f : files) {
        tree_node* at = &root;
        size_t pos = 0;
        const std::u16string& p = f.path;
        if (p.empty()) {
            reason = "empty path";
            return false;
        }
        for (;;) {
            size_t end = p.find_first_of(u"\\/", pos);
            bool last = end == std::u16string::npos;
            std::u16string name = p.substr(pos, last ? std::u16string::npos : end - pos);
            std::u16string key = name;
            platform::to_upper(key);
            // A leading, doubled or trailing separator leads here: "a/" gives "a" and then an
            // empty component.
            if (name.empty()) {
                reason = "empty path component: " + printable(p);
                return false;
            }
            auto& slot = at->children[key];
            if (last) {
                // Any existing node is a clash, whether file or folder: "a/b" followed by "a"
                // fails here, while "a" followed by "a/b" fails in the folder branch below.
                if (slot) {
                    reason = "duplicate path (names differ only in case, or a folder of that name): " + printable(p);
                    return false;
                }
                slot = std::make_unique<tree_node>();
                slot->name = name;
                slot->file = &f;
                slot->created = f.created;
                slot->accessed = f.accessed;
                slot->written = f.written;
                break;
            }
            if (!slot) {
                slot = std::make_unique<tree_node>();
                slot->name = name;
            } else if (slot->file) {
                reason = "a file is also used as a folder: " + printable(p);
                return false;
            }
            at = slot.get();
            pos = end + 1;
        }
    }
    // Must come before write_level, which copies the folder times into the entries.
    settle_times(root);
    writer_state st{nameEncoding, level, {}, {}, {}};
    if (!write_level(st, root)) {
        reason = st.reason;
        return false;
    }
    // The root has no entry, so the directory header carries its count instead.
    out = assemble_archive(nameEncoding, static_cast<uint32_t>(root.children.size()), st.directory, st.data, level);
    return true;
}

}  // namespace dunvel::pak
