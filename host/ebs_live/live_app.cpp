#include "live_app.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <tuple>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/file_identity.h"
#include "media/image_io.h"
#include "app/messages.h"
#include "app/outside_text.h"
#include "app/parameter_file.h"
#include "app/plugin_path.h"
#include "app/values.h"

namespace ebs {

namespace {

// Hosts hand plug-ins textures larger than the picture, as ebs-render does.
constexpr uint32_t kTextureAlignment = 64;
constexpr int kUiMapAfterFrames = 3;  // ImGui settles its layout in the first frames
// ImGui settles hover and press states a frame or two after the input that changed them.
constexpr int kSettleFrames = 3;
constexpr size_t kMaxErrors = 5;
constexpr size_t kMaxOscLog = 50;
// How often the preset folder is looked at again for the panel's list.
constexpr double kPresetScanSeconds = 1.0;
constexpr const char* kPresetExtension = ".json";
// The most names a message lists of the keys a file holds that the plug-in does not have.
constexpr size_t kMaxSkippedNamed = 5;

// Set by SIGINT, SIGTERM and SIGHUP (the terminal closed), which end the loop as Esc does.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void Say(const std::string& message) {
    std::fprintf(stdout, "ebs-live: %s\n", message.c_str());
    std::fflush(stdout);
}

double Now() {
    return glfwGetTime();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Why a folder cannot be used ("" when it can): missing, not a folder, or not writable when the
// program writes there.
std::string FolderProblem(const std::string& path, bool written) {
    struct stat folder {};
    if (stat(path.c_str(), &folder) != 0) return std::strerror(errno);
    if (!S_ISDIR(folder.st_mode)) return "it is not a folder";
    if (access(path.c_str(), (written ? W_OK : R_OK) | X_OK) != 0) return std::strerror(errno);
    return "";
}

// The assignments for parameters the plug-in has; the names of the others are listed in
// *skipped. A preset made with another build of the plug-in loads what this one knows.
std::vector<std::string> KnownAssignments(const std::vector<ParameterInfo>& table,
                                          const std::vector<std::string>& assignments,
                                          std::string* skipped) {
    std::vector<std::string> known;
    size_t unknown = 0;
    for (const std::string& assignment : assignments) {
        const std::string name = assignment.substr(0, assignment.find('='));
        if (HasParameter(table, name)) {
            known.push_back(assignment);
        } else if (++unknown <= kMaxSkippedNamed) {
            *skipped += (skipped->empty() ? "" : ", ") + Quote(name);
        }
    }
    if (unknown > kMaxSkippedNamed) {
        *skipped += " and " + std::to_string(unknown - kMaxSkippedNamed) + " more";
    }
    return known;
}

std::string SkippedText(const std::string& file, const std::string& skipped) {
    return "skipped " + skipped + " of " + Quote(file) + ": this plug-in has no such parameter";
}

// What S and R write into --out-dir: a frame's PNG (through a temporary beside it) or a take,
// named by a frame number.
constexpr const char* kShotPattern = "ebs-live-%06d.png";
constexpr const char* kTakePattern = "ebs-live-%06d.mp4";
bool IsShotOrTakeName(const std::string& name) {
    static const std::regex written("ebs-live-[0-9]{6,}\\.(png(\\.part)?|mp4)");
    return std::regex_match(name, written);
}

// The folder's presets: its .json files, by name.
std::vector<std::string> PresetNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* entries = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(entries)) {
            const std::string name = entry->d_name;
            const size_t extension = std::strlen(kPresetExtension);
            struct stat file {};
            if (name.size() > extension && name[0] != '.' &&
                name.compare(name.size() - extension, extension, kPresetExtension) == 0 &&
                stat((folder + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
                names.push_back(name);
            }
        }
        closedir(entries);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Numbered(const char* pattern, int number) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

}  // namespace

LiveApp::LiveApp(const LiveOptions& options)
    : options_(options),
      session_(options.plugin.empty() ? FindPlugin("") : options.plugin, options.log) {}

LiveApp::~LiveApp() {
    TearDown();
}

// S and R never overwrite a file the run reads ("Save values" writes the --params file, as it
// is asked to): none may be in --out-dir under a name they write, nor be a link's target there.
bool LiveApp::KeepsWhatItReads() const {
    ReadFiles reads;
    reads.Add("the input", options_.input);
    reads.Add("the --params file", options_.paramsFile);
    reads.Add("the plug-in", session_.Path());
    if (!options_.presetDir.empty()) {
        for (const std::string& name : PresetNames(options_.presetDir))
            reads.Add("the preset", options_.presetDir + "/" + name);
    }
    const std::string read = reads.NamedIn(options_.outDir, IsShotOrTakeName);
    return read.empty() ||
           Fail("--out-dir \"" + options_.outDir + "\" would overwrite " + read +
                ": S saves frames and R records takes there as ebs-live-NNNNNN.png and .mp4");
}

bool LiveApp::ReadStartSettings() {
    std::vector<std::string> assignments;
    std::string error;
    // A file that is not there yet is where the first save goes.
    struct stat file {};
    const bool fresh = !options_.paramsFile.empty() &&
                       stat(options_.paramsFile.c_str(), &file) != 0 && errno == ENOENT;
    if (fresh) {
        Say("\"" + options_.paramsFile + "\" does not exist yet: Save values makes it");
    } else if (!options_.paramsFile.empty() &&
               !ReadParameterFile(options_.paramsFile, &assignments, &error)) {
        return Fail(error);
    }
    std::string skipped;
    assignments = KnownAssignments(session_.Table(), assignments, &skipped);
    if (!skipped.empty()) {
        // Said once: on stderr now, in the status line once the window is up.
        status_ = SkippedText(options_.paramsFile, skipped);
        Fail(status_);
    }
    // A name typed on the command line is a mistake to say, not a preset to tolerate.
    assignments.insert(assignments.end(), options_.params.begin(), options_.params.end());
    for (const std::string& assignment : assignments) {
        ParameterSetting setting;
        if (!ParseSetting(session_.Table(), assignment, &setting, &error)) return Fail(error);
    }
    settings_ = assignments;
    return true;
}

bool LiveApp::SetUpGL() {
    const uint32_t width = source_.Width();
    const uint32_t height = source_.Height();
    if (!input_.Create(width, height, RoundUp(width, kTextureAlignment),
                       RoundUp(height, kTextureAlignment)) ||
        !target_.Create(width, height)) {
        return Fail("cannot make " + SizeText(width, height) + " textures in the GL context");
    }
    input_.Upload(source_.First().rgba.data());
    frameIn_.resize(source_.First().rgba.size());
    pixels_.resize(frameIn_.size());
    stats_.Gpu().Create();
    std::string error;
    if (!session_.Instantiate(width, height, &error) ||
        !session_.ApplyAssignments(settings_, &error)) {
        return Fail(error);
    }
    paused_ = options_.startPaused;
    source_.SetPaused(paused_);
    recordingClock_.SetRunning(!paused_, Now());
    // Started paused, the window shows the first frame rather than nothing.
    step_ = paused_;
    return true;
}

// The GL objects go while the window's context is still current.
void LiveApp::TearDown() {
    osc_.Close();  // its thread wakes the window: it goes first
    midi_.Close();
    recorder_.FinishAll();
    ReportTakes();
    if (window_.IsOpen()) {
        session_.Close();
        stats_.Gpu().Destroy();
        input_.Destroy();
        target_.Destroy();
    }
    window_.Close();
    source_.Close();
    session_.Close();
}

int LiveApp::Run() {
    std::string error;
    if (!session_.Load(&error)) {
        Fail("cannot load the plug-in: " + error);
        return kExitFailure;
    }
    if (!ReadStartSettings()) return kExitUsage;
    // S, R and Save values write into --out-dir, presets come from --preset-dir: a folder that
    // is not there is found now, not at the first key press.
    for (const auto& [option, folder, written] :
         {std::make_tuple("--out-dir", options_.outDir, true),
          std::make_tuple("--preset-dir", options_.presetDir, false)}) {
        const std::string reason = folder.empty() ? "" : FolderProblem(folder, written);
        if (!reason.empty()) {
            Fail(std::string("cannot ") + (written ? "write into " : "read ") + option + " \"" +
                 folder + "\": " + reason);
            return kExitUsage;
        }
    }
    if (!KeepsWhatItReads()) return kExitUsage;
    if (!source_.Open({options_.input, options_.width, options_.height, options_.hdrWhite},
                      &error)) {
        Fail(error);
        return kExitFailure;
    }
    // A take is x264 in 4:2:0, whose sides are even: the effect runs at the even size below, as
    // ebs-render makes it for an mp4, scaled rather than padded, and says so once.
    const uint32_t oddWidth = source_.Width();
    const uint32_t oddHeight = source_.Height();
    if (oddWidth % 2 != 0 || oddHeight % 2 != 0) {
        const uint32_t width = std::max(2u, oddWidth & ~1u);
        const uint32_t height = std::max(2u, oddHeight & ~1u);
        source_.Close();
        if (!source_.Open({options_.input, width, height, options_.hdrWhite}, &error)) {
            Fail(error);
            return kExitFailure;
        }
        Say(SizeText(oddWidth, oddHeight) + " became " + SizeText(width, height) +
            ": a take (.mp4) needs even sides");
    }
    if (!window_.Open(options_.windowWidth, options_.windowHeight, source_.Width(),
                      source_.Height(), !options_.noVsync, session_.CopyFolder(),
                      options_.monitor) ||
        !SetUpGL()) {
        TearDown();
        return window_.MonitorRefused() ? kExitUsage : kExitFailure;
    }
    if (options_.fullscreen) window_.ToggleFullscreen();
    ScanPresets();  // the clock it notes the time by runs once the window is up
    if (options_.oscPort != 0) {
        // The listening thread wakes a window that waits for events.
        if (!osc_.Open(
                options_.oscBind, options_.oscPort, options_.oscReply, [] { glfwPostEmptyEvent(); },
                &error)) {
            Fail(error);
            TearDown();
            return kExitFailure;
        }
        Say("listening for OSC on " + options_.oscBind + ":" + std::to_string(options_.oscPort) +
            ", a receive buffer of " + std::to_string(osc_.ReceiveBuffer()) + " bytes (" +
            std::to_string(kReceiveBuffer) + " asked)");
    }
    if (MidiControl::Wanted(options_)) {
        if (!midi_.Open(
                options_, MidiControl::MapPath(options_, ParamsPath()),
                [] { glfwPostEmptyEvent(); }, &error)) {
            Fail(error);
            TearDown();
            return kExitUsage;
        }
        const std::string ports = midi_.Describe();
        Say("MIDI " + ports.substr(0, ports.find('\n')));
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &stop, nullptr);
    window_.OnDisplayLost([this] { DisplayLost(); });
    Say("running " + source_.Description());
    for (const std::string& note : source_.Notes())
        Say(note);
    startSeconds_ = Now();
    Loop();
    runSeconds_ = Now() - startSeconds_;
    TearDown();
    Say(Summary());
    Say("closed");
    return 0;
}

// The averages of the whole run, and what the takes came to.
std::string LiveApp::Summary() const {
    const GpuTimer& gpu = stats_.Gpu();
    const double running = effectClock_.RunningSeconds();
    char summary[320];
    std::snprintf(
        summary, sizeof summary,
        "%d frames of %s processed in %.1f s (%.1f s running, effect at %.2f x real "
        "time), %d shown at %.1f fps; the plug-in took %.2f ms of CPU and %.2f ms of "
        "GPU per frame",
        stats_.ProcessedCount(), SizeText(source_.Width(), source_.Height()).c_str(), runSeconds_,
        running,
        running > 0.0 ? effectClock_.Steps() / EffectClock::kStepsPerSecond / running : 0.0,
        stats_.PresentedCount(), running > 0.0 ? stats_.PresentedCount() / running : 0.0,
        stats_.MeanCpuMilliseconds(),
        gpu.Timed() > 0 ? gpu.TotalMilliseconds() / gpu.Timed() : 0.0);
    if (recorder_.Takes() == 0) return summary;
    char takes[160];
    std::snprintf(takes, sizeof takes,
                  "; %d take%s: %d frames, %d dropped, the encoder at %.0f fps", recorder_.Takes(),
                  recorder_.Takes() == 1 ? "" : "s", recorder_.FramesWritten(),
                  recorder_.FramesDropped(), recorder_.EncoderFps());
    return summary + std::string(takes);
}

// The X server went or the connection to it broke: nothing can be drawn or closed in GL any
// more, but the takes are finished, the summary given and the private copies removed before
// the process ends.
void LiveApp::DisplayLost() {
    Fail("the connection to the display was lost");
    runSeconds_ = Now() - startSeconds_;
    recorder_.FinishAll();
    ReportTakes();
    session_.RemoveCopies();
    Say(Summary());
    Say("closed");
}

// --- The frame loop ----------------------------------------------------------------------------

void LiveApp::Loop() {
    stats_.Start(Now());
    effectClock_.Start(Now());
    effectClock_.SetRunning(!paused_, Now());
    while (!window_.ShouldClose() && g_stop == 0) {
        // Paused with nothing to settle, the window sleeps until something happens.
        window_.PollEvents(paused_ && !step_ && settleFrames_ == 0);
        if (window_.TakeTouched()) settleFrames_ = kSettleFrames;
        HandleKeys(window_.TakeKeys());
        TakeRemote();
        TakeMidi();
        if (window_.ShouldClose()) break;
        if (session_.RebuildFinished(Now())) {
            Reload();
            settleFrames_ = kSettleFrames;
        }

        // The panel's changes from the last frame go in before the next one.
        ApplyPending();
        const int steps = StepsDue();
        for (int i = 0; i < steps && session_.IsRunning(); ++i)
            ProcessFrame();
        if (steps > 0) settleFrames_ = std::max(settleFrames_, 1);
        ReportTakes();
        session_.ReadValues();
        std::vector<std::string> sendLog;
        osc_.Echo(session_.Table(), session_.Values(), &sendLog);
        LogOsc(sendLog);
        if (midi_.IsOpen()) midi_.Feedback(MidiState());
        if (!options_.presetDir.empty() && Now() - presetsScanned_ >= kPresetScanSeconds)
            ScanPresets();

        // Running, every frame is drawn; paused, only while something changed.
        if (paused_ && settleFrames_ == 0) continue;
        if (settleFrames_ > 0) --settleFrames_;
        Draw();
        // After the window's swap, which waited for the frame to be finished: reading it back
        // is then a copy, not a wait.
        WriteRecording();
        if (paused_) {
            stats_.Start(Now());  // the time paused is no frame's time
        } else {
            stats_.Presented(Now());
        }
        if (panelShown_ && ++uiFrames_ >= kUiMapAfterFrames) WriteUiMap();
        window_.SetTitle(Title());
    }
}

// The effect steps this frame owes: by the running time, one for Step.
int LiveApp::StepsDue() {
    int steps = paused_ ? (step_ ? 1 : 0) : effectClock_.StepsDue(Now());
    step_ = false;
    // --frame-limit counts effect steps: the run stops exactly there, Step goes on.
    if (!paused_ && options_.frameLimit > 0 && session_.Frame() < options_.frameLimit) {
        steps = std::min(steps, std::max(options_.frameLimit - session_.Frame(), 0));
    }
    return steps;
}

// The picture, the panel (whose answers are handled here) and the marks over the picture.
void LiveApp::Draw() {
    const LiveWindow::Layout layout = window_.Measure();
    window_.BeginFrame(layout, panelShown_, target_);
    const PanelState state = FillPanel();
    if (panelShown_) {
        HandleActions(panel_.Draw(state, static_cast<float>(layout.width) - layout.panelWidth,
                                  layout.panelWidth, static_cast<float>(layout.height)));
    }
    // The marks are for whoever works the panel. Full screen or without the panel the window
    // is what the audience sees: the effect alone, the state in the title and the terminal.
    if (panelShown_ && !window_.Fullscreen()) {
        Panel::DrawPictureMarks(state, window_.PictureLeft(), window_.PictureTop(),
                                window_.PictureWidth(), window_.PictureHeight());
    }
    window_.EndFrame();
}

// Remote control asks what the panel asks, between the same frames.
void LiveApp::TakeRemote() {
    std::vector<std::string> lines;
    const PanelActions actions = osc_.Take(session_.Table(), session_.Values(), paused_, &lines);
    LogOsc(lines);
    const bool any = !actions.changes.empty() || actions.togglePause || actions.step ||
                     actions.savePng || actions.toggleRecording || actions.saveValues ||
                     !actions.loadPreset.empty() || !actions.learn.empty() ||
                     !actions.unlearn.empty() || !lines.empty();
    if (any) settleFrames_ = kSettleFrames;
    HandleActions(actions);
}

MidiContext LiveApp::MidiState() const {
    MidiContext context;
    context.table = &session_.Table();
    context.values = &session_.Values();
    context.presets = &presets_;
    context.paused = paused_;
    context.recording = recorder_.Recording();
    return context;
}

// A controller asks what the panel asks, between the same frames.
void LiveApp::TakeMidi() {
    if (!midi_.IsOpen()) return;
    std::vector<std::string> lines;
    const PanelActions actions = midi_.Take(MidiState(), session_.Frame(), options_.log, &lines);
    for (const std::string& line : lines)
        Say("MIDI: " + line);
    if (!lines.empty() || !actions.changes.empty()) settleFrames_ = kSettleFrames;
    HandleActions(actions);
}

void LiveApp::LogOsc(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fprintf(stderr, "ebs-live: OSC: %s\n", line.c_str());
        oscLog_.push_back(line);
        if (oscLog_.size() > kMaxOscLog) oscLog_.erase(oscLog_.begin());
    }
}

// What a task switcher shows: the plug-in, the input, and whether it is paused or recording.
std::string LiveApp::Title() const {
    std::string title = "ebs-live - " + (session_.Name().empty() ? "no plug-in" : session_.Name()) +
                        " - " + source_.Description();
    if (paused_) title += " - PAUSED";
    if (recorder_.Recording()) title += " - REC";
    return title;
}

void LiveApp::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    const double now = Now();
    effectClock_.SetRunning(!paused, now);
    recordingClock_.SetRunning(!paused, now);
    source_.SetPaused(paused);
    settleFrames_ = kSettleFrames;
}

void LiveApp::HandleKeys(const std::vector<int>& keys) {
    for (int key : keys) {
        switch (key) {
            case GLFW_KEY_ESCAPE:
                window_.RequestClose();
                break;
            case GLFW_KEY_SPACE:
                SetPaused(!paused_);
                break;
            case GLFW_KEY_F:
                window_.ToggleFullscreen();
                break;
            case GLFW_KEY_S:
                SavePng();
                break;
            case GLFW_KEY_R:
                ToggleRecording();
                break;
            case GLFW_KEY_TAB:
                panelShown_ = !panelShown_;
                break;
            default:
                if (key >= GLFW_KEY_1 && key < GLFW_KEY_1 + static_cast<int>(kPresetKeys)) {
                    ScanPresets();
                    const size_t number = static_cast<size_t>(key - GLFW_KEY_1);
                    if (number < presets_.size()) {
                        LoadPreset(presets_[number]);
                    } else if (!options_.presetDir.empty()) {
                        Status("no preset " + std::to_string(number + 1) + ": \"" +
                               options_.presetDir + "\" holds " + std::to_string(presets_.size()));
                    }
                }
                break;
        }
    }
}

void LiveApp::ProcessFrame() {
    if (source_.IsMoving() && source_.TakeFrame(&frameIn_)) input_.Upload(frameIn_.data());
    stats_.Gpu().Begin();
    const auto start = std::chrono::steady_clock::now();
    const ffhost::CheckedAnswer answer = session_.ProcessFrame(input_.Texture(), target_);
    const double cpu =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    stats_.Gpu().End();
    stats_.Processed(cpu);
    const int frame = session_.Frame();
    if (answer.answer.Failed()) Error("the plug-in failed frame " + std::to_string(frame));
    if (options_.frameLimit > 0 && frame == options_.frameLimit) {
        SetPaused(true);
        Say("paused at frame " + std::to_string(frame));
    }
}

PanelState LiveApp::FillPanel() {
    PanelState state;
    state.running = session_.IsRunning();
    state.pluginName = session_.Name();
    state.pluginPath = session_.Path();
    state.input = source_.Description();
    state.gl = window_.Description();
    state.table = &session_.Table();
    state.values = &session_.Values();
    state.displays = session_.Displays();
    state.thumbnail = session_.Thumbnail();
    state.thumbnailWidth = session_.ThumbnailWidth();
    state.thumbnailHeight = session_.ThumbnailHeight();
    state.frame = session_.Frame();
    state.fps = stats_.Fps();
    state.effectSpeed = effectClock_.Speed();
    state.cpuMilliseconds = stats_.RecentCpuMilliseconds();
    state.gpuMilliseconds = stats_.Gpu().Milliseconds().Mean();
    state.gpuTimed = stats_.Gpu().Milliseconds().Count() > 0;
    state.paused = paused_;
    state.recording = recorder_.Recording();
    state.recordingPath = recordingPath_;
    const int dropped = recorder_.Dropped();
    if (dropped > 0) state.recordingPath += " (" + std::to_string(dropped) + " frames dropped)";
    state.fullscreen = window_.Fullscreen();
    state.reloads = reloads_;
    state.error = pluginError_;
    for (const std::string& error : errors_)
        state.error += (state.error.empty() ? "" : "\n") + error;
    const std::string decoder = source_.DecoderError();
    if (!decoder.empty()) state.error += (state.error.empty() ? "" : "\n") + decoder;
    state.status = status_;
    state.warnings = &session_.Warnings();
    state.warningCount = session_.WarningCount();
    state.log = &session_.Log();
    state.osc = osc_.Describe();
    state.oscLog = &oscLog_;
    if (midi_.IsOpen()) state.midi = midi_.Describe();
    state.paramsPath = ParamsPath();
    state.presetDir = options_.presetDir;
    state.presets = &presets_;
    state.frameMilliseconds = stats_.Plot().data();
    state.frameSamples = static_cast<int>(stats_.Plot().size());
    return state;
}

void LiveApp::HandleActions(const PanelActions& actions) {
    pending_.insert(pending_.end(), actions.changes.begin(), actions.changes.end());
    if (actions.togglePause) SetPaused(!paused_);
    if (actions.step) {
        SetPaused(true);
        step_ = true;
    }
    if (actions.savePng) SavePng();
    if (actions.toggleRecording) ToggleRecording();
    if (actions.toggleFullscreen) window_.ToggleFullscreen();
    if (!actions.loadPreset.empty()) LoadPreset(actions.loadPreset);
    std::string said;
    if (!actions.learn.empty()) midi_.Learn(session_.Table(), actions.learn, &said);
    if (!actions.unlearn.empty()) midi_.Unlearn(session_.Table(), actions.unlearn, &said);
    if (!said.empty()) Status(midi_.IsOpen() ? said : "MIDI is off (no --midi): " + said);
    // A save after changes (a controller's bundle of values, then /ebs/save) saves them.
    if (actions.saveValues) {
        ApplyPending();
        session_.ReadValues();
        SaveValues();
    }
}

void LiveApp::ApplyPending() {
    std::string refused;
    if (!session_.Apply(pending_, &refused)) Status(refused);
    pending_.clear();
}

// Written again whenever a control moves.
void LiveApp::WriteUiMap() {
    if (options_.uiMap.empty()) return;
    const LiveWindow::Layout layout = window_.Measure();
    std::string map =
        "window\t" + std::to_string(layout.width) + "\t" + std::to_string(layout.height) + "\n";
    for (const ControlPosition& p : panel_.Positions()) {
        map += p.name + "\t" + std::to_string(std::lround(p.x)) + "\t" +
               std::to_string(std::lround(p.y)) + "\n";
    }
    if (map == uiMap_) return;
    uiMap_ = map;
    const std::string temporary = options_.uiMap + ".part";
    std::ofstream(temporary, std::ios::trunc) << map;
    std::rename(temporary.c_str(), options_.uiMap.c_str());
}

// --- Actions -----------------------------------------------------------------------------------

std::string LiveApp::OutPath(const std::string& name) const {
    return options_.outDir + "/" + name;
}

std::string LiveApp::ParamsPath() const {
    return options_.paramsFile.empty() ? OutPath("ebs-live-params.json") : options_.paramsFile;
}

void LiveApp::Status(const std::string& text) {
    status_ = text;
    Say(text);
}

void LiveApp::Done(const std::string& text) {
    errors_.clear();
    Status(text);
}

// Errors stack, the latest last, until an action succeeds.
void LiveApp::Error(const std::string& text) {
    Fail(text);
    status_.clear();
    if (!errors_.empty() && errors_.back() == text) return;
    errors_.push_back(text);
    if (errors_.size() > kMaxErrors) errors_.erase(errors_.begin());
}

void LiveApp::SavePng() {
    const int frame = session_.Frame();
    if (frame == 0) {
        Status("nothing rendered yet to save");
        return;
    }
    const std::string path = OutPath(Numbered(kShotPattern, frame));
    const std::string temporary = path + ".part";
    std::string error;
    target_.ReadPixels(&pixels_);
    if (!WritePng(temporary, target_.Width(), target_.Height(), pixels_.data(), &error) ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        Error(error.empty() ? "cannot write \"" + path + "\": " + std::strerror(errno)
                            : Replace(error, temporary, path));
        return;
    }
    Done("saved " + path);
}

void LiveApp::ToggleRecording() {
    if (recorder_.Recording()) {
        StopRecording();
        return;
    }
    recordingPath_ = OutPath(Numbered(kTakePattern, session_.Frame() + 1));
    recorder_.Start(recordingPath_, target_.Width(), target_.Height(), RecordingClock::kFps);
    droppingSaid_ = false;
    takeSteps_ = effectClock_.Steps();
    takeRunning_ = effectClock_.RunningSeconds();
    recordingClock_.Start(Now());
    recordingClock_.SetRunning(!paused_, Now());
    Done("recording " + recordingPath_);
}

// The picture on screen stands for every frame period of the wall clock it was shown, so the
// take plays as long as it was watched. The recorder takes it only when its queue has room.
void LiveApp::WriteRecording() {
    if (!recorder_.Recording()) return;
    const int frames = recordingClock_.FramesDue(Now());
    if (frames == 0 || session_.Frame() == 0) return;
    recorder_.Offer(frames,
                    [this](std::vector<uint8_t>* picture) { target_.ReadPixelsBottomUp(picture); });
    if (!droppingSaid_ && recorder_.Dropped() > 0) {
        droppingSaid_ = true;
        Say("recording " + recordingPath_ +
            ": the encoder is behind; the take drops frames (repeating the last one kept), the "
            "picture does not wait");
    }
}

// The take is finished behind the picture; ReportTakes says when. Answers the status line.
std::string LiveApp::StopRecording() {
    if (!recorder_.Recording()) return "";
    recorder_.Stop();
    // The proof that the picture never waited for the encoder.
    const double running = effectClock_.RunningSeconds() - takeRunning_;
    char speed[96] = "";
    if (running > 0.0) {
        std::snprintf(speed, sizeof speed, " (the effect at %.2f x real time while recording)",
                      (effectClock_.Steps() - takeSteps_) / EffectClock::kStepsPerSecond / running);
    }
    Status("finishing " + recordingPath_ + speed);
    return status_;
}

// What became of the takes that ended since the last frame.
void LiveApp::ReportTakes() {
    for (const TakeReport& take : recorder_.Finished()) {
        if (!take.error.empty() && (!take.started || take.offered > 0)) {
            // Written as fragments, what the encoder finished before it failed plays: kept.
            struct stat file {};
            const bool kept =
                take.frames > 0 && stat(take.path.c_str(), &file) == 0 && file.st_size > 0;
            if (!kept) std::remove(take.path.c_str());
            char written[96] = "";
            if (kept) {
                std::snprintf(written, sizeof written,
                              "; what it wrote before (up to %.1f s) is kept", take.Seconds());
            }
            Error("recording \"" + take.path + "\" failed: " + take.error + written);
        } else if (take.offered == 0) {
            std::remove(take.path.c_str());
            Status("nothing recorded: no frame was made while recording; no file written");
        } else {
            char counts[160];
            std::snprintf(counts, sizeof counts,
                          " (%.2f s, %d frames, %d dropped; the encoder at %.0f fps)",
                          take.Seconds(), take.frames, take.dropped, take.encoderFps);
            Done("recorded " + take.path + counts);
        }
    }
}

// The user's preset is never lost by accident: nothing is written without a plug-in, values the
// file holds for parameters this build does not have stay in it, and a save over a file that
// cannot be read as one says so and waits for a second save.
void LiveApp::SaveValues() try {
    const std::string path = ParamsPath();
    if (!session_.IsRunning()) {
        Status("not saved: no plug-in is loaded; \"" + path + "\" is left as it was");
        return;
    }
    std::vector<std::string> held;
    std::string unreadable;
    std::string dropped;
    std::string kept;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (ReadParameterFile(path, &held, &unreadable)) {
            std::ifstream in(path, std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            dropped = "what it holds now (" + unreadable + ")";
        }
    }
    if (!dropped.empty() && confirmedDrop_ != path + "\n" + dropped) {
        confirmedDrop_ = path + "\n" + dropped;
        Status("not saved: saving would drop " + dropped + " from \"" + path +
               "\"; Save values again to replace it");
        return;
    }
    confirmedDrop_.clear();
    std::string skipped;
    KnownAssignments(session_.Table(), held, &skipped);
    std::string error;
    if (!WriteParameterFile(path, session_.Table(), session_.Values(), &error, kept)) {
        Error(error);
        return;
    }
    Done("saved values to " + path +
         (skipped.empty() ? "" : " (kept " + skipped + ", which this plug-in does not have)") +
         (dropped.empty() ? "" : " (dropped " + dropped + ")"));
} catch (const std::exception& failure) {
    // The save is refused and the file left as it was; the show goes on.
    Error("not saved: " + Printable(failure.what()));
}

// --- Presets -----------------------------------------------------------------------------------

// The preset folder's .json files by name; only these are ever opened by a recall.
void LiveApp::ScanPresets() {
    presetsScanned_ = Now();
    if (!options_.presetDir.empty()) presets_ = PresetNames(options_.presetDir);
}

// A preset by its file name, with or without ".json". What it holds goes in as the panel's
// changes do, and is echoed as they are; where Save writes stays as it was.
void LiveApp::LoadPreset(std::string name) try {
    if (options_.presetDir.empty()) {
        Status("no preset " + Quote(name) + " to load: there is no --preset-dir");
        return;
    }
    ScanPresets();
    const auto found = std::find_if(presets_.begin(), presets_.end(), [&](const std::string& file) {
        return file == name || file == name + kPresetExtension;
    });
    if (found == presets_.end()) {
        Status("no preset " + Quote(name) + " in " + Quote(options_.presetDir));
        return;
    }
    if (!session_.IsRunning()) {
        Status("preset " + Quote(*found) + " not loaded: no plug-in is loaded");
        return;
    }
    const std::string path = options_.presetDir + "/" + *found;
    std::vector<std::string> assignments;
    std::string error;
    if (!ReadParameterFile(path, &assignments, &error)) {
        Error(error);
        return;
    }
    std::string skipped;
    std::string refused;
    std::vector<ParameterSetting> settings;  // go in together, once all is read
    for (const std::string& assignment :
         KnownAssignments(session_.Table(), assignments, &skipped)) {
        ParameterSetting setting;
        if (ParseSetting(session_.Table(), assignment, &setting, &error)) {
            settings.push_back(setting);
        } else {
            refused += (refused.empty() ? "" : "; ") + error;
        }
    }
    pending_.insert(pending_.end(), settings.begin(), settings.end());
    std::string text = "loaded preset " + Printable(path);
    if (!skipped.empty()) {
        text += "; " + SkippedText(*found, skipped);
        Fail(SkippedText(path, skipped));
    }
    if (!refused.empty()) {
        text += "; refused " + refused;
        Fail("preset " + Quote(path) + ": refused " + refused);
    }
    Done(text);
    settleFrames_ = kSettleFrames;
} catch (const std::exception& failure) {
    // The recall is refused as a whole; the show goes on with the values it had.
    Error("preset " + Quote(name) + " not loaded: " + Printable(failure.what()));
}

void LiveApp::Reload() {
    const std::string recording = StopRecording();
    const std::string ended = recording.empty() ? "" : "; the recording ended: " + recording;
    std::string error;
    if (!session_.Reload(source_.Width(), source_.Height(), &error)) {
        pluginError_ = "reload of \"" + session_.Path() + "\" failed: " + error;
        Fail(pluginError_);
        status_ = ended.empty() ? "" : ended.substr(2);
        return;
    }
    ++reloads_;
    pluginError_.clear();
    // The plug-in counts its own time from instantiation; FFGL gives a host no call to set it.
    Done("reloaded " + session_.Path() + " (the effect's clock starts again)" + ended);
}

}  // namespace ebs
