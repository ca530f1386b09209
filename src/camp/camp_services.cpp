#include "camp/camp_services.h"

#include "camp/items/belongings_menu.h"
#include "camp/valets/buildup_menu.h"
#include "camp/menus/config_menu.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike.h"
#include "camp/menus/lower_menu.h"
#include "camp/items/organise.h"
#include "camp/valets/record_menu.h"
#include "camp/items/refine_menu.h"
#include "camp/skills/shortcut_register.h"
#include "camp/skills/shortcuts_menu.h"
#include "camp/items/shop_menus.h"
#include "camp/skills/skill_menus.h"
#include "camp/skills/skill_target_menus.h"
#include "camp/items/storage_menus.h"
#include "camp/items/target_menus.h"
#include "camp/valets/youkon_menu.h"
#include "camp/valets/youriki_menu.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "engine/hook_slot.h"
#include "script/host/LuaScript.h"
#include "script/host/script_process.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"

#include <utility>

namespace dunvel::camp {

namespace {

constexpr int32_t level_action_kind = 14, thrown_type = 6;
constexpr int32_t appraisal_item = 0x6200008, transfer_item = 0x620001F;

// The summon list of the current player's summon skill; null when the
// player's skill table has none.
std::unique_ptr<itemlike_plugin_t> summon_plugin(system_t& system) {
    if (!system.io_ref) return nullptr;
    for (const data::skill_list_item_t& entry : system.io_ref->player_skill_entries())
        if (entry.entry.skill_id() == skill_menu_t::summon_skill)
            return std::make_unique<summon2_menu_t::plugin_t>(&system, skill_menu_t::summon_skill);
    return nullptr;
}

class own_services_t final : public services_i {
public:
    std::shared_ptr<void> notice_msgbox(const string_t& text, std::function<void()> closed) override {
        return open_notice_box(text, std::move(closed));
    }
    std::shared_ptr<void> query_msgbox(const string_t& question, const string_t& yes_text,
                                       std::function<void(bool)> answer) override {
        return open_query_box(question, yes_text, std::move(answer));
    }
    void organise(data::item_list_t& container, int32_t player) override {
        organise_context_t context{player, {}};
        // The player's base parameters (the organising order's
        // `player_parameters`) come from the running camp's interface.
        if (const std::shared_ptr<system_t> camp = running_camp().lock(); camp && camp->io_ref)
            context.base = camp->io_ref->player_base_parameters();
        camp::organise(container, context);
    }
    // The item's own skill (the skill record of the item's id) raises a
    // level when its action is of kind 14: its first parameter is the
    // amount, its second the category it raises.
    bool level_action(const data::item_t& item, int32_t& category, int32_t& amount) override {
        const info::skillinf_t skill = info::find_skillinf(item.id);
        if (!skill || skill.action_kind() != level_action_kind) return false;
        category = skill.params()[1];
        amount = skill.params()[0];
        return true;
    }
    // The preview of the item's own skill on the running camp's floor, for
    // the row under a list's cursor: the cells its skill reaches. Aiming
    // (the arc of a throw or of a line) belongs to acting on the floor, not
    // to a list the cursor runs down, where the arc would stand over the
    // rows: a thrown item (type 6) previews nothing here. One handle keeps
    // every part.
    std::shared_ptr<void> skill_preview(const data::item_t& item) override {
        const std::shared_ptr<system_t> camp = running_camp().lock();
        if (!camp || !camp->io_ref || item.is_equipment() || !info::find_skillinf(item.id)) return {};
        if (item.info && item.info.type() == thrown_type) return {};
        auto parts = std::make_shared<std::vector<std::shared_ptr<void>>>();
        show_reach_preview(camp.get(), camp->io_ref->reach_preview(item.id), *parts);
        if (parts->empty()) return {};
        return parts;
    }
    int32_t pressed_shortcut_key() override { return shortcut_key_index(); }
    bool open_register_menu(menu_node_t& menu, int32_t slot, std::pair<int32_t, int32_t> key) override {
        return open_register_shortcut_menu(menu, slot, key) != nullptr;
    }
    std::unique_ptr<itemlike_plugin_t> make_command_plugin(int32_t id, system_t& system) override {
        switch (id) {
        case 33:
        case 34: return std::make_unique<belongings_menu_t::plugin_t>(&system, id);
        case 36: return std::make_unique<skill_menu_t::plugin_t>(&system);
        case 37: return std::make_unique<devil_menu_t::plugin_t>(&system);
        case 42: return std::make_unique<refine_menu_t::plugin_t>(&system);
        case 43:
        case 51: return std::make_unique<sell_menu_t::plugin_t>(&system, id == 43 ? 0 : 2);
        case 44: return std::make_unique<buy_menu_t::plugin_t>(&system);
        case 45: return entrust_menu_t::make(&system);
        case 46: return withdraw_menu_t::make(&system);
        case 47: return delivery_menu_t::make(&system);
        case 48: return std::make_unique<shortcuts_menu_t::plugin_t>(&system, 0);
        case 52: return std::make_unique<buildup_menu_t::plugin_t>(&system);
        case 54: return std::make_unique<youkon_menu_t::plugin_t>(&system);
        case 58: return std::make_unique<repos_menu_t::plugin_t>(&system);
        case 59: return std::make_unique<youriki_menu_t::plugin_t>(&system);
        // The special items' lists: the applied item is looked for in the
        // belongings when a row is chosen.
        case 90: return std::make_unique<appraise_menu_t::plugin_t>(&system, appraisal_item, 0, nullptr);
        case 91: return summon_plugin(system);
        case 92: return std::make_unique<transfer_menu_t::plugin_t>(&system, transfer_item, 0, nullptr);
        default: return nullptr;
        }
    }
    std::shared_ptr<menu_node_t> make_config_menu(system_t& system, const node_t::lineage_t& lineage) override {
        return camp::make_config_menu(system, lineage);
    }
    std::shared_ptr<menu_node_t> make_record_menu(system_t& system, const node_t::lineage_t& lineage) override {
        return camp::make_record_menu(system, lineage);
    }
    // The pending lists are what lies at the player's feet: the lower menu.
    std::shared_ptr<menu_node_t> make_pending_menu(const node_t::lineage_t& lineage,
                                                   const std::shared_ptr<void>& pending) override {
        return make_lower_menu(lineage, pending);
    }
    int32_t save_script_data(const char* title, const char* label, bool write, bool overwrite,
                             int32_t interrupt) override {
        return SaveScriptData(title, label, write, overwrite, interrupt);
    }
    bool open_save_menu() override { return system_menu::open_save_menu(true, false); }
    bool open_load_menu() override { return system_menu::open_load_menu(true); }
    // The game keeps no flag of unsaved dungeon progress (nothing would
    // read it), so there is nothing to clear.
    void clear_unsaved_progress() override {}
    bool call_return_title() override {
        ScriptHost* host = GetScriptHost();
        if (!host) return false;
        if (host->CallScriptFunction("battle", "return_title")) return true;
        if (host->load_order.empty()) return false;
        const std::string last = host->load_order.back();
        return host->CallScriptFunction(last, "return_title");
    }
};

dunvel::hook_slot<services_i*> g_services{"camp/camp_services.services"};

dunvel::hook_slot<msgbox_openers_t>& openers() {
    static dunvel::hook_slot<msgbox_openers_t> slot{"camp/camp_services.msgbox_openers", {},
                                                    [](const msgbox_openers_t& o) { return o.notice || o.query; }};
    return slot;
}

// The handle of an open box: a weak reference, so that holding the handle
// never keeps a closed box alive.
std::shared_ptr<void> handle_of(std::weak_ptr<void> box) {
    if (box.expired()) return nullptr;
    return std::make_shared<std::weak_ptr<void>>(std::move(box));
}

}  // namespace

std::shared_ptr<menu_node_t> make_lower_menu(const node_t::lineage_t& lineage, const std::shared_ptr<void>& pending) {
    const auto* lists = static_cast<const pending_lists_t*>(pending.get());
    const std::shared_ptr<node_t> parent = lineage.empty() ? nullptr : lineage.back().lock();
    if (!lists || !parent || !parent->system_alive()) return nullptr;
    feet_record_t feet;
    if (lists->items) feet.items = *lists->items;
    if (lists->objects) feet.objects = *lists->objects;
    return pre_shared::make_self<lower_menu_t>(*parent->system, lineage, feet);
}

services_i* set_services(services_i* s) { return g_services.set(s); }

services_i& services() {
    static own_services_t own;
    return g_services.get() ? *g_services.get() : own;
}

msgbox_openers_t set_msgbox_openers(msgbox_openers_t next) { return openers().set(std::move(next)); }

std::shared_ptr<void> open_notice_box(const string_t& text, std::function<void()> closed) {
    const std::shared_ptr<system_t> camp = running_camp().lock();
    if (!camp || !openers().get().notice) return nullptr;
    return handle_of(openers().get().notice(*camp, text, std::move(closed)));
}

std::shared_ptr<void> open_query_box(const string_t& question, const string_t& yes_text,
                                     std::function<void(bool)> answer) {
    const std::shared_ptr<system_t> camp = running_camp().lock();
    if (!camp || !openers().get().query) return nullptr;
    return handle_of(openers().get().query(*camp, question, yes_text, std::move(answer)));
}

std::vector<std::weak_ptr<bool>>& level_preview_requests() {
    static std::vector<std::weak_ptr<bool>> requests;
    return requests;
}

bool script_running() { return TopScriptProcess() != nullptr; }

bool script_unlocked() {
    const CScriptProcess* script = TopScriptProcess();
    return script && script->scene_lock == 0;
}

}  // namespace dunvel::camp
