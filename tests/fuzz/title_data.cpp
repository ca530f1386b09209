// Any bytes as the title's item, track, entry-name and page files: the
// readers stay inside them, count only whole records, and no text field
// yields more than its field holds; an item written back reads the same.
#include "system/title_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::vector<title_item_record_t> items = ParseTitleItems(bytes);
    if (items.size() != size / kTitleItemRecordSize) std::abort();
    for (const title_item_record_t& r : items) {
        for (const std::string& image : r.images)
            if (image.size() > 32) std::abort();
        if (r.script.size() > 32 || r.label.size() > 32) std::abort();
        std::vector<uint8_t> again;
        r.write(again);
        if (again.size() != kTitleItemRecordSize) std::abort();
        const title_item_record_t back = title_item_record_t::parse(std::span<const uint8_t>(again).first<kTitleItemRecordSize>());
        if (back.id != r.id || back.page_filter != r.page_filter || back.click_id != r.click_id) std::abort();
    }
    if (ParseTitleTracks(bytes).size() != size / kTitleTrackRecordSize) std::abort();
    const std::vector<std::string> names = ParseTitleTextRecords(bytes);
    if (names.size() != size / kTitleTextRecordSize) std::abort();
    for (const std::string& n : names)
        if (n.size() > kTitleTextRecordSize) std::abort();
    if (ParseTitlePages(bytes).size() != size / 4) std::abort();
    return 0;
}
