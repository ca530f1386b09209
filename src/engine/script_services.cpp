/*
 * Forwards script calls to the services object held in one hook slot. The registration is looked
 * up anew at each call, so replacing it takes effect at once, and the host and its Lua state are
 * reached through the same lookup.
 */
#include "engine/script_services.h"

#include "engine/hook_slot.h"

namespace dunvel::script {

namespace {
dunvel::hook_slot<services_t*> registered{"engine/script_services.services"};
}

services_t* set_services(services_t* services) { return registered.set(services); }

services_t* services() { return registered.get(); }

script_host_t* script_host() {
    services_t* s = services();
    return s ? s->host() : nullptr;
}

lua_State* host_state() {
    script_host_t* host = script_host();
    // Services can be registered while no host exists yet, so both links of the chain are checked.
    return host ? host->state() : nullptr;
}

int CallScript(const char* path, const char* label) {
    services_t* s = services();
    // Null strings go on as empty ones. Without services the 0 reads as a finished label, so a
    // caller's request loop continues.
    return s ? s->CallScript(path ? path : "", label ? label : "") : 0;
}

void UpdateSkipState() {
    if (services_t* s = services()) s->UpdateSkipState();
}

void clear_skip_flag() {
    if (services_t* s = services()) s->clear_skip_flag();
}

bool skip_requested() {
    services_t* s = services();
    return s && s->skip_requested();
}

int32_t GetScriptVar(const char* name) {
    services_t* s = services();
    return s && name ? s->GetScriptVar(name) : 0;
}

void SetScriptVar(const char* name, int32_t value) {
    if (services_t* s = services(); s && name) s->SetScriptVar(name, value);
}

bool has_call_frame() {
    services_t* s = services();
    return s && s->has_call_frame();
}

void restart_script() {
    if (services_t* s = services()) s->restart_script();
}

}  // namespace dunvel::script
