/*
 * Checks the global process stack and the single slot for a pending text input request.
 * Constructing a process pushes it and destroying it removes it, so the stack always mirrors the
 * objects alive, and the tests read it back as names from bottom to top. Lifetime is counted by
 * reference: a process starts at one and deletes itself when the count reaches zero. A text input
 * request is stored in a shared slot and announced to the window by a posted message.
 */
#include "engine/process.h"

#include "support/fake_core_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const CProcess* p : ProcessStack()) out.push_back(p->name);
    return out;
}

using list = std::vector<std::string>;

// The stack outlives each test, so a process left behind would shift the order seen by the next
// one. Both ends check for that, and the message names the test that leaked.
class ProcessStackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ProcessStack().empty()); }
    void TearDown() override { EXPECT_TRUE(ProcessStack().empty()) << "a test left processes on the stack"; }
};

TEST_F(ProcessStackTest, EmptyStackFindsNothing) {
    EXPECT_EQ(CProcess::GetTopProcess(), nullptr);
    EXPECT_EQ(CProcess::FindProcess("Script"), nullptr);
    EXPECT_FALSE(CProcess::IsTopProcess("Script"));
    EXPECT_FALSE(CProcess::IsTopProcess(""));
}

// Held by pointer so that the middle process can be destroyed first; its neighbours close up in
// their old order.
TEST_F(ProcessStackTest, ConstructionPushesAndDestructionRemovesKeepingOrder) {
    auto a = std::make_unique<CProcess>("A");
    auto b = std::make_unique<CProcess>("B");
    auto c = std::make_unique<CProcess>("C");
    EXPECT_EQ(names(), (list{"A", "B", "C"}));
    EXPECT_EQ(CProcess::GetTopProcess(), c.get());
    EXPECT_EQ(c->ref_count, 1);
    EXPECT_EQ(c->update_enabled, 1);
    EXPECT_EQ(c->draw_enabled, 1);

    b.reset();
    EXPECT_EQ(names(), (list{"A", "C"}));
    EXPECT_TRUE(CProcess::IsTopProcess("C"));
}

TEST_F(ProcessStackTest, FindTakesTheTopmostAndComparesCase) {
    // Declarators are constructed from left to right, so `upper` is pushed last and is the one
    // found for the shared name.
    CProcess lower("Script"), middle("Camp"), upper("Script");
    EXPECT_EQ(CProcess::FindProcess("Script"), &upper);
    EXPECT_EQ(CProcess::FindProcess("Camp"), &middle);
    EXPECT_EQ(CProcess::FindProcess("script"), nullptr);
    EXPECT_FALSE(CProcess::IsTopProcess("script"));
    EXPECT_TRUE(CProcess::IsTopProcess("Script"));
}

// Moving a process up shifts those above it down by one and keeps their order: `P1, P2, P3`
// becomes `P2, P3, P1`. The top process stays where it is, and null is returned as null without
// touching the stack.
TEST_F(ProcessStackTest, BringToTopRotatesTheUpperPart) {
    CProcess p1("P1"), p2("P2"), p3("P3");

    EXPECT_EQ(CProcess::BringToTop(&p3), &p3);
    EXPECT_EQ(names(), (list{"P1", "P2", "P3"}));

    EXPECT_EQ(CProcess::BringToTop(&p1), &p1);
    EXPECT_EQ(names(), (list{"P2", "P3", "P1"}));

    EXPECT_EQ(CProcess::BringToTop(nullptr), nullptr);
    auto* stray = new CProcess("stray");
    delete stray;  // off the stack again
    EXPECT_EQ(names(), (list{"P2", "P3", "P1"}));
}

// `Release` returns the remaining count and deletes the object at 0, so `p` must not be used after
// the second call. The flag lives outside the object so that it can still be read.
TEST_F(ProcessStackTest, ReleaseDestroysAtZero) {
    struct counted : CProcess {
        explicit counted(bool* gone) : CProcess("counted"), gone(gone) {}
        ~counted() override { *gone = true; }
        bool* gone;
    };
    bool gone = false;
    auto* p = new counted(&gone);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_FALSE(gone);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(ProcessStack().empty());
}

// What the script engine's scene reset does with the stack.
TEST_F(ProcessStackTest, SceneResetReleasesFromTheTop) {
    std::vector<std::string> released;
    struct recording : CProcess {
        recording(const char* name, std::vector<std::string>* log) : CProcess(name), log(log) {}
        void OnRelease() override { log->push_back(name); }
        std::vector<std::string>* log;
    };
    new recording("Script", &released);
    new recording("Camp", &released);
    new recording("SystemMenu", &released);

    // `OnRelease` has to come first because `Release` destroys the object here. The loop ends only
    // because each process holds a single reference; one with another holder would stay on top and
    // be found again.
    while (CProcess* top = CProcess::GetTopProcess()) {
        top->OnRelease();
        top->Release();
    }
    EXPECT_EQ(released, (list{"SystemMenu", "Camp", "Script"}));
}

TEST_F(ProcessStackTest, BaseOperationsAnswerOne) {
    CProcess p("base");
    EXPECT_EQ(p.Update(0.1), 1);
    EXPECT_EQ(p.Draw(), 1);
    EXPECT_EQ(p.OnMessage(nullptr, 6, 1, 0), 1);
}

// The strings are moved into the request, which leaves the caller's own empty. A newer request
// puts one still in state 0 into state 4, but leaves one in state 1 alone.
TEST(TextInputRequest, ANewerRequestSupersedesOneNotYetShown) {
    dunvel::testing::fake_core_shell shell;
    std::string prompt = "Name?", text = "Reimu";
    auto first = RequestTextInput(std::move(prompt), std::move(text));
    EXPECT_TRUE(prompt.empty());
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(first->prompt, "Name?");
    EXPECT_EQ(first->text, "Reimu");
    // The largest 32-bit signed value, so by default the length is practically unlimited.
    EXPECT_EQ(first->max_length, 2147483647);
    EXPECT_EQ(first->state, 0);
    EXPECT_EQ(first->accepted, 0);

    auto second = RequestTextInput(std::string("Again?"), std::string());
    EXPECT_EQ(first->state, 4);
    EXPECT_EQ(second->state, 0);
    EXPECT_EQ(CurrentTextInputRequest(), second);

    ASSERT_EQ(shell.posted.size(), 2u);
    for (const auto& post : shell.posted) {
        EXPECT_EQ(post.message, WM_APP_INPUTTEXT);
        EXPECT_EQ(post.wparam, 0u);
        // The message carries the address of the shared slot, not of one request, so whoever
        // handles either post finds the newest request there.
        EXPECT_EQ(post.lparam, reinterpret_cast<LPARAM>(&CurrentTextInputRequest()));
    }

    // A request already shown is not superseded.
    second->state = 1;
    auto third = RequestTextInput(std::string("Third"), std::string());
    EXPECT_EQ(second->state, 1);
    // Empties the shared slot, so the request does not outlive the test.
    CurrentTextInputRequest().reset();
}

}  // namespace
