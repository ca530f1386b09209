// Any bytes as the image table "btImage" and the glyph table "btChCode":
// the first two bytes give the length of the image table's file, the rest
// is the glyph table's. Every record is looked up, every charset's glyph
// array and kerning map is built, and number texts and image boxes are made
// and laid out from them. Nothing may read outside the files, no glyph array
// may grow past its code limit, and a found record must carry its id.
#include "fuzz_folder.h"
#include "klib/fld_table.h"
#include "ui/image_table.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace dunvel;

int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    size_t split = size >= 2 ? size_t(data[0]) | size_t(data[1]) << 8 : 0;
    const uint8_t* rest = size >= 2 ? data + 2 : data;
    const size_t rest_size = size >= 2 ? size - 2 : 0;
    if (split > rest_size) split = rest_size;
    folder.write_data("btImage", rest, split);
    folder.write_data("btChCode", rest + split, rest_size - split);
    widget::reload_image_tables();

    draw::draw_context context;
    context.transform = graphic::default_matrix();

    std::vector<int32_t> ids{0, -1, INT32_MIN, INT32_MAX};
    for (size_t at = 0; at + 4 <= rest_size && ids.size() < 64; at += 64) ids.push_back(read_i32(rest + at));
    for (int32_t id : ids) {
        const imageinf_t record = find_image_record(id);
        if (record && record.id() != id) __builtin_trap();
        if (record && record.name().size() > 32) __builtin_trap();
        widget::image_box_t box(id, {10.0f, 20.0f}, 1.0, 1.5f);
        box.prepare(context);
        widget::image_gauge_t gauge(id, widget::directional_t::up, {0.0f, 0.0f});
        gauge.set_value(0.25);
        gauge.prepare(context);
    }

    std::vector<int32_t> charsets{0, 1, -1};
    for (size_t at = split; at + 4 <= rest_size && charsets.size() < 64; at += 124)
        charsets.push_back(read_i32(rest + at));
    for (int32_t charset : charsets) {
        const widget::glyph_table_t& glyphs = widget::glyph_table_for(charset);
        if (glyphs.size() > size_t(widget::max_glyph_code) + 1) __builtin_trap();
        (void)widget::kerning_table_for(charset);
        widget::image_text_t text(charset, {100.0f, 50.0f});
        for (int32_t number : {0, -1, 25, INT32_MIN}) {
            text.set_number(number).set_prefix_ten();
            for (int32_t h = -1; h <= 1; ++h) {
                text.set_align(h, h);
                text.prepare(context);
            }
        }
    }
    widget::reload_image_tables();
    return 0;
}
