#include "engine/process_body.h"

#include "engine/path.h"
#include "engine/script_services.h"
#include "platform/win32/win32_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace dunvel::process {

namespace common {

process_t::~process_t() { release_body(); }

void process_t::release_body() {
    if (body) body->Release();
}

process_t::body_t::body_t(process_t& owner, std::shared_ptr<core::core_t> core, int mode)
    : CProcess(owner.name), owner(&owner), core(std::move(core)), mode(mode), core_raw(this->core.get()) {}

process_t::body_t::~body_t() {
    if (owner->body == this) owner->body = nullptr;
    core.reset();
}

int process_t::body_t::Update(double dt) {
    core_raw->advance(this, hold != 0, dt);
    return 1;
}

int process_t::body_t::Draw() {
    if (core_raw->draw(this)) return 1;
    // An immediate owner destroys this body here: nothing of it is touched afterwards.
    process_t* const wrapper = owner;
    return wrapper->on_finished() ? 1 : 0;
}

int process_t::body_t::OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM) {
    return core_raw->message(window, message, wparam, this) ? 1 : 0;
}

}  // namespace common

namespace stepping::detail {

body_t::body_t(common::process_t& owner, std::shared_ptr<core::stepping::core_t> core)
    : common::process_t::body_t(owner, core, 0), stepping_core(core.get()) {
    update_enabled = 0;
    draw_enabled = 0;
}

void body_t::activate() {
    mode = 1;
    hold = 0;
    update_enabled = 1;
}

void body_t::deactivate(bool forced) {
    if (forced) {
        mode = -1;
        hold = 1;
        update_enabled = 1;
    } else {
        mode = 0;
        update_enabled = 0;
    }
}

void rotate(common::process_t& wrapper) {
    auto* body = static_cast<body_t*>(wrapper.body);
    if (!body) return;
    std::vector<CProcess*>& stack = ProcessStack();
    if (!stack.empty() && stack.back() == body && stack.size() >= 2) {
        // Walking down from just below the body towards "Script": the last
        // one collected is the one nearest "Script".
        std::vector<CProcess*> between;
        for (size_t i = stack.size() - 1; i-- > 0;) {
            CProcess* process = stack[i];
            if (!process) continue;
            if (process->name == "Script") break;
            between.push_back(process);
        }
        // Brought up from the one nearest "Script": the body sinks below them
        // and they keep their order.
        for (auto it = between.rbegin(); it != between.rend(); ++it) CProcess::BringToTop(*it);
    }
    if (wrapper.stop_requested) {
        wrapper.stop_requested = 0;
        body->mode = 0;
        body->hold = 0;
        body->update_enabled = 0;
        body->stepping_core->on_stopped();
    }
}

}  // namespace stepping::detail

namespace {

constexpr UINT system_code_page = 932;

// The file name without folders and extension, with ASCII letters folded to
// lower case; double-byte characters are kept whole, so a trail byte that
// looks like a separator, a dot or a letter is never taken for one.
std::string folded_base_name(std::string_view path) {
    size_t name_start = 0;
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (IsDBCSLeadByteEx(system_code_page, c) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/' || c == ':') {
            name_start = i + 1;
            dot = std::string_view::npos;
        } else if (c == '.') {
            dot = i;
        }
        ++i;
    }
    const size_t end = dot == std::string_view::npos ? path.size() : dot;
    std::string name(path.substr(name_start, end - name_start));
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsDBCSLeadByteEx(system_code_page, c) && i + 1 < name.size()) {
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c - 'A' + 'a');
        ++i;
    }
    return name;
}

// Whether the text names a folder before its file name (double-byte
// characters kept whole, as above).
bool has_folder(std::string_view path) {
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (IsDBCSLeadByteEx(system_code_page, c) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/' || c == ':') return true;
        ++i;
    }
    return false;
}

}  // namespace

string_t default_script_name() {
    script::script_host_t* host = script::script_host();
    if (!host) return {};
    const std::vector<string_t> scripts = host->loaded_scripts();
    for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
        const std::string base = folded_base_name(it->view());
        if (base == "test" || base == "battle_test") continue;
        // The host lists the scripts it loaded by the paths it loaded them
        // from; wrapping such a path again would name a file that is not there.
        if (has_folder(it->view())) return *it;
        return string_t(MakePathA(6, it->c_str()));
    }
    return {};
}

}  // namespace dunvel::process
