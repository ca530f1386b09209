// The notice and query boxes in the argument orders the camp's menus and
// facilities call them with. Each form opens the same box as the form in
// msgbox.h and answers the same weak reference; a holder slot, where a form
// takes one, receives that reference too. Forms without a starting row open
// on the no row, so a stray decide never confirms.
//
// Main thread only.
#pragma once

#include "interface/boxes/msgbox.h"

#include <functional>
#include <memory>
#include <utility>

namespace dunvel::Interface {

// The text, the holder slot, then the closing callback (none allowed).
inline std::weak_ptr<notice_msgbox_t> notice_msgbox(core::core_t* core, const string_t& text,
                                                    std::weak_ptr<notice_msgbox_t>& holder,
                                                    std::function<void()> on_close) {
    holder = notice_msgbox(core, text, std::move(on_close), 0.0f);
    return holder;
}

// The holder slot, the text, the closing callback and the horizontal shift.
inline std::weak_ptr<notice_msgbox_t> notice_msgbox(core::core_t* core, std::weak_ptr<notice_msgbox_t>& holder,
                                                    const string_t& text, std::function<void()> on_close,
                                                    float x_shift) {
    holder = notice_msgbox(core, text, std::move(on_close), x_shift);
    return holder;
}

// The question, the yes row's text (empty: the battle text's own) and the
// answer.
inline std::weak_ptr<query_msgbox_t> query_msgbox(core::core_t* core, const string_t& title,
                                                  const string_t& yes_text, std::function<void(bool)> answer) {
    return query_msgbox(core, title, yes_text, std::move(answer), false);
}

// A yes/no question with the battle text's yes and no rows; `answer` runs
// once with the answer.
inline std::weak_ptr<query_msgbox_t> query_msgbox_text(core::core_t* core, const string_t& text,
                                                       std::function<void(bool)> answer) {
    return query_msgbox(core, text, string_t(), std::move(answer), false);
}

// The openers the camp's services take: the box on `core` as an untyped weak
// reference (the camp sees no box types). An empty yes text keeps the battle
// text's yes row, as `query_msgbox_text`.
inline std::weak_ptr<void> open_camp_notice(core::core_t& core, const string_t& text, std::function<void()> closed) {
    return notice_msgbox(&core, text, std::move(closed));
}
inline std::weak_ptr<void> open_camp_query(core::core_t& core, const string_t& question, const string_t& yes_text,
                                           std::function<void(bool)> answer) {
    return query_msgbox(&core, question, yes_text, std::move(answer));
}

}  // namespace dunvel::Interface
