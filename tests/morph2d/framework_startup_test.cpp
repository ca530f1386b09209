// Start-up, logging and disposal. The start-up state lives for the process, so
// each scenario runs in a fresh copy of this program (a death test in the
// "threadsafe" style re-runs the binary) and reports by its exit code.
#include "framework_support.h"

#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

using morph2d_test::counting_allocator;
using morph2d_test::keep_line;
using morph2d_test::log_lines;
using morph2d_test::test_options;

// Prints what differs and exits 1, or exits 0.
[[noreturn]] void finish(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Runs in the child process, where the exit code is the verdict that run_fresh reads; the
    // differing lines go to stderr for a person to read.
    if (got == want) std::exit(0);
    std::fprintf(stderr, "log differs; got %zu lines:\n", got.size());
    for (const auto& line : got) std::fprintf(stderr, "  [%s]\n", line.c_str());
    std::fprintf(stderr, "wanted %zu lines:\n", want.size());
    for (const auto& line : want) std::fprintf(stderr, "  [%s]\n", line.c_str());
    std::exit(1);
}

// The scenario runs only in the child, so nothing it changes reaches this process. It must end in
// std::exit: a scenario that simply returns fails the death test, whatever it found.
void run_fresh(const std::function<void()>& scenario) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

// The number in brackets is the packed version: 4 << 24 | 2 << 16 | 4 = 67239940.
const char* const kVersion = "[MPH][I]Morph2D Core version: 04.02.0004 (67239940)\n";
const char* const kStarted = "[MPH][I]MorphFramework::StartUp() is complete.\n";
const char* const kInitialized = "[MPH][I]MorphFramework::Initialize() is complete.\n";
const char* const kDisposed = "[MPH][I]MorphFramework::Dispose() is complete.\n";

TEST(MorphFrameworkStartUp, WarningLevelHidesEveryInfoLineAndKeepsWarnings) {
    run_fresh([] {
        counting_allocator allocator;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Warning};
        MorphFramework::StartUp(&allocator, &options);
        MorphFramework::StartUp(&allocator, &options);
        MorphFramework::Initialize();
        MorphFramework::Dispose();
        // The framework is already disposed, so this call logs the skip warning. It is the one
        // line of the scenario that passes the Warning level; the repeated StartUp above yields
        // only hidden info lines.
        MorphFramework::Dispose();
        finish(log_lines(), {"[MPH][W]MorphFramework::Dispose() skipped, not initialized.\n"});
    });
}

// A program started again in one process: its first host (allocator and
// options) is gone, and the forgotten start takes the new one.
TEST(MorphFrameworkStartUp, AForgottenStartTakesTheNextAllocator) {
    run_fresh([] {
        counting_allocator first, second;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Warning};
        MorphFramework::StartUp(&first, &options);
        MorphFramework::Initialize();
        MorphFramework::ForgetStart();
        // While the framework is initialized ForgetStart changes nothing: the start and the first
        // allocator stay. Each check has its own exit code, so the failed step can be told from
        // the death test's report.
        if (!MorphFramework::IsStarted() || MorphFramework::GetAllocator() != &first) std::exit(2);
        MorphFramework::Dispose();
        MorphFramework::ForgetStart();
        // After Dispose the same call takes effect and the allocator pointer is null again, which
        // lets the next StartUp accept another one.
        if (MorphFramework::IsStarted() || MorphFramework::GetAllocator()) std::exit(3);
        MorphFramework::StartUp(&second, &options);
        MorphFramework::Initialize();
        // The second allocator must hold the new blocks and the first must have every block back,
        // so no memory crosses from one start to the next.
        const bool on_second = MorphFramework::GetAllocator() == &second && second.live > 0 && first.live == 0;
        MorphFramework::Dispose();
        std::exit(on_second ? 0 : 4);
    });
}

TEST(MorphFrameworkStartUp, InfoLevelShowsTheWholeLifecycle) {
    run_fresh([] {
        counting_allocator allocator;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Info};
        MorphFramework::Initialize();
        const bool started = MorphFramework::StartUp(&allocator, &options);
        MorphFramework::Initialize();
        // Initializing twice is harmless but logged: this call gives the warning between the
        // Initialize and Dispose lines.
        MorphFramework::Initialize();
        MorphFramework::Dispose();
        if (!started) std::exit(2);
        // The Initialize before StartUp had no options to print through.
        finish(log_lines(), {kVersion, kStarted, kInitialized,
                             "[MPH][W]MorphFramework::Initialize() skipped, already initialized.\n", kDisposed});
    });
}

TEST(MorphFrameworkStartUp, WithoutOptionsNothingIsPrintedNotEvenWarnings) {
    run_fresh([] {
        counting_allocator allocator;
        // With a log function set, the Dispose before any start has somewhere to print; the empty
        // log shows that it stays silent.
        SetCoreLogFunction(&keep_line);
        MorphFramework::Dispose();
        // Fails for want of an allocator, and without options even that warning is dropped. The
        // next call can still start the framework.
        MorphFramework::StartUp(nullptr, nullptr);
        MorphFramework::StartUp(&allocator, nullptr);
        MorphFramework::Initialize();
        MorphFramework::Initialize();
        MORPH_LOG_ERROR("an error\n");
        MorphFramework::Dispose();
        MorphFramework::Dispose();
        // Off is the level reported when StartUp was given no options, which is why the error
        // above is dropped too.
        if (MorphFramework::GetLoggingLevel() != MorphLogLevel_Off) std::exit(2);
        finish(log_lines(), {});
    });
}

TEST(MorphFrameworkStartUp, WithoutAllocatorItStaysUnstartedUntilOneIsGiven) {
    run_fresh([] {
        counting_allocator allocator;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Verbose};
        // The failed call returns false but keeps the options: the "not started" warning of the
        // next Initialize is printed through them. The version line appears only with the call
        // that brings an allocator.
        if (MorphFramework::StartUp(nullptr, &options)) std::exit(2);
        MorphFramework::Initialize();
        if (!MorphFramework::StartUp(&allocator, &options)) std::exit(3);
        finish(log_lines(), {"[MPH][W]MorphFramework::StartUp() failed, need allocator instance.\n", kStarted,
                             "[MPH][W]MorphFramework is not started.\n", kVersion, kStarted});
    });
}

TEST(MorphFrameworkStartUp, ASecondStartUpKeepsTheFirstAllocatorAndOptions) {
    run_fresh([] {
        counting_allocator first, second;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Info};
        MorphFramework::Options other{&keep_line, MorphLogLevel_Error};
        MorphFramework::StartUp(&first, &options);
        // Drops the lines of the first start, so that the final comparison sees only what the
        // second StartUp prints.
        log_lines().clear();
        // Returns true because the framework is running, though both arguments are ignored. Had
        // the Error level been taken over, the info line expected below would be missing.
        if (!MorphFramework::StartUp(&second, &other)) std::exit(2);
        if (MorphFramework::GetAllocator() != &first) std::exit(3);
        if (MorphFramework::GetLoggingLevel() != MorphLogLevel_Info) std::exit(4);
        finish(log_lines(), {"[MPH][I]MorphFramework::StartUp() is already done.\n"});
    });
}

TEST(MorphFrameworkStartUp, DisposeFreesEverythingAndInitializeStartsAnEmptyRegistry) {
    run_fresh([] {
        counting_allocator allocator;
        MorphFramework::Options options{&keep_line, MorphLogLevel_Warning};
        MorphFramework::StartUp(&allocator, &options);
        MorphFramework::Initialize();
        if (allocator.live == 0) std::exit(2);  // the shared values and the registry exist
        MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
        registry->GetId("ParamAngleX");
        registry->GetId("a name long enough to need a heap block of its own, past 62 bytes");
        MorphFramework::Dispose();
        if (MorphFramework::GetIdRegistry() != nullptr) std::exit(3);
        // Covers the registry, its ids, the separate block of the long name and the shared values:
        // each must have gone back to the allocator.
        if (allocator.live != 0) std::exit(4);
        // Dispose resets the shared pointer and the next Initialize makes the value anew, so code
        // must not hold on to a shared value across Dispose.
        if (Utils::Value::Null != nullptr) std::exit(5);
        MorphFramework::Initialize();
        // A count of 0 also shows that Initialize registers no ids of its own. Ids taken from the
        // old registry are gone with it.
        if (!MorphFramework::GetIdRegistry() || MorphFramework::GetIdRegistry()->GetCount() != 0) std::exit(6);
        if (MorphFramework::GetIdRegistry()->FindId("ParamAngleX")) std::exit(7);
        if (!Utils::Value::Null || !Utils::Value::Null->IsNull()) std::exit(8);
        finish(log_lines(), {});
    });
}

// These tests need a started framework but not a fresh one, so they run in this process through
// the shared fixture.
class MorphLog : public morph2d_test::FrameworkTest {};

TEST_F(MorphLog, ALongMessageIsCutAt255Characters) {
    const std::string text(300, 'x');
    MORPH_LOG_ERROR("%s", text.c_str());
    const auto lines = take_log();
    ASSERT_EQ(lines.size(), 1u);
    // The limit of 255 includes the prefix: "[MPH][E]" takes 8 characters, which leaves 247 of the
    // 300.
    EXPECT_EQ(lines[0], "[MPH][E]" + std::string(255 - 8, 'x'));
}

TEST_F(MorphLog, TheLevelFiltersLinesBelowIt) {
    // The framework was started with a pointer to this object, so a new level counts from the next
    // line without another StartUp. The fixture sets Verbose again before each test.
    test_options().loggingLevel = MorphLogLevel_Warning;
    MORPH_LOG_DEBUG("d\n");
    MORPH_LOG_INFO("i\n");
    MORPH_LOG_WARNING("w\n");
    MORPH_LOG_ERROR("e\n");
    // Off lies above Error, so no level is exempt from it.
    test_options().loggingLevel = MorphLogLevel_Off;
    MORPH_LOG_ERROR("off\n");
    EXPECT_EQ(take_log(), (std::vector<std::string>{"[MPH][W]w\n", "[MPH][E]e\n"}));
}

}  // namespace
