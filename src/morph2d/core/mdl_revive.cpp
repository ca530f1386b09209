// Checking and reviving mdl3 images, and the side blocks of revived images.
#include "morph2d/core/core_log.h"
#include "morph2d/core/mdl_check.h"
#include "morph2d/core/model_update.h"
#include "morph2d/core/mph_core.h"
#include "platform/win32.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

namespace morph2d::core {

namespace {

constexpr uint32_t kVersionLimit = 4;

// Side blocks by image address. Reviving an address again replaces its block;
// a failed revive forgets it.
std::unordered_map<const void*, std::unique_ptr<mdl_side>>& revived() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const blocks = new std::unordered_map<const void*, std::unique_ptr<mdl_side>>;
    return *blocks;
}

// Both entry points that write to the image run this first. A size that passes is at least 64, so
// the later reads of the magic, the version byte 4 and the order flag byte 5 stay inside the
// buffer. 1280 passes; 1300 is no multiple of 64 and fails.
bool arguments_valid(const char* operation, const void* address, uint32_t size) {
    if (!address) {
        log_argument(operation, "\"address\" is null.");
        return false;
    }
    if (reinterpret_cast<uintptr_t>(address) % 64 != 0) {
        log_argument(operation, "\"address\" alignment is invalid.");
        return false;
    }
    if (size == 0 || size % 64 != 0) {
        log_argument(operation, "\"size\" is invalid.");
        return false;
    }
    return true;
}

// The banner goes to the parent's console when there is one, and always to
// the debugger output; never through the log function.
void write_banner() {
    char text[64];
    std::snprintf(text, sizeof text, "Morph2D SDK Core Version %d.%d.%d", 4, 2, 4);
    // Attaching fails when the parent has no console or the process already holds one, so
    // FreeConsole only drops the console attached here. The flush must come first, while that
    // console is still there to take the text.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::printf("%s\n", text);
        std::fflush(stdout);
        FreeConsole();
    }
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

// The ids are not copied: item i points at section + 64 * i inside the image, so the image must
// outlive the side block.
void fill_ids(std::vector<const char*>& ids, const uint8_t* section, int32_t count) {
    ids.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = reinterpret_cast<const char*>(section + kIdBytes * i);
}

// The in-place work of reviving a checked image in host order.
std::unique_ptr<mdl_side> revive_checked(uint8_t* image, uint32_t size, const mdl_access& m) {
    // Sections are read below through plain typed pointers that never swap, so the bytes must
    // already be in host order. The block only refers to the image and does not free it.
    auto side = std::make_unique<mdl_side>();
    side->image = image;
    side->size = size;
    side->version = m.version;
    side->counts = m.counts;
    // Entries past the version's last section stay null: version 1 fills 0 to 100 and leaves 101
    // to 136 null.
    for (int k = 0; k <= last_section(m.version); ++k) side->table[static_cast<size_t>(k)] = image + m.offset[static_cast<size_t>(k)];

    const int32_t meshes = m.count(4);
    int32_t* mask_counts = side->section<int32_t>(48);
    int32_t* mask_entries = side->section<int32_t>(80);
    side->masks.resize(static_cast<size_t>(meshes));
    for (int32_t i = 0; i < meshes; ++i) {
        const int32_t count = mask_counts[i];
        if (count == 0) continue;  // a run of no items may name any begin: it gets no pointer
        int32_t* masks = mask_entries + m.i(47, i);
        // Set before the entries are filtered, so a mesh whose entries are all negative has a
        // pointer but a count of 0.
        side->masks[static_cast<size_t>(i)] = masks;
        int32_t kept = 0;
        // Negative entries are squeezed out in place; kept never passes j, so no entry is
        // overwritten before it is read. {3, -1, 5} becomes {3, 5, 5} with a count of 2, and the
        // last slot is left stale.
        for (int32_t j = 0; j < count; ++j)
            if (masks[j] >= 0) masks[kept++] = masks[j];
        mask_counts[i] = kept;
    }

    fill_ids(side->part_ids, side->table[3], m.count(0));
    fill_ids(side->deformer_ids, side->table[11], m.count(1));
    fill_ids(side->drawable_ids, side->table[33], meshes);
    fill_ids(side->parameter_ids, side->table[50], m.count(5));
    fill_ids(side->glue_ids, side->table[90], m.count(20));
    side->uvs.resize(static_cast<size_t>(meshes));
    side->indices.resize(static_cast<size_t>(meshes));
    float* uvs = side->section<float>(78);
    uint16_t* indices = side->section<uint16_t>(79);
    // With this bit clear, each v coordinate is mirrored and each triangle's winding reversed,
    // directly in the image.
    const bool flip = (side->section<uint8_t>(1)[20] & 1) == 0;
    for (int32_t i = 0; i < meshes; ++i) {
        const size_t at = static_cast<size_t>(i);
        const int32_t index_count = m.i(46, i);
        float* mesh_uvs = uvs + m.i(44, i);
        uint16_t* mesh_indices = index_count > 0 ? indices + m.i(45, i) : nullptr;
        side->uvs[at] = mesh_uvs;
        side->indices[at] = mesh_indices;
        if (!flip) continue;
        // Six indices give j = 0 and 3, so {0, 1, 2} becomes {2, 1, 0}. With no indices the bound
        // is -1 and the null pointer is not touched.
        for (int32_t j = 0; j < index_count - 1; j += 3) std::swap(mesh_indices[j], mesh_indices[j + 2]);
        // The uvs are u, v pairs, so only odd slots change: 0.25 becomes 0.75.
        for (int32_t v = 0; v < m.i(43, i); ++v) mesh_uvs[2 * v + 1] = 1.0f - mesh_uvs[2 * v + 1];
    }
    return side;
}

}  // namespace

// The result is valid until the same address is revived again, since that destroys the block.
const mdl_side* find_mdl(const void* mdl) {
    if (!mdl) return nullptr;
    const auto found = revived().find(mdl);
    return found == revived().end() ? nullptr : found->second.get();
}

}  // namespace morph2d::core

using namespace morph2d::core;

uint32_t mphGetMdlVersion(const void* address, uint32_t size) {
    if (!address) {
        log_argument("mphGetMdlVersion", "\"address\" is null.");
        return 0;
    }
    // Five bytes are read; a shorter buffer cannot be a mdl3 image.
    const auto* image = static_cast<const uint8_t*>(address);
    if (size < 5 || !has_magic(image)) {
        log_line("[MPH] [E]mphGetMdlVersion is failed. Corrupted mdl3 file.\n");
        return 0;
    }
    // The raw byte is returned without a range check, so 0 can also come from an image that has
    // the magic.
    return image[4];
}

int32_t mphHasMdlConsistency(void* address, uint32_t size) {
    if (!arguments_valid("mphHasMdlConsistency", address, size)) return 0;
    auto* image = static_cast<uint8_t*>(address);
    if (size < kHeaderEnd) {
        log_line("[MPH] [E]mphHasMdlConsistency: This mdl3 size is invalid.\n");
        return 0;
    }
    if (!has_magic(image)) {
        log_line("[MPH] [E]mphHasMdlConsistency: FileType is invalid.\n");
        return 0;
    }
    const uint32_t version = image[4];
    if (version == 0) {
        log_line("[MPH] [E]mphHasMdlConsistency: This mdl3 ver is invalid [ver:%d].\n", version);
        return 0;
    }
    if (version > kVersionLimit) {
        log_line("[MPH] [E]mphHasMdlConsistency: The Core unsupport later than mdl3 ver:[%d]. This mdl3 ver is [%d].\n",
                 kVersionLimit, version);
        return 0;
    }
    const bool swap = needs_swap(image[5]);
    mdl_access m;
    if (!check_header(image_view{image, size, swap}, version, m)) {
        log_line("[MPH] [E]mphHasMdlConsistency: Header section is invalid.\n");
        return 0;
    }
    // From here on the image stays in host order, whatever the data check says.
    if (swap) {
        // Swapping the offsets first does no harm, because swap_data works from the host-order
        // copies in m.
        swap_header(image);
        swap_data(image, m);
        // The flag must change along with the bytes, or the next call would swap them back.
        image[5] = host_flag();
        // The view reads the same bytes, so leaving swap on would reverse each value a second time
        // in check_data.
        m.view.swap = false;
    }
    if (!check_data(m)) {
        log_line("[MPH] [E]mphHasMdlConsistency: Data section is invalid.\n");
        return 0;
    }
    return 1;
}

mphMdl* mphReviveMdlInPlace(void* address, uint32_t size) {
    if (!arguments_valid("mphReviveMdlInPlace", address, size)) return nullptr;
    auto* image = static_cast<uint8_t*>(address);
    write_banner();
    // Bad arguments return before this point and keep the old block; any later failure leaves the
    // address without one.
    revived().erase(address);
    if (!has_magic(image)) {
        log_line("[MPH] [E]mphReviveMdlInPlace is failed. Corrupted  mdl3 file.\n");
        return nullptr;
    }
    const uint32_t version = image[4];
    // Version 0 passes here, unlike in mphHasMdlConsistency, and the header check reads it as 1.
    if (version > kVersionLimit) {
        log_line("[MPH] [E]mphReviveMdlInPlace is failed. The Core unsupport later than mdl3 ver:[%d]. This mdl3 ver is "
                 "[%d].\n",
                 kVersionLimit, version);
        return nullptr;
    }
    // The whole check runs on the image as it is, before anything is written.
    const bool swap = needs_swap(image[5]);
    mdl_access m;
    // The size test must come first, as check_header expects at least kHeaderEnd bytes.
    if (size < kHeaderEnd || !check_header(image_view{image, size, swap}, version, m)) {
        log_line("[MPH] [E]mphReviveMdlInPlace: Header section is invalid.\n");
        return nullptr;
    }
    if (!check_data(m)) {
        log_line("[MPH] [E]mphReviveMdlInPlace: Data section is invalid.\n");
        return nullptr;
    }
    if (swap) {
        swap_header(image);
        image[5] = host_flag();
        swap_data(image, m);
        m.view.swap = false;
    }
    install_update_routines();
    revived()[address] = revive_checked(image, size, m);
    // The handle is the image address itself, which is the key find_mdl looks up.
    return static_cast<mphMdl*>(address);
}
