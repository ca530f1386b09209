// A battle text table from arbitrary bytes, as hostile content hands it over,
// and every message composed from it: each template of the log group (two
// variants) is begun and filled with every kind of tag, from the names of the
// table's name group. A message is at most its template plus one insertion
// per tag of the template, however many tags the names hold, and it goes to
// the code page as the battle log takes it.
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "fuzz_folder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel;

// The longest text a fill of these names may insert: a name in its colour
// code and "[]", or a number.
size_t longest_insertion(const std::vector<int32_t>& ids) {
    size_t longest = 11;
    for (int32_t id : ids) longest = std::max(longest, to_wide(btText::text(1, id)).size() + 10);
    return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    folder.write_data("btText", data, size);
    btText::reset();
    btText::load();

    std::vector<int32_t> names, templates;
    const auto& table = btText::table();
    if (auto g = table.find(1); g != table.end())
        for (const auto& [id, text] : g->second.texts)
            if (names.size() < 6) names.push_back(id);
    if (auto g = table.find(2); g != table.end())
        for (const auto& [id, text] : g->second.texts)
            if (templates.size() < 6) templates.push_back(id);
    if (names.empty()) names.push_back(0);
    const size_t insertion = longest_insertion(names);

    for (int32_t id : templates) {
        for (int32_t variant : {0, 1}) {
            btText::message_t m;
            btText::begin_message(m, id, variant);
            const size_t start = m.text.size();
            for (size_t k = 0; k < names.size(); ++k) {
                const int32_t name = names[k];
                const std::u16string wide = to_wide(btText::text(1, name));
                btText::fill_kind_text(m, name);
                btText::fill_id_name(m, static_cast<uint32_t>(name));
                btText::fill_text_plain(m, name);
                btText::fill_num(m, name);
                btText::fill_col(m, wide.c_str());
                btText::fill_tag(m, static_cast<int32_t>(k % btText::kTagKinds), wide.c_str(), btText::kColourItem);
                btText::fill_tag(m, btText::kTagStr, wide.c_str(), nullptr);
            }
            // Every tag is at least five units long.
            if (m.text.size() > start + start / 5 * insertion) __builtin_trap();
            (void)btText::narrow_text(m);
        }
    }
    return 0;
}
