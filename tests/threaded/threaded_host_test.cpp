// A host that runs its instances on several threads, each with its own GL context: four threads
// start together and make the process's first plugMain calls at once, then instantiate, render,
// read their display texts and de-instantiate. Built with ThreadSanitizer (the tsan preset) this
// shows races in the library's process-wide state; built with AddressSanitizer, LeakSanitizer
// finds a prototype made twice; in every build a display text another thread overwrote fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"

namespace {

constexpr int kThreads = 4;
constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 54;
constexpr int kFrames = 24;
constexpr int kDisplayReadsPerFrame = 200;

// Everything a thread found wrong; the main thread reports it.
struct Findings {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    void Add(const char* what, const ffhost::CheckedAnswer& call) {
        for (const std::string& v : call.violations)
            lines.push_back(std::string(what) + ": " + v);
    }
};

// Holds every thread until all are ready, so the first calls overlap.
class StartLine {
  public:
    void ArriveAndWait() {
        waiting_.fetch_add(1);
        while (waiting_.load() < kThreads)
            std::this_thread::yield();
    }

  private:
    std::atomic<int> waiting_{0};
};

void RunHost(int k, const ffhost::PluginLibrary& plugin, StartLine* start, Findings* found) {
    ffhost::GLContext context;  // first, so it goes last
    const bool made = context.Create();
    ffhost::InputTexture input;
    ffhost::RenderTarget output;
    if (made) {
        input.Create(kWidth, kHeight, 128, 64, ffhost::Rgba8{255, 0, 255, 255});
        input.Fill(ffhost::Rgba8{static_cast<uint8_t>(60 * k), 128, 200, 255});
        output.Create(kWidth, kHeight);
    }
    start->ArriveAndWait();
    if (!made) {
        found->Add("no context: " + context.Error());
        return;
    }

    // The process's first calls: half the threads begin with queries, half with instantiation.
    if (k % 2 == 0 && plugin.GetNumParameters().Low() != kParamCount)
        found->Add("GetNumParameters did not answer " + std::to_string(kParamCount));
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer instantiated = instance.Instantiate(kWidth, kHeight);
    found->Add("instantiate", instantiated);
    if (!instance.IsLive()) {
        found->Add("instantiation failed");
        return;
    }

    // A value of this thread's own, so a display text written by another thread shows.
    const float own = 0.125f * static_cast<float>(k + 1);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(own));
    plugin.SetParameterFloat(instance.Handle(), kParamIntensity, own);
    plugin.SetParameterFloat(instance.Handle(), kParamGlitchAmount, 0.5f);
    const std::string text = "THREAD " + std::to_string(k);
    plugin.SetParameterText(instance.Handle(), kParamAlertText, text.c_str());

    int wrongTexts = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, output);
        if (drawn.answer.Low() != ffgl::kSuccess) found->Add("a frame failed");
        found->Add("frame", drawn);
        for (int i = 0; i < kDisplayReadsPerFrame; ++i) {
            const char* display =
                plugin.GetParameterDisplay(instance.Handle(), kParamIntensity).AsText();
            wrongTexts += display == nullptr || std::string(display) != expected;
        }
        const char* alert = plugin.GetParameter(instance.Handle(), kParamAlertText).AsText();
        if (alert == nullptr || text != alert) ++wrongTexts;
    }
    if (wrongTexts > 0)
        found->Add(std::to_string(wrongTexts) + " display or text reads were not this instance's");
    found->Add("de-instantiate", instance.Deinstantiate());
}

TEST(ThreadedHost, FourThreadsWithTheirOwnContextsAtOnce) {
    ffhost::PluginLibrary plugin;  // loaded, but no plugMain call before the threads
    ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
    StartLine start;
    Findings found[kThreads];
    std::vector<std::thread> hosts;
    for (int k = 0; k < kThreads; ++k)
        hosts.emplace_back(RunHost, k, std::cref(plugin), &start, &found[k]);
    for (std::thread& host : hosts)
        host.join();
    for (int k = 0; k < kThreads; ++k)
        for (const std::string& line : found[k].lines)
            ADD_FAILURE() << "thread " << k << ": " << line;
}

}  // namespace
