/*
 * Turns one tagged data file into a table of display texts and answers lookups in it. The first
 * lookup finds g_need_load set and runs load, which passes the file's bytes to read_document; that
 * walks the root map and lets read_group fill g_table. Later lookups read g_table directly until
 * reset empties it and sets the flag again. fixed_text sits on top of text and falls back to the
 * caller's wording.
 */
#include "data/bt_text.h"

#include "data/text_source.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_set>

namespace dunvel::btText {

namespace {

constexpr int kDataFileKind = 4;

std::map<int32_t, group_t> g_table;
std::atomic<bool> g_need_load{true};

// A function-local static, so a reference given for a miss stays valid across reset, unlike
// references into g_table.
const string_t& empty_text() {
    static const string_t none;
    return none;
}

// Serialises loads of shared data: the load tests the flag again inside it.
std::recursive_mutex& shared_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Leading digits count and the rest is ignored: "12x" gives 12, and text without digits gives 0.
// Values beyond 32 bits are held at the limit, so "3000000000" gives 2147483647.
int32_t decimal_int(const char* text) {
    return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text, nullptr, 10), INT32_MIN, INT32_MAX));
}

struct local_free_t {
    void operator()(void* block) const noexcept { LocalFree(block); }
};

// Texts equal to one stored earlier in the same load share its body.
class interning_t {
public:
    // insert leaves an equal text already in the set alone and points to it, so the caller gets
    // the earlier one. The set lives for one read_document call and spans its groups.
    string_t keep(string_t s) { return *texts_.insert(std::move(s)).first; }

private:
    std::unordered_set<string_t> texts_;
};

// The text of a list element: nil gives the empty text, containers their dump.
string_t element_text(const kdl::node_t& element) {
    if (element.is_scalar()) {
        // The position is compared with the buffer's end before its tag byte is read. Nil is
        // sorted out here so that text() is not asked for it.
        if (element.position() < element.buffer_end() && kdl::tag_type(*element.position()) == kdl::kNil)
            return string_t();
        return element.text().first;
    }
    if (element.empty()) return string_t();
    std::ostringstream dumped;
    kdl::dump(dumped, element);
    return string_t(dumped.str());
}

// Stricter than element_text: a scalar that is not text is reported and skipped when it stands
// directly under an id, but is taken when it is a list element.
bool is_text_scalar(const kdl::node_t& node) { return node.is_scalar() && node.is_text(); }

void read_group(group_t& group, const kdl::node_t::map_t& entries, interning_t& interned) {
    for (const auto& [key, value] : entries) {
        const int32_t id = decimal_int(key.c_str());
        if (const kdl::node_t::list_t* list = value.list()) {
            // An empty list stores nothing, so the id stays a miss.
            if (list->empty()) continue;
            group.texts[id] = interned.keep(element_text(list->front()));
            if (list->size() >= 2) {
                // The first element is stored again here so that a variant number is the index
                // itself. A list A, B, C gives the primary text A and the variants A, B, C;
                // variant 2 is C. A list of one leaves no variants entry.
                std::vector<string_t>& variants = group.variants[id];
                for (const kdl::node_t& element : *list) variants.push_back(interned.keep(element_text(element)));
            }
        } else if (is_text_scalar(value)) {
            group.texts[id] = interned.keep(value.text().first);
        } else {
            DV_LOG_WARNING << "btText unknown value type. " << key.c_str() << LOG::end_line;
        }
    }
}

void read_document(const uint8_t* begin, const uint8_t* end) {
    const kdl::node_t root = kdl::deserialize(begin, end);
    const kdl::node_t::map_t* groups = root.map();
    if (!groups) {
        DV_LOG_WARNING << "btText unknown root type." << LOG::end_line;
        return;
    }
    interning_t interned;
    for (const auto& [key, value] : *groups) {
        const int32_t number = decimal_int(key.c_str());
        const kdl::node_t::map_t* entries = value.map();
        if (!entries) {
            DV_LOG_WARNING << "btText unknown group type." << LOG::end_line;
            continue;
        }
        // Keys that read as the same number, such as "1" and "01", fill one group. A group of the
        // wrong type was skipped above without stopping the others.
        read_group(g_table[number], *entries, interned);
    }
}

class data_source_t final : public data::text_source_i {
public:
    // The btText:: qualifier is needed: inside the class the plain name would find this member and
    // call itself without end.
    const string_t& text(int32_t group, int32_t id) override { return btText::text(group, id); }
    const string_t& text_or(int32_t group, int32_t id, int32_t variant) override {
        return btText::text_or(group, id, variant);
    }
};

}  // namespace

void load() {
    std::lock_guard<std::recursive_mutex> guard(shared_lock());
    if (!g_need_load.load()) return;
    // Cleared before the read, so the early returns below leave it cleared and a missing file is
    // not opened again on each lookup.
    g_need_load = false;

    const char* path = MakePathA(kDataFileKind, "btText");
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, CP_THREAD_ACP);
    DWORD size = 0;
    // The deleter frees the block on every way out, and not before read_document has finished with
    // the bytes.
    std::unique_ptr<void, local_free_t> file(LoadFile(wide.c_str(), &size, 0));
    if (!file || size == 0) {
        DV_LOG_WARNING << "btText load error." << LOG::end_line;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(file.get());
    read_document(bytes, bytes + size);
}

void reset() {
    g_table.clear();
    g_need_load = true;
}

const string_t& text(int32_t group, int32_t id) {
    if (g_need_load.load()) load();
    // find is used, not operator[], so that a miss adds no empty group to the table.
    auto g = g_table.find(group);
    if (g == g_table.end()) return empty_text();
    auto t = g->second.texts.find(id);
    return t == g->second.texts.end() ? empty_text() : t->second;
}

const string_t& text_or(int32_t group, int32_t id, int32_t variant) {
    // Answered from the primary texts because an id with a single text has no variants entry.
    if (variant == 0) return text(group, id);
    if (g_need_load.load()) load();
    if (variant < 0) return empty_text();
    auto g = g_table.find(group);
    if (g == g_table.end()) return empty_text();
    auto v = g->second.variants.find(id);
    if (v == g->second.variants.end() || static_cast<size_t>(variant) >= v->second.size()) return empty_text();
    return v->second[static_cast<size_t>(variant)];
}

// An empty wording in the content counts as none. A null fallback gives an empty string.
string_t fixed_text(fixed_word word, const char* fixed) {
    const string_t& worded = text(fixed_words_group, static_cast<int32_t>(word));
    return worded.empty() ? string_t(fixed ? fixed : "") : worded;
}

// Copies the wording from left to right and puts the arguments in as it goes: "{0}: {1}" with "3"
// and "Camp" gives "3: Camp". Places have exactly one digit, so "{12}" is copied unchanged.
string_t fixed_text(fixed_word word, const char* fixed, std::initializer_list<std::string_view> args) {
    const std::string text = fixed_text(word, fixed).str();
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        // A double-byte character's second byte may look like a brace.
        const auto byte = uint8_t(text[at]);
        // These are the lead bytes of code page 932. A lead byte that ends the text has no partner
        // and is copied alone below.
        if (((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) && at + 1 < text.size()) {
            out += text.substr(at, 2);
            ++at;
            continue;
        }
        if (text[at] == '{' && at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' && text[at + 2] == '}') {
            const size_t index = size_t(text[at + 1] - '0');
            if (index < args.size()) out += *(args.begin() + index);
            // Moves to the closing brace; the loop's own step then passes it.
            at += 2;
            continue;
        }
        out += text[at];
    }
    return string_t(out);
}

const std::map<int32_t, group_t>& table() { return g_table; }

// The object has static storage, so the pointer given to the data layer stays valid after
// registration.
data::text_source_i& data_source() {
    static data_source_t source;
    return source;
}

void register_with_data() { (void)data::set_text_source(&data_source()); }

}  // namespace dunvel::btText
