/*
 * Keeps the live processes in one ordered list that they join on construction and leave on
 * destruction, with lookups running from the newest down. It also holds the single slot for the
 * current text-input request, whose address is posted to the main window.
 */
#include "engine/process.h"

#include "engine/core_services.h"

#include <algorithm>

std::vector<CProcess*>& ProcessStack() {
    // Never destroyed: static wrappers that release their process at exit may
    // run after any other static object is gone.
    static auto* stack = new std::vector<CProcess*>;
    return *stack;
}

CProcess::CProcess(std::string_view name) : name(name) { ProcessStack().push_back(this); }

// Searches for the entry instead of popping the last one, since processes may be destroyed in any
// order.
CProcess::~CProcess() {
    auto& stack = ProcessStack();
    const auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) stack.erase(it);
}

int CProcess::Update(double) { return 1; }
int CProcess::Draw() { return 1; }
int CProcess::OnMessage(HWND, UINT, WPARAM, LPARAM) { return 1; }
void CProcess::OnRelease() {}

int32_t CProcess::Release() {
    // Kept in a local because ref_count no longer exists after the delete.
    const int32_t left = --ref_count;
    if (left == 0) delete this;
    return left;
}

CProcess* CProcess::FindProcess(std::string_view name) {
    const auto& stack = ProcessStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->name == name) return *it;
    }
    return nullptr;
}

CProcess* CProcess::GetTopProcess() {
    const auto& stack = ProcessStack();
    return stack.empty() ? nullptr : stack.back();
}

CProcess* CProcess::BringToTop(CProcess* process) {
    if (!process) return nullptr;
    auto& stack = ProcessStack();
    const auto found = std::find(stack.rbegin(), stack.rend(), process);
    if (found == stack.rend()) return nullptr;
    // A reverse iterator's base is one place past its element, hence the step back. With A, B, C,
    // D, raising B rotates the tail to A, C, D, B.
    const auto at = std::prev(found.base());
    std::rotate(at, std::next(at), stack.end());
    return process;
}

bool CProcess::IsTopProcess(std::string_view name) {
    const CProcess* top = GetTopProcess();
    return top && top->name == name;
}

// ---- text-input request ----

std::shared_ptr<INPUTTEXTINFO>& CurrentTextInputRequest() {
    static auto* slot = new std::shared_ptr<INPUTTEXTINFO>;
    return *slot;
}

std::shared_ptr<INPUTTEXTINFO> RequestTextInput(std::string&& prompt, std::string&& text) {
    std::shared_ptr<INPUTTEXTINFO>& slot = CurrentTextInputRequest();
    // Only a request still waiting is marked; one whose dialog is open keeps its state, and its
    // holder can still read the answer.
    if (slot && slot->state == 0) slot->state = 4;
    auto request = std::make_shared<INPUTTEXTINFO>();
    request->prompt = std::move(prompt);
    request->text = std::move(text);
    prompt.clear();
    text.clear();
    slot = request;
    // Passes the slot, not the request, so the receiver sees whichever request is current when it
    // handles the message.
    dunvel::core_services::shell().PostMainWindowMessage(WM_APP_INPUTTEXT, 0, reinterpret_cast<LPARAM>(&slot));
    return request;
}
