// A long show in one host process: instances are made, drawn and destroyed thousands of times,
// many live side by side, the library unloaded and loaded again, and instantiations that fail in
// InitGL. None of it may leave host memory (LeakSanitizer in the sanitized build, the resident
// set in the release build) or a GL name behind.
//
// ZANEBS_SOAK_CYCLES sets the number of soak cycles (10000 for a local run); unset, the CI
// default from the build applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin_host.h"
#include "reliability_support.h"
#include "ffgl_host/gl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZANEBS_HAVE_LSAN 1
#endif

namespace {

using namespace reliability;

int SoakCycles() {
    const char* text = std::getenv("ZANEBS_SOAK_CYCLES");
    const int cycles = text && *text ? std::atoi(text) : ZANEBS_SOAK_CI_CYCLES;
    return cycles > 0 ? cycles : ZANEBS_SOAK_CI_CYCLES;
}

// Lines are counted, not kept: a capture that grew with every instance would hide a real leak.
long g_logLines = 0;
void CountLine(const char*) {
    ++g_logLines;
}

std::string Violations(const ffhost::CheckedAnswer& checked) {
    std::string text;
    for (const std::string& v : checked.violations)
        text += "\n    " + v;
    return text;
}

#define ASSERT_CLEAN_SUCCESS(call)                                        \
    do {                                                                  \
        const ffhost::CheckedAnswer checked_ = (call);                    \
        ASSERT_FALSE(checked_.answer.Failed()) << #call;                  \
        ASSERT_TRUE(checked_.violations.empty()) << Violations(checked_); \
    } while (0)

// Unreachable host memory now, in the sanitized build; elsewhere the resident set stands in.
void ExpectNoLeakSoFar() {
#if defined(ZANEBS_HAVE_LSAN)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see above)";
#endif
}

class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        // Compiling the broken builds' programs leaves Mesa's shader-cache thread writing while
        // LeakSanitizer stops the world for its check, and its tracer can crash on that thread;
        // that test compiles every program afresh instead. The others keep the cache: without it
        // the soak compiles every program of every instance and takes many times as long.
        if (std::strcmp(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                        "FailedInitGLLeavesNoMemoryAndNoGLNameBehind") == 0) {
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        }
        ASSERT_TRUE(host.Start({64, 48}));
        host.plugin.SetLogCallback(&CountLine);
        FillTestPicture(host.input);
    }

    // The first instance of a process loads GL and warms the driver's caches; what it keeps is
    // not a leak of any later instance.
    void WarmUp() {
        ffhost::Instance first(host.plugin);
        ASSERT_CLEAN_SUCCESS(first.Instantiate(64, 48));
        ASSERT_CLEAN_SUCCESS(first.ProcessFrame(host.input, host.output));
        ASSERT_CLEAN_SUCCESS(first.Deinstantiate());
    }

    support::PluginHost host;
};

// One cycle of the soak; the kind rotates so every path a host takes is in the mix.
void SoakCycle(const ffhost::PluginLibrary& library, const ffhost::InputTexture& input,
               const ffhost::RenderTarget& output, int cycle) {
    switch (cycle % 4) {
        case 0: {  // made, one frame, destroyed
            ffhost::Instance instance(library);
            ASSERT_CLEAN_SUCCESS(instance.Instantiate(64, 48));
            ASSERT_CLEAN_SUCCESS(instance.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(instance.Deinstantiate());
            break;
        }
        case 1: {  // made and destroyed without a frame
            ffhost::Instance instance(library);
            ASSERT_CLEAN_SUCCESS(instance.Instantiate(64, 48));
            ASSERT_CLEAN_SUCCESS(instance.Deinstantiate());
            break;
        }
        case 2: {  // two at once with texts of their own, destroyed in the order they were made
            ffhost::Instance a(library);
            ffhost::Instance b(library);
            ASSERT_CLEAN_SUCCESS(a.Instantiate(64, 48));
            ASSERT_CLEAN_SUCCESS(b.Instantiate(32, 24));
            const std::string text(200 + cycle % 300, static_cast<char>('A' + cycle % 26));
            ASSERT_TRUE(
                library.SetParameterText(a.Handle(), kParamAlertText, text.c_str()).Succeeded());
            ASSERT_TRUE(
                library.SetParameterText(b.Handle(), kParamTickerText, text.c_str()).Succeeded());
            ASSERT_CLEAN_SUCCESS(a.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(b.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(a.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(a.Deinstantiate());
            ASSERT_CLEAN_SUCCESS(b.Deinstantiate());
            break;
        }
        default: {  // values no host should send, then destroyed mid-show
            ffhost::Instance instance(library);
            ASSERT_CLEAN_SUCCESS(instance.Instantiate(64, 48));
            library.SetParameterFloat(instance.Handle(), kParamSpeed, NAN);
            library.SetParameterFloat(instance.Handle(), kParamIntensity, 1e30f);
            ASSERT_CLEAN_SUCCESS(instance.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(instance.ProcessFrame(input, output));
            ASSERT_CLEAN_SUCCESS(instance.Deinstantiate());
            break;
        }
    }
}

TEST_F(Lifecycle, SoakLeavesNoMemoryAndNoGLNameBehind) {
    WarmUp();
    const GLNames before = TakeGLCensus();
    const int cycles = SoakCycles();
    const int warmCycles = std::max(1, cycles / 10);
    long residentAfterWarmUp = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SoakCycle(host.plugin, host.input, host.output, cycle);
        if (HasFatalFailure()) FAIL() << "cycle " << cycle;
        // A host waits for its frames now and then. Drivers that free a deleted buffer only once
        // the GPU is done with it (zink) would otherwise count every destroyed instance here.
        glFinish();
        if (cycle + 1 == warmCycles) residentAfterWarmUp = ResidentKb();
    }
    const long residentAtEnd = ResidentKb();
    const long peak = PeakResidentKb();

    const GLNames after = TakeGLCensus();
    EXPECT_TRUE(before == after) << "before: " << before.Describe()
                                 << "\nafter:  " << after.Describe();
    EXPECT_GT(g_logLines, 0);
    ExpectNoLeakSoFar();

    std::printf(
        "soak: %d cycles; resident set %ld KB after %d cycles, %ld KB at the end; peak "
        "%ld KB\n",
        cycles, residentAfterWarmUp, warmCycles, residentAtEnd, peak);
    RecordProperty("cycles", cycles);
    RecordProperty("peak_rss_kb", static_cast<int>(peak));
    RecordProperty("rss_growth_kb", static_cast<int>(residentAtEnd - residentAfterWarmUp));
#if !defined(ZANEBS_HAVE_LSAN)
    // Without a leak checker the resident set is the witness. One instance object alone is over
    // 128 KB, so losing even a small part of each cycle would pass this bound within a thousand
    // cycles; what the allocator and the driver keep for reuse stays far below it.
    constexpr long kAllowedGrowthKb = 16 * 1024;
    EXPECT_LT(residentAtEnd - residentAfterWarmUp, kAllowedGrowthKb);
#endif
}

TEST_F(Lifecycle, ManyLiveInstancesDestroyedInAnyOrder) {
    WarmUp();
    const GLNames before = TakeGLCensus();
    constexpr int kLive = 24;
    std::vector<std::unique_ptr<ffhost::Instance>> live;
    for (int i = 0; i < kLive; ++i) {
        live.push_back(std::make_unique<ffhost::Instance>(host.plugin));
        ASSERT_CLEAN_SUCCESS(live.back()->Instantiate(64, 48));
    }
    for (int round = 0; round < 3; ++round)
        for (auto& instance : live)
            ASSERT_CLEAN_SUCCESS(instance->ProcessFrame(host.input, host.output));
    std::shuffle(live.begin(), live.end(), std::mt19937(20240607));
    for (auto& instance : live)
        ASSERT_CLEAN_SUCCESS(instance->Deinstantiate());
    live.clear();

    EXPECT_TRUE(before == TakeGLCensus()) << "before: " << before.Describe();
    ExpectNoLeakSoFar();
}

TEST_F(Lifecycle, UnloadAndLoadAgainLeavesNothingBehind) {
    WarmUp();
    const GLNames before = TakeGLCensus();
    for (int round = 0; round < 20; ++round) {
        host.plugin.Unload();
        ASSERT_TRUE(host.plugin.Load(ZANEBS_PLUGIN_PATH)) << host.plugin.Error();
        host.plugin.SetLogCallback(&CountLine);
        ASSERT_TRUE(host.plugin.Initialise().Succeeded());
        {
            ffhost::Instance instance(host.plugin);
            ASSERT_CLEAN_SUCCESS(instance.Instantiate(64, 48));
            ASSERT_CLEAN_SUCCESS(instance.ProcessFrame(host.input, host.output));
            ASSERT_CLEAN_SUCCESS(instance.Deinstantiate());
        }
        // Every other round the host forgets to de-initialise before unloading.
        if (round % 2 == 0) {
            ASSERT_TRUE(host.plugin.Deinitialise().Succeeded());
        }
    }
    EXPECT_TRUE(before == TakeGLCensus()) << "before: " << before.Describe();
    ExpectNoLeakSoFar();
}

// The test-only builds whose InitGL fails at each of its steps, found next to the plug-in.
std::vector<std::string> BrokenVariants() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ZANEBS_PLUGIN_DIR, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ZanEBS_", 0) == 0 && entry.path().extension() == ".so")
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(Lifecycle, FailedInitGLLeavesNoMemoryAndNoGLNameBehind) {
    const std::vector<std::string> variants = BrokenVariants();
    if (variants.empty()) GTEST_SKIP() << "no test-only variants next to " << ZANEBS_PLUGIN_PATH;
    // The shipped library first: a host has working plug-ins loaded beside a broken one.
    WarmUp();
    for (const std::string& path : variants) {
        SCOPED_TRACE(path);
        ffhost::PluginLibrary broken;
        ASSERT_TRUE(broken.Load(path)) << broken.Error();
        broken.SetLogCallback(&CountLine);
        {
            // Its first attempt loads GL for that library; from then on nothing may pile up.
            ffhost::Instance first(broken);
            const ffhost::CheckedAnswer made = first.Instantiate(64, 48);
            ASSERT_TRUE(made.answer.Failed());
            ASSERT_TRUE(made.violations.empty()) << Violations(made);
        }
        const GLNames before = TakeGLCensus();
        for (int attempt = 0; attempt < 50; ++attempt) {
            ffhost::Instance instance(broken);
            const ffhost::CheckedAnswer made = instance.Instantiate(64, 48);
            ASSERT_TRUE(made.answer.Failed()) << "attempt " << attempt;
            ASSERT_FALSE(instance.IsLive());
            ASSERT_TRUE(made.violations.empty()) << Violations(made);
        }
        EXPECT_TRUE(before == TakeGLCensus()) << "before: " << before.Describe();
        ExpectNoLeakSoFar();

        // The working plug-in in the same process is untouched by the failures.
        ffhost::Instance working(host.plugin);
        ASSERT_CLEAN_SUCCESS(working.Instantiate(64, 48));
        ASSERT_CLEAN_SUCCESS(working.ProcessFrame(host.input, host.output));
        ASSERT_CLEAN_SUCCESS(working.Deinstantiate());
    }
}

}  // namespace
