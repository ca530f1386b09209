// A JSON document from outside: parsed with the Framework reader, every value
// walked through the lookups and conversions the model readers use, and
// deleted; every block handed out must come back.
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_json.h"
#include "morph_counting_allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The parsed tree is walked recursively, and each value is asked for things its type may not offer
// as well as for its real children. The live block count is taken before parsing and compared
// after deletion, so the walk itself must leave nothing behind either.
counting_allocator g_allocator;
size_t g_seen = 0;

void walk(Utils::Value& value, int depth) {
    g_seen += static_cast<size_t>(value.ToInt(1)) + static_cast<size_t>(value.ToBoolean(false));
    value.ToFloat(0.0f);
    // Nesting deeper than 2000 levels counts as a failure, so the parser has to refuse such
    // documents itself.
    if (depth > 2000) std::abort();
    if (value.IsArray()) {
        const int32_t size = value.GetSize();
        for (int32_t i = 0; i < size; ++i) walk(value[i], depth + 1);
        // One past the last element: the lookup must survive it.
        value[size];
    } else if (value.IsMap()) {
        const mphVector<mphString>* keys = value.GetKeys();
        for (int32_t i = 0; i < keys->GetSize(); ++i) walk(value.At((*keys)[i].GetText()), depth + 1);
        // A missing key, then an index on a map, must be survived too.
        value["\x01missing"];
        value.At(0);
    } else {
        value.At("x");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
        MorphFramework::StartUp(&g_allocator, &options);
        MorphFramework::Initialize();
        return true;
    }();
    (void)started;
    if (size > 1u << 20) return 0;
    const long live = g_allocator.live;
    if (MorphJson* json = MorphJson::Create(data, static_cast<uint32_t>(size))) {
        walk(json->GetRoot(), 0);
        if (size < 4096) g_seen += static_cast<size_t>(json->GetRoot().ToText().GetLength());
        MorphJson::Delete(json);
    }
    // Also reached when Create returns null, so a rejected document must give back its blocks as
    // well.
    if (g_allocator.live != live) std::abort();
    return 0;
}
