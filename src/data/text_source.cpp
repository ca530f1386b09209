#include "data/text_source.h"

#include <atomic>

namespace dunvel::data {

namespace {

class no_texts_t final : public text_source_i {
public:
    const string_t& text(int32_t, int32_t) override { return none_; }
    const string_t& text_or(int32_t, int32_t, int32_t) override { return none_; }

private:
    const string_t none_{};
};

std::atomic<text_source_i*> g_source{nullptr};

}  // namespace

text_source_i* set_text_source(text_source_i* source) { return g_source.exchange(source); }

text_source_i& text_source() {
    static no_texts_t none;
    text_source_i* s = g_source.load();
    return s ? *s : none;
}

}  // namespace dunvel::data
