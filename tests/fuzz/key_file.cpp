// Any bytes as the key file: loaded (the defaults when they are no key file),
// saved, and loaded again, which must give the same bindings and overlaps.
#include "battle/main/keycfg.h"
#include "engine/path.h"
#include "fuzz_folder.h"
#include "platform/win32/win32_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace {

using dunvel::data::KEYCFG;

// Entries are compared position by position, so a changed order counts as a difference. Overlaps
// are compared by number only, not by which bindings they name.
bool same(const KEYCFG& a, const KEYCFG& b) {
    const auto ea = a.entries(), eb = b.entries();
    if (ea.size() != eb.size()) return false;
    for (size_t i = 0; i < ea.size(); ++i)
        if (ea[i].id != eb[i].id || ea[i].second != eb[i].second || ea[i].word != eb[i].word) return false;
    // The pointers from binding() are used unchecked, so each id listed here must have a binding
    // in both slots.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 100, 109}) {
        for (bool second : {false, true}) {
            const KEYCFG::overlapable_t* x = a.binding(id, second);
            const KEYCFG::overlapable_t* y = b.binding(id, second);
            if (x->key_overlaps.size() != y->key_overlaps.size() || x->pad_overlaps.size() != y->pad_overlaps.size())
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    // The path is worked out and its directory created once; later runs write to the same path.
    static const std::filesystem::path file = [] {
        std::filesystem::path p = platform::native_path(MakePathW(1, KEYCFG::kSaveNumber));
        std::filesystem::create_directories(p.parent_path());
        return p;
    }();
    fuzzsupport::fuzz_folder::write(file, data, size);

    KEYCFG first;
    // The result is ignored because arbitrary bytes may be refused. The second load has no such
    // excuse: it reads what save() has just written.
    first.load();
    if (!first.save()) __builtin_trap();
    KEYCFG second;
    if (!second.load()) __builtin_trap();
    if (!same(first, second)) __builtin_trap();
    return 0;
}
