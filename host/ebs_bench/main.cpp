// ebs-bench: what one frame of the effect costs, as a host sees it. For one plug-in and one set
// of parameters it prints, per frame, the GL calls the plug-in made inside plugMain (counted by
// the GL census), draws, buffer uploads and look-ups, next to the frame time of
//   - the full frame,
//   - the processing pass alone (the same settings with every overlay switch off),
//   - the same settings at Intensity 0,
//   - a pass-through blit of the same size done by the host itself (glBlitFramebuffer of the
//     input onto the output; no plug-in involved),
// measured side by side in one run: each round times one frame of each, in turn, and waits for
// the GPU (glFinish) before and after each. Medians over the rounds; nothing is asserted.
// Beside each frame time: plugMain's own time (the calling thread, from the call to its return,
// before the wait for the GPU), and what instantiating and the first frame of each instance
// cost, since hosts instantiate during a show.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/messages.h"
#include "app/option_table.h"
#include "ffgl_host/ffgl_host.h"
#include "census/gl_census.h"
#include "census/gl_record.h"
#include "ffgl_host/gl.h"
#include "app/parameters.h"
#include "app/plugin_path.h"
#include "app/test_card.h"
#include "app/values.h"
#include "app/version.h"

namespace {

// A refused command line exits with 2, a run that failed with 1 and success with 0, so a calling
// script can tell a typing mistake from a failed measurement.
constexpr int kExitUsage = 2;
constexpr uint32_t kDefaultWidth = 1920;
constexpr uint32_t kDefaultHeight = 1080;
constexpr int kDefaultFrames = 30;
constexpr int kDefaultWarmUp = 3;
constexpr int kDefaultRecordFrame = 70;
constexpr long long kMaxRounds = 100000;
constexpr long long kBigTextBytes = 1ll << 20;
constexpr long long kMaxTextBytes = 1ll << 30;
constexpr long long kMaxRecordFrame = 1000000;
// SetUp turns each name into a "Name=off" assignment that goes through the same parsing as a
// user's --param. A name that parsing refuses makes SetUpVariant fail, which stops the whole run.
constexpr const char* kOverlaySwitches[] = {"Show Banner", "Show Ticker", "Show Seal",
                                            "Show Labels", "Show Border"};
constexpr const char* kBigTextPattern = "EMERGENCY BROADCAST TEST 0123456789 STAY TUNED. ";

// MakeTable hands out pointers to these fields and Bench keeps a reference to the whole, so one
// object has to stay in place for as long as its table or bench is in use. A record path that is
// not empty selects record mode.
struct Options {
    std::string plugin;
    uint32_t width = kDefaultWidth;
    uint32_t height = kDefaultHeight;
    int frames = kDefaultFrames;
    int warmUp = kDefaultWarmUp;
    size_t textBytes = 0;  // 0: the texts as the settings leave them
    bool functions = false;
    std::string record;  // record mode: the draws of one frame into this file
    int recordFrame = kDefaultRecordFrame;
    std::vector<std::string> params;
    bool help = false;
    bool version = false;
};

using ebs::Fail;
// The entries write straight into *o while parsing. The same table also produces the help text, so
// an option added here shows up in both; a caller that wants only the text passes an Options it
// then discards.
ebs::OptionTable MakeTable(Options* o) {
    ebs::OptionTable table(
        "Usage: ebs-bench [options]",
        "Prints the GL calls, draws, uploads and look-ups the plug-in makes per frame inside\n"
        "plugMain, next to the time of the full frame, the processing pass alone, Intensity 0\n"
        "and a host blit of the same size, measured side by side.\n",
        "");
    table.Add({"--plugin", nullptr, "PATH",
               "the plug-in library (default: ZanEBS.so beside ebs-bench)",
               ebs::KeepValue(&o->plugin)});
    table.Add({"--size", nullptr, "WxH", "frame size (default 1920x1080)",
               ebs::Size(&o->width, &o->height)});
    // The lower bound of 1 is needed by Print, which takes medians of the timed frames and divides
    // by their number. Warm-up may be 0, since no result is computed from those rounds.
    table.Add({"--frames", nullptr, "N", "timed rounds (default 30); each times one frame of each",
               ebs::Count(&o->frames, 1, kMaxRounds)});
    table.Add({"--warm-up", nullptr, "N", "untimed rounds first (default 3)",
               ebs::Count(&o->warmUp, 0, kMaxRounds)});
    table.Add({"--param", nullptr, "\"Name=Value\"",
               "a parameter by name, as ebs-render takes it; repeatable",
               ebs::AppendValue(&o->params)});
    // Sets the same field as --text-bytes, so the two options share one value rather than adding
    // up.
    table.Add({"--big-texts", nullptr, nullptr, "\"Alert Text\" and \"Ticker Text\" of 1 MiB each",
               [o](const std::string&, const std::string&, std::string*) {
                   o->textBytes = kBigTextBytes;
                   return true;
               }});
    table.Add({"--text-bytes", nullptr, "N", "the same with N bytes each",
               ebs::Count(&o->textBytes, 1, kMaxTextBytes, "a number of bytes")});
    table.Add({"--functions", nullptr, nullptr, "also the per-function table of the full frame",
               ebs::SetFlag(&o->functions)});
    table.Add({"--record", nullptr, "FILE",
               "record mode: only the full frame, run up to frame N, whose\n"
               "draws are written to FILE, one line each (see gl_record.h)",
               ebs::KeepValue(&o->record)});
    table.Add({"--record-frame", nullptr, "N", "the frame to record, counted from 1 (default 70)",
               ebs::Count(&o->recordFrame, 1, kMaxRecordFrame, "a frame number")});
    table.Add({"--version", nullptr, nullptr,
               "print the version and the plug-in's identity, and exit",
               ebs::SetFlag(&o->version)});
    table.Add({"--help", "-h", nullptr, "this text (also -h)", ebs::SetFlag(&o->help)});
    // An unknown word is shown with the usage.
    table.OnUnknown([](const std::string& arg) {
        // Only the help text is wanted here, so a second table is built over a local Options and
        // the real one stays untouched. Building it registers this callback again without calling
        // it, so the recursion stops after one level.
        Options unused;
        return "unknown option " + arg + "\n" + MakeTable(&unused).Help();
    });
    return table;
}

std::string UsageText() {
    Options unused;
    return MakeTable(&unused).Help();
}

bool ParseOptions(int argc, char** argv, Options* options) {
    std::string error;
    if (!MakeTable(options).Parse(argc, argv, &error)) return Fail(error);
    return true;
}

// Repeats the 48-byte pattern until the text is long enough, then cuts it to the exact size: for
// 100 bytes, three copies make 144 and the last 44 go. The pattern is plain ASCII, so a cut cannot
// split a character, and it holds no zero byte that would end the text early when it is passed as
// a C string.
std::string BigText(size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += kBigTextPattern;
    text.resize(bytes);
    return text;
}

// The machine's load while the frames ran: other work skews software rendering most.
std::string LoadAverage() {
    double oneMinute = 0.0;
    FILE* file = std::fopen("/proc/loadavg", "r");
    // The first number in the file is the one-minute average. A file that cannot be opened, or
    // that does not start with a number, gives "unknown" and does not fail the run.
    const bool read = file != nullptr && std::fscanf(file, "%lf", &oneMinute) == 1;
    if (file != nullptr) std::fclose(file);
    if (!read) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f on %ld CPUs", oneMinute, sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. An even
// count averages the two middle values: 1, 2, 4 and 10 give (2 + 4) / 2 = 3. The list must not be
// empty, because the middle element is read without a check.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One column of the table: a plug-in instance with its own settings and output, or the host's
// blit.
struct Variant {
    std::string name;
    std::vector<std::string> extraParams;
    bool hostBlit = false;
    // Stays null for the host's blit, so hostBlit has to be tested before this is used.
    std::unique_ptr<ffhost::Instance> instance;
    ffhost::RenderTarget output;
    // Both lists gain one entry per timed frame and none during warm-up.
    std::vector<double> milliseconds;
    std::vector<double> callMilliseconds;  // plugMain's own time, to its return
    double instantiateMs = 0.0;
    double firstFrameMs = 0.0;      // untimed otherwise; it is where a driver compiles on first use
    ffhost::census::Counts counts;  // summed over the timed frames
    // Starts at the largest value so that the first timed frame replaces it; maxCalls starts at 0
    // for the same reason.
    uint64_t minCalls = UINT64_MAX;
    uint64_t maxCalls = 0;
};

// Run and Record are alternatives: each calls SetUp itself and then drives the frames, so one
// bench serves one of them, once. A false answer means the reason has already been passed to Fail.
class Bench {
  public:
    explicit Bench(const Options& options) : options_(options) {}
    // The body runs before the members are destroyed, so the GL context still exists here. The
    // test for 0 also keeps GL from being called when SetUp stopped before the framebuffer was
    // made.
    ~Bench() {
        if (readFramebuffer_ != 0) glDeleteFramebuffers(1, &readFramebuffer_);
    }
    bool Run();
    bool Record();

  private:
    bool SetUp();
    bool SetUpVariant(Variant* variant);
    bool Frame(Variant* variant, bool timed);
    void Print() const;

    const Options& options_;
    // Declaration order matters, because members are destroyed in reverse: the variants' instances
    // and targets go first, then the input texture, then the plug-in library, and the context
    // last. Moving the context below the others would take it away while they still need it.
    ffhost::GLContext context_;
    ffhost::PluginLibrary plugin_;
    std::vector<ebs::ParameterInfo> table_;
    ffhost::InputTexture input_;
    GLuint readFramebuffer_ = 0;
    // The positions are fixed: Record runs entry 0, and Print takes entry 1 as the processing
    // baseline, entry 3 as the blit baseline and entry 0 for the function table.
    std::array<Variant, 4> variants_;
    std::vector<std::string> uncounted_;
};

bool Bench::SetUp() {
    if (!context_.Create()) return Fail(context_.Error());
    // The order is context, hooks, plug-in: the hooks have to be in place before Load, or the
    // plug-in could pick up entry points the recorder does not see. Without --record they are not
    // installed.
    if (!options_.record.empty() && !ffhost::census::StartRecording())
        return Fail("the census cannot hook what record mode needs");
    if (!plugin_.Load(options_.plugin)) return Fail(plugin_.Error());
    if (plugin_.Initialise().Failed()) return Fail("the plug-in failed to initialise");
    table_ = ebs::ReadParameters(plugin_);

    ebs::Image card;
    card.Allocate(options_.width, options_.height);
    ebs::DrawTestCard(&card);
    if (!input_.Create(options_.width, options_.height)) return Fail("no input texture");
    input_.Upload(card.rgba.data());
    glGenFramebuffers(1, &readFramebuffer_);
    // Attaches the input texture to a framebuffer once, so the host's blit can read from it
    // without attaching it again inside the timed span.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input_.Name(),
                           0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    std::vector<std::string> processingOnly;
    for (const char* name : kOverlaySwitches)
        processingOnly.push_back(std::string(name) + "=off");
    variants_[0].name = "full frame";
    variants_[1].name = "processing pass only";
    variants_[1].extraParams = processingOnly;
    variants_[2].name = "Intensity 0";
    variants_[2].extraParams = {"Intensity=0"};
    variants_[3].name = "host blit, same size";
    variants_[3].hostBlit = true;
    for (Variant& variant : variants_)
        if (!SetUpVariant(&variant)) return false;
    // An empty list lets Print state that the counts are complete; otherwise Print shows each
    // entry as a warning, and Record gives a single message.
    uncounted_ = ffhost::census::UncountedEntryPoints(plugin_.NativeHandle());
    return true;
}

bool Bench::SetUpVariant(Variant* variant) {
    if (!variant->output.Create(options_.width, options_.height)) return Fail("no render target");
    if (variant->hostBlit) return true;
    variant->instance = std::make_unique<ffhost::Instance>(plugin_);
    using Clock = std::chrono::steady_clock;
    // Finishes GPU work left over from earlier setup, so it is not charged to this instantiation.
    // The second glFinish makes the measured time include GPU work the instantiation itself
    // queued.
    glFinish();
    const Clock::time_point start = Clock::now();
    if (variant->instance->Instantiate(options_.width, options_.height).answer.Failed())
        return Fail("the plug-in failed to instantiate");
    glFinish();
    variant->instantiateMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    variant->instance->SetChecks(false);  // the host's state checks would be timed too
    std::vector<std::string> assignments = options_.params;
    // The column's own settings come after the user's, so with --param "Intensity=1" the
    // "Intensity 0" column still ends at 0, and an overlay the user switched on is off again in
    // the processing column.
    assignments.insert(assignments.end(), variant->extraParams.begin(), variant->extraParams.end());
    std::string error;
    for (const std::string& assignment : assignments) {
        ebs::ParameterSetting setting;
        // ApplySetting runs only after a successful parse, and whichever of the two fails leaves
        // its reason in error. One bad assignment ends the setup.
        if (!ebs::ParseSetting(table_, assignment, &setting, &error) ||
            !ebs::ApplySetting(plugin_, variant->instance->Handle(), table_, setting, &error)) {
            return Fail(error);
        }
    }
    // Set after the assignments, so these texts replace any "Alert Text" or "Ticker Text" given
    // with --param. Every plug-in column gets them, which keeps the columns comparable.
    if (options_.textBytes > 0) {
        const std::string text = BigText(options_.textBytes);
        for (const char* name : {"Alert Text", "Ticker Text"}) {
            const auto found = std::find_if(table_.begin(), table_.end(),
                                            [&](const auto& info) { return info.name == name; });
            if (found == table_.end()) return Fail(std::string("no parameter ") + name);
            plugin_.SetParameterText(variant->instance->Handle(), found->index, text.c_str());
        }
    }
    return true;
}

// Runs and measures one frame of one column. The first glFinish keeps the previous column's GPU
// work out of this measurement, and the one at the end makes the total include the GPU's share.
// With timed false, the frame still runs and may set firstFrameMs, but adds nothing to the medians
// or counts.
bool Bench::Frame(Variant* variant, bool timed) {
    using Clock = std::chrono::steady_clock;
    // The counts start from zero for each frame, so the snapshot below belongs to this frame alone
    // and can feed the minimum and maximum.
    ffhost::census::Reset();
    glFinish();
    const Clock::time_point start = Clock::now();
    if (variant->hostBlit) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, variant->output.Framebuffer());
        const auto w = static_cast<GLint>(options_.width);
        const auto h = static_cast<GLint>(options_.height);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else if (variant->instance->ProcessFrame(input_, variant->output).answer.Failed()) {
        return Fail("the plug-in failed a frame of \"" + variant->name + "\"");
    }
    // Read before the wait for the GPU: if the call returns after 1.5 ms and the GPU is done after
    // 9 ms, callMilliseconds gets 1.5 and milliseconds gets 9.
    const Clock::time_point returned = Clock::now();
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Zero means not measured yet, so later frames leave the value alone. With --warm-up 0 the
    // first frame is a timed one too and also enters the median.
    if (!variant->hostBlit && variant->firstFrameMs == 0.0) variant->firstFrameMs = ms;
    if (!timed) return true;
    variant->milliseconds.push_back(ms);
    variant->callMilliseconds.push_back(
        std::chrono::duration<double, std::milli>(returned - start).count());
    const ffhost::census::Counts counts = ffhost::census::Snapshot();
    variant->counts += counts;
    variant->minCalls = std::min(variant->minCalls, counts.Total());
    variant->maxCalls = std::max(variant->maxCalls, counts.Total());
    return true;
}

bool Bench::Run() {
    if (!SetUp()) return false;
    // With the defaults this is 33 rounds: 0 to 2 are warm-up, and 3 to 32 are timed.
    const int rounds = options_.warmUp + options_.frames;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with a different column, so none always runs first.
        for (size_t k = 0; k < variants_.size(); ++k) {
            // The round number shifts the starting column: round 0 runs 0, 1, 2, 3 and round 1
            // runs 1, 2, 3, 0.
            Variant& variant = variants_[(k + static_cast<size_t>(round)) % variants_.size()];
            if (!Frame(&variant, round >= options_.warmUp)) return false;
        }
    }
    Print();
    return true;
}

// Setup is the same as for Run, but only the full frame is then processed, without timing. The
// earlier frames must really run, since they bring the plug-in to the state the recorded frame is
// drawn from.
bool Bench::Record() {
    if (!SetUp()) return false;
    Variant& full = variants_[0];
    for (int frame = 1; frame <= options_.recordFrame; ++frame) {
        // Capture is on for the last frame alone, so with --record-frame 70 the first 69 leave no
        // lines.
        ffhost::census::CaptureDraws(frame == options_.recordFrame);
        if (full.instance->ProcessFrame(input_, full.output).answer.Failed())
            return Fail("the plug-in failed frame " + std::to_string(frame));
    }
    ffhost::census::CaptureDraws(false);
    FILE* file = std::fopen(options_.record.c_str(), "wb");
    const std::string& lines = ffhost::census::RecordedDraws();
    // A frame without draws writes zero bytes, which counts as success and leaves an empty file.
    // Closing is checked as well, because buffered data may only reach the disk then.
    const bool written =
        file != nullptr && std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    if (file != nullptr && std::fclose(file) != 0) return Fail("cannot write " + options_.record);
    if (!written) return Fail("cannot write " + options_.record);
    // The result of Fail is not returned here: the message is a warning, and the record still
    // counts as made.
    if (!uncounted_.empty()) Fail("some GL entry points are not seen; the record may miss draws");
    std::printf("ebs-bench: frame %d at %ux%u: %zu draws recorded into %s\n", options_.recordFrame,
                options_.width, options_.height,
                static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')),
                options_.record.c_str());
    return true;
}

void Bench::Print() const {
    // Held as a double so that dividing the summed integer counts keeps the fraction: 305 calls
    // over 30 frames print as 10.2.
    const double frames = options_.frames;
    const std::string texts = options_.textBytes > 0
                                  ? std::to_string(options_.textBytes) + "-byte texts"
                                  : std::string("texts as set");
    std::printf("ebs-bench: %s\n  %ux%u on %s (%s); %d timed rounds after %d; %s\n",
                options_.plugin.c_str(), options_.width, options_.height,
                context_.Renderer().c_str(), context_.Version().c_str(), options_.frames,
                options_.warmUp, texts.c_str());
    std::printf("  load average after the run: %s\n", LoadAverage().c_str());
    for (const std::string& param : options_.params)
        std::printf("  --param \"%s\"\n", param.c_str());
    if (uncounted_.empty()) {
        std::printf("  census: every GL entry point the plug-in can reach is counted\n");
    } else {
        for (const std::string& problem : uncounted_)
            std::printf("  census WARNING: %s\n", problem.c_str());
    }
    std::printf(
        "\nper frame (mean)      GL calls (min-max)     draws  uploads  look-ups"
        "  locations    ms median  x processing  x blit  plugMain ms\n");
    // These two medians are the divisors for every row. A full frame of 8 ms beside a 2 ms
    // processing pass and a 0.5 ms blit shows 4.00 and 16.00, and each baseline shows 1.00 in its
    // own column.
    const double processing = Median(variants_[1].milliseconds);
    const double blit = Median(variants_[3].milliseconds);
    for (const Variant& variant : variants_) {
        const double ms = Median(variant.milliseconds);
        // The host's blit makes no plug-in calls, so its count columns and plugMain time show
        // dashes where zeros would look like measurements.
        if (variant.hostBlit) {
            std::printf("%-21s %9s %-12s %7s %8s %9s %10s %12.2f %13.2f %7.2f %12s\n",
                        variant.name.c_str(), "-", "", "-", "-", "-", "-", ms, ms / processing,
                        ms / blit, "-");
            continue;
        }
        const ffhost::census::Counts& c = variant.counts;
        const std::string range =
            "(" + std::to_string(variant.minCalls) + "-" + std::to_string(variant.maxCalls) + ")";
        std::printf("%-21s %9.1f %-12s %7.1f %8.1f %9.1f %10.1f %12.2f %13.2f %7.2f %12.2f\n",
                    variant.name.c_str(), c.Total() / frames, range.c_str(), c.Draws() / frames,
                    c.Uploads() / frames, c.Lookups() / frames, c.LocationLookups() / frames, ms,
                    ms / processing, ms / blit, Median(variant.callMilliseconds));
    }
    std::printf("\nper instance          instantiation ms  first frame ms\n");
    for (const Variant& variant : variants_) {
        if (variant.hostBlit) continue;
        std::printf("%-21s %16.2f %15.2f\n", variant.name.c_str(), variant.instantiateMs,
                    variant.firstFrameMs);
    }
    if (!options_.functions) return;
    std::printf("\nfull frame, calls per frame by function:\n");
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const auto& [name, calls] : variants_[0].counts.perFunction)
        rows.emplace_back(calls, name);
    // Sorting through reverse iterators puts the largest count first; functions with equal counts
    // come out in reverse name order.
    std::sort(rows.rbegin(), rows.rend());
    for (const auto& [calls, name] : rows)
        std::printf("  %12.1f  %s\n", calls / frames, name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-bench");
    Options options;
    if (!ParseOptions(argc, argv, &options)) return kExitUsage;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) return ebs::PrintVersion("ebs-bench", options.plugin);
    // The path is resolved before the bench is built, since Bench reads it through its reference
    // when it loads the plug-in and prints it in the heading.
    options.plugin = ebs::FindPlugin(options.plugin);
    Bench bench(options);
    return (options.record.empty() ? bench.Run() : bench.Record()) ? 0 : 1;
}
