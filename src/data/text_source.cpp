#include "data/text_source.h"

#include "data/bt_text.h"
#include "engine/hook_slot.h"

namespace dunvel::data {

namespace {

class no_texts_t final : public text_source_i {
public:
    const string_t& text(int32_t, int32_t) override { return none_; }
    const string_t& text_or(int32_t, int32_t, int32_t) override { return none_; }

private:
    const string_t none_{};
};

// The battle text table unless a test puts its own in.
dunvel::hook_slot<text_source_i*> g_source{"data/text_source.text_source", &btText::data_source()};

}  // namespace

text_source_i* set_text_source(text_source_i* source) { return g_source.set(source); }

text_source_i& text_source() {
    static no_texts_t none;
    text_source_i* s = g_source.get();
    return s ? *s : none;
}

}  // namespace dunvel::data
