// The money and youkon viewers: the party's currency in the caption strip
// (camp/viewers/captions.h).
//
// Static viewers show one caption for as long as they live. Dynamic viewers
// show a table (the amount, a pending change, the amount after it): a menu
// previews a change and holds the handle; the newest change whose handle
// lives is shown, and dropping a handle brings the previous one back at the
// next advance. The youkon viewer adds a column for the party's youkon while
// a race handle lives.
//
// The kinds: 0 the money (integer variable 3), 1 the count of the currency
// item, 2 the script's kotodama variable.
//
// Main thread only.
#pragma once

#include "camp/viewers/captions.h"
#include "camp/viewers/status_viewer.h"

#include <deque>

namespace dunvel::camp {

class money_viewer_t : public base_status_viewer_t {
public:
    static constexpr int32_t currency_item_id = 0x08000001;

    money_viewer_t(system_t& system, int32_t kind);
    ~money_viewer_t() override;
    // The current amount of the viewer's kind.
    [[nodiscard]] int32_t amount() const;
    // A pending change of `amount` shown while the handle lives. A plain
    // viewer shows nothing and hands back a new integer 0, so that callers
    // always have a handle to hold.
    [[nodiscard]] virtual std::shared_ptr<void> show_change(int32_t amount);

    int32_t kind;
};

// The camp's money viewer when it is one of the viewers above (the camp
// keeps it untyped), else null.
[[nodiscard]] money_viewer_t* money_viewer_of(const system_t& system);

class static_money_viewer_t final : public money_viewer_t {
public:
    explicit static_money_viewer_t(system_t& system);
    std::shared_ptr<void> token;
};

class static_youkon_viewer_t final : public money_viewer_t {
public:
    explicit static_youkon_viewer_t(system_t& system);
    std::shared_ptr<void> token;
};

class dynamic_money_viewer_t : public money_viewer_t, public advancer::node_t {
public:
    struct money_t {
        int32_t serial = 0;
        int32_t delta = 0;
    };

    static constexpr uint32_t gain_colour = 0xFF6AB5FF;
    static constexpr uint32_t loss_colour = 0xFFFF796A;
    static constexpr uint32_t even_colour = 0xFFFFFFFF;
    static constexpr uint32_t result_colour = 0xFFFFC060;

    dynamic_money_viewer_t(system_t& system, int32_t kind);
    ~dynamic_money_viewer_t() override;

    // Registers the advancer part (the factory does it once owned).
    void attach();

    // Writes the amount; the display follows at the next refresh.
    virtual void set_amount(int32_t value);
    [[nodiscard]] virtual std::shared_ptr<money_t> preview_change(int32_t delta);
    std::shared_ptr<void> show_change(int32_t amount) override { return preview_change(amount); }
    virtual void refresh();
    virtual void rebuild_lines();
    void advance(const advance_info& info) override;

    // "[aarrggbb]n" of a change by its sign, and of a result.
    [[nodiscard]] static string_t change_text(int32_t delta);
    [[nodiscard]] static string_t result_text(int32_t value);

    caption_set_t caption_lines;
    std::vector<std::shared_ptr<void>> tokens;
    const money_t* shown = nullptr;
    std::deque<std::weak_ptr<money_t>> changes;

protected:
    void drop_expired_changes_back();
    // The money columns (parts 0 and 1); releases the previous tokens.
    void rebuild_money_lines();
};

class dynamic_youkon_viewer_t final : public dynamic_money_viewer_t {
public:
    using race_t = std::shared_ptr<int32_t>;
    struct modify_t {
        int32_t delta = 0;
        race_t race;
    };
    // The race whose youkon is the party's own.
    static constexpr int32_t party_race = -2;

    explicit dynamic_youkon_viewer_t(system_t& system);
    ~dynamic_youkon_viewer_t() override;

    race_t show_race(race_t race, bool refresh_now);
    std::shared_ptr<modify_t> add_modify(std::shared_ptr<modify_t> modify);
    [[nodiscard]] std::shared_ptr<modify_t> preview_youkon_change(int32_t delta);
    void rebuild_lines() override;
    void advance(const advance_info& info) override;

    std::deque<std::weak_ptr<modify_t>> modifies;
    std::deque<std::weak_ptr<int32_t>> races;
    uint8_t change_shown = 0;
    std::shared_ptr<modify_t> shown_modify;
    uint8_t race_shown = 0;
    race_t shown_race;
};

}  // namespace dunvel::camp
