/*
 * Loads a numbered list of loosely typed values once and answers number lookups from it. Every
 * getter goes through value_at, which triggers the load and the marker check when no list is
 * installed, then converts the entry to the type asked for. The list pointer is the only shared
 * state: null means not loaded, while an empty list means a load that failed or found nothing.
 */
#include "data/bt_config.h"

#include "engine/log.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_file.h"
#include "klib/kdl_format.h"

#include <memory>
#include <sstream>

namespace dunvel::btConfig {

namespace {

const kdl::load_request_t kRequest{"btConfig", false, false};

// An installed empty list counts as loaded, so a failed read is not tried again on each access,
// only after unload or an explicit load.
std::unique_ptr<std::vector<any::CAny>> g_values;

std::string dumped(const kdl::node_t& node) {
    std::ostringstream out;
    kdl::dump(out, node);
    return out.str();
}

std::string text_of(const any::CAny& value) {
    std::ostringstream out;
    any::to_text(out, value);
    return out.str();
}

// One entry from one list element; elements of other types stay empty.
any::CAny make_value(const kdl::node_t& element, unsigned n) {
    // The position is compared with the buffer end before the tag byte is read, since reading at
    // the end would run past the data.
    const uint8_t type =
        element.is_scalar() && element.position() < element.buffer_end() ? kdl::tag_type(*element.position()) : 0;
    switch (element.is_scalar() ? type : 0) {
    case kdl::kInt: return any::CAny(static_cast<int64_t>(element.as_int().first));
    case kdl::kUInt: return any::CAny(static_cast<uint64_t>(element.as_uint().first));
    case kdl::kReal: {
        const double d = element.as_double().first;
        const float f = static_cast<float>(d);
        // A real is kept as a float only when the round trip is exact: 0.5 becomes a float, while
        // the double 0.1 would lose digits and is boxed as a double.
        if (static_cast<double>(f) == d) return any::CAny(f);
        return any::CAny::boxed(d);
    }
    case kdl::kFalse: return any::CAny(false);
    case kdl::kTrue: return any::CAny(true);
    default:
        DV_LOG_ERROR << "unknown config type. " << n << ":" << dumped(element) << LOG::end_line;
        // An empty value still takes its place in the list, so the entries after it keep their
        // numbers.
        return any::CAny();
    }
}

std::unique_ptr<std::vector<any::CAny>> read_values() {
    const kdl::document_t doc = kdl::load_file(kRequest);
    const kdl::node_t::list_t* elements = doc.root().list();
    if (!elements) throw kdl::exception_t("not array");
    auto values = std::make_unique<std::vector<any::CAny>>();
    values->reserve(elements->size());
    unsigned n = 0;
    for (const kdl::node_t& element : *elements) {
        try {
            values->push_back(make_value(element, n));
        } catch (const std::exception& e) {
            kdl::rethrow_element(n, e);
        }
        ++n;
    }
    return values;
}

bool holds_marker(const any::CAny& value) {
    // Comparing the low 32 bits accepts the marker whether the file stores it as unsigned
    // 4276862703 or as signed -18104593.
    if (value.kind() == any::CAny::kInt64) return static_cast<uint32_t>(value.int64()) == kMarker;
    if (value.kind() == any::CAny::kUInt64) return static_cast<uint32_t>(value.uint64()) == kMarker;
    return false;
}

void check_markers() {
    for (unsigned k = 0; k < 16; ++k) {
        const uint32_t p = kCheckPositions[k];
        // Mismatches are only logged; the list stays in use. The bounds test comes first because a
        // short or empty list has no entry to inspect at p.
        if (p >= g_values->size()) {
            DV_LOG_ERROR << "mismatch config id. #" << p << " checker" << k << LOG::end_line;
        } else if (!holds_marker((*g_values)[p])) {
            DV_LOG_ERROR << "mismatch config id. #" << p << " checker" << k << " is " << text_of((*g_values)[p])
                         << LOG::end_line;
        }
    }
}

}  // namespace

void load() {
    try {
        // The assignment happens only after the whole file has been read. Both handlers install an
        // empty list, so g_values is not null after a failure either, which value_at relies on.
        g_values = read_values();
    } catch (const std::exception& e) {
        kdl::log_deserialize_error(kRequest.name, e);
        g_values = std::make_unique<std::vector<any::CAny>>();
    } catch (...) {
        kdl::log_deserialize_error(kRequest.name, kdl::exception_t("unknown."));
        g_values = std::make_unique<std::vector<any::CAny>>();
    }
}

void ensure_loaded() {
    if (g_values) return;
    load();
    check_markers();
}

const any::CAny* value_at(uint32_t n) {
    ensure_loaded();
    // The pointer leads into the list itself and is invalid after the next load or unload.
    return n < g_values->size() ? &(*g_values)[n] : nullptr;
}

int32_t get_int(uint32_t n, int32_t fallback) {
    const any::CAny* entry = value_at(n);
    if (!entry) return fallback;
    const any::CAny converted = any::convert_to_int64(*entry);
    if (converted.kind() != any::CAny::kInt64) return fallback;
    // Going through uint32_t keeps the low 32 bits instead of clamping: 4294967301 comes back as
    // 5.
    return static_cast<int32_t>(static_cast<uint32_t>(converted.int64()));
}

double get_double(uint32_t n, double fallback) {
    const any::CAny* entry = value_at(n);
    if (!entry) return fallback;
    const any::CAny converted = any::convert_to_double(*entry);
    return converted.holds_double() ? *converted.get<double>() : fallback;
}

void unload() { g_values.reset(); }

}  // namespace dunvel::btConfig
