// A recording stand-in for the camp's services (camp/camp_services.h): the
// message boxes keep their callbacks for the test to answer (and may open
// the registered boxes as well), organising
// reverses the container (so that an organised list is easy to tell), the
// shortcut key and the registration answer what the test sets, the command
// lists are made by a test function, and the save layer's calls are noted
// with a result the test sets. A balloon viewer that counts its handles is
// here too.
#pragma once

#include "camp/camp_services.h"
#include "camp/menus/itemlike.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::camp::testing {

// A test makes one of these before it opens a camp, sets the answers in the public fields, runs
// the camp code, then reads the logs and calls the kept callbacks itself. Logs and counters grow
// for the object's whole life, so a test that checks an exact size has to allow for earlier calls.
class fake_camp_services final : public services_i {
public:
    struct save_call_t {
        std::string title;  // "(null)" for none
        bool write, overwrite;
        int32_t interrupt;
    };
    struct box_t {
        std::string text;
        std::function<void()> closed;
        std::function<void(bool)> answer;
    };

    // Construction puts this object in force and keeps the services that were there, and
    // destruction puts those back. Two of them may therefore nest, but they must be destroyed in
    // the reverse order of construction, or the outer services would be replaced by a pointer to a
    // dead object.
    fake_camp_services() : previous_(set_services(this)) {}
    ~fake_camp_services() { set_services(previous_); }
    // A copy would hold the same previous_ without having been installed, and its destructor would
    // take the original out of force too early.
    fake_camp_services(const fake_camp_services&) = delete;
    fake_camp_services& operator=(const fake_camp_services&) = delete;

    std::shared_ptr<void> notice_msgbox(const string_t& text, std::function<void()> closed) override {
        // The callback is copied into the log before it is moved on below, so the test can still
        // call it when a registered box has been opened with it.
        notices.push_back({text.str(), closed, {}});
        if (real_boxes) return open_notice_box(text, std::move(closed));
        // Callers get a handle whose int means nothing; what counts is whether it is null. With
        // boxes_open false the box counts as not opened, though it has been logged.
        return boxes_open ? std::make_shared<int>(1) : nullptr;
    }
    std::shared_ptr<void> query_msgbox(const string_t& question, const string_t& yes,
                                       std::function<void(bool)> answer) override {
        // Question and yes label share one string, as "Suspend?|Yes, suspend". The closed callback
        // of a query stays empty, and calling an empty std::function throws.
        queries.push_back({question.str() + "|" + yes.str(), {}, answer});
        if (real_boxes) return open_query_box(question, yes, std::move(answer));
        return boxes_open ? std::make_shared<int>(1) : nullptr;
    }
    void organise(data::item_list_t& container, int32_t player) override {
        ++organised;
        organised_for = player;
        // Reversal works in place, so a second organise brings the first order back; a list of
        // fewer than two records looks untouched, and there the counter is the evidence.
        std::reverse(container.records.begin(), container.records.end());
    }
    bool level_action(const data::item_t& item, int32_t& category, int32_t& amount) override {
        // On a mismatch category and amount keep whatever the caller had in them, so they may be
        // read only after a true result.
        if (item.id != level_item) return false;
        category = level_category;
        amount = level_amount;
        return true;
    }
    std::shared_ptr<void> skill_preview(const data::item_t&) override { return {}; }
    int32_t pressed_shortcut_key() override { return shortcut_key; }
    bool open_register_menu(menu_node_t&, int32_t slot, std::pair<int32_t, int32_t> key) override {
        // Of the key pair just the first number is kept, and the request is logged even when
        // register_opens is false.
        registrations.push_back({slot, key.first});
        return register_opens;
    }
    std::unique_ptr<itemlike_plugin_t> make_command_plugin(int32_t id, system_t& system) override {
        // The id is logged before the maker is looked at, so a test can see which plugins were
        // asked for without supplying a maker, in which case the answer is null.
        plugins_asked.push_back(id);
        return plugin_maker ? plugin_maker(id, system) : nullptr;
    }
    std::shared_ptr<menu_node_t> make_config_menu(system_t& system, const node_t::lineage_t& lineage) override {
        // The number passed on, 67 here and 73 for the record menu, lets one menu_maker serve both
        // requests and tell them apart.
        return menu_maker ? menu_maker(67, system, lineage) : nullptr;
    }
    std::shared_ptr<menu_node_t> make_record_menu(system_t& system, const node_t::lineage_t& lineage) override {
        return menu_maker ? menu_maker(73, system, lineage) : nullptr;
    }
    std::shared_ptr<menu_node_t> make_pending_menu(const node_t::lineage_t&, const std::shared_ptr<void>&) override {
        return {};
    }
    int32_t save_script_data(const char* title, const char*, bool write, bool overwrite, int32_t interrupt) override {
        // Building a std::string from a null pointer is undefined, hence the "(null)" text. The
        // second string argument is not recorded.
        saves.push_back({title ? title : "(null)", write, overwrite, interrupt});
        return save_result;
    }
    bool open_save_menu() override {
        ++save_menus;
        return menus_open;
    }
    bool open_load_menu() override {
        ++load_menus;
        return menus_open;
    }
    void clear_unsaved_progress() override { ++unsaved_cleared; }
    bool call_return_title() override {
        ++return_title_calls;
        return return_title_works;
    }

    bool boxes_open = true;
    // The boxes open as the stand-in opens them (through the registered openers).
    bool real_boxes = false;
    std::vector<box_t> notices, queries;
    int organised = 0;
    // Stays -1 until organise is called, which tells "not called" from a call for player 0.
    int32_t organised_for = -1;
    int32_t level_item = 0, level_category = 0, level_amount = 0;
    int32_t shortcut_key = -1;
    bool register_opens = true;
    std::vector<std::pair<int32_t, int32_t>> registrations;
    std::vector<int32_t> plugins_asked;
    std::function<std::unique_ptr<itemlike_plugin_t>(int32_t, system_t&)> plugin_maker;
    std::function<std::shared_ptr<menu_node_t>(int32_t, system_t&, const node_t::lineage_t&)> menu_maker;
    std::vector<save_call_t> saves;
    int32_t save_result = 0;
    int save_menus = 0, load_menus = 0;
    bool menus_open = true;
    int unsaved_cleared = 0;
    int return_title_calls = 0;
    bool return_title_works = true;

private:
    services_i* previous_;
};

// Counts the handles it gave that are still held.
class counting_balloon_t final : public balloon_view_t {
public:
    std::shared_ptr<void> show_token() override { return token("show"); }
    std::shared_ptr<void> blur_token(int32_t level) override { return token("blur " + std::to_string(level)); }
    std::shared_ptr<void> help(int32_t id) override { return token("help " + std::to_string(id)); }
    std::shared_ptr<void> item_status(const data::item_t& item, int32_t compare, int32_t,
                                      std::optional<int32_t> = std::nullopt) override {
        return token("status " + std::to_string(item.id) + " " + std::to_string(compare));
    }

    std::shared_ptr<void> token(std::string what) {
        // The string is the handle itself: the caller owns it, and live keeps a weak reference, so
        // dropping the last copy of the handle is what takes the text out of held().
        auto t = std::make_shared<std::string>(what);
        given.push_back(what);
        live.push_back(t);
        return t;
    }
    // Texts of the handles still alive, in the order they were given. After show and "help 5",
    // releasing the show handle leaves {"help 5"}, while given still lists both.
    [[nodiscard]] std::vector<std::string> held() const {
        std::vector<std::string> out;
        for (const auto& w : live)
            if (auto t = w.lock()) out.push_back(*t);
        return out;
    }

    std::vector<std::string> given;
    std::vector<std::weak_ptr<std::string>> live;
};

}  // namespace dunvel::camp::testing
