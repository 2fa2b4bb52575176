#include "live_app.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "gl_reset.h"
#include "ffgl_host/gl.h"
#include "app/image_io.h"
#include "app/messages.h"
#include "app/plugin_identity.h"
#include "app/plugin_path.h"
#include "app/plugin_probe.h"
#include "app/values.h"

namespace ebs {

namespace {

constexpr int kGlMajor = 4;
constexpr int kGlMinor = 1;
constexpr const char* kGlslVersion = "#version 410 core";
constexpr const char* kWindowTitle = "ebs-live - ZAN EBS Alert";
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kFontPixels = 15.0f;
constexpr float kPanelWidth = 400.0f;
constexpr float kPanelHeight = 900.0f;
// The window starts at the frame's size plus the panel, shrunk to fit this much of the screen.
constexpr float kScreenShare = 0.9f;
// Hosts hand plug-ins textures larger than the picture, as ebs-render does.
constexpr uint32_t kTextureAlignment = 64;
constexpr double kWatchSeconds = 0.5;
constexpr double kPausedWaitSeconds = 1.0 / 60.0;
constexpr size_t kMaxLogLines = 200;
constexpr size_t kMaxWarnings = 100;
constexpr int kUiMapAfterFrames = 3;  // ImGui settles its layout in the first frames
constexpr double kEffectFps = 60.0;

volatile sig_atomic_t g_stop = 0;
std::string g_glfwError;
std::vector<std::string> g_log;
bool g_printLog = false;

void OnSignal(int) {
    g_stop = 1;
}

void OnGlfwError(int, const char* description) {
    g_glfwError = description != nullptr ? description : "unknown error";
}

void OnLogLine(const char* line) {
    const std::string text = line != nullptr ? line : "(null)";
    if (g_printLog) std::fprintf(stderr, "%s\n", text.c_str());
    g_log.push_back(text);
    if (g_log.size() > kMaxLogLines) g_log.erase(g_log.begin());
}

void Say(const std::string& message) {
    std::fprintf(stdout, "ebs-live: %s\n", message.c_str());
    std::fflush(stdout);
}

double Now() {
    return glfwGetTime();
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Numbered(const char* pattern, int number) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Keeps every library loaded now (the GL driver's among them) loaded until the process ends,
// except the plug-in copies, which reloads must be able to unload. The driver keeps some
// allocations for the life of the process; unloaded at glfwTerminate, they could no longer be
// traced to it by a leak checker.
void PinLibrariesOutside(const std::string& pluginFolder) {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* folder) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (!name.empty() && name.rfind(*static_cast<std::string*>(folder), 0) != 0) {
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        const_cast<std::string*>(&pluginFolder));
}

}  // namespace

LiveApp::LiveApp(const LiveOptions& options) : options_(options) {
    pluginPath_ = options.plugin.empty() ? FindPlugin("") : options.plugin;
    g_printLog = options.log;
}

LiveApp::~LiveApp() {
    TearDown();
}

void LiveApp::OnKey(int key, int action, int mods) {
    if (action != GLFW_PRESS || (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0) {
        return;
    }
    // Typing into a text field is not a command.
    if (imgui_ && ImGui::GetIO().WantTextInput) return;
    keys_.push_back(key);
}

// --- Before the window -------------------------------------------------------------------------

// The plug-in is loaded from a private copy, so a rebuild can replace the file while it is in
// use and the next load always reads the new one.
bool LiveApp::LoadPlugin(std::string* error) {
    if (stat(pluginPath_.c_str(), &watched_) != 0) {
        *error = "cannot read \"" + pluginPath_ + "\": " + std::strerror(errno);
        return false;
    }
    std::string copy;
    if (!copies_.Copy(pluginPath_, &copy, error)) return false;
    const bool loaded = LoadPluginSafely(copy, &plugin_, error);
    std::remove(copy.c_str());  // the mapping stays; the name is not needed any more
    if (!loaded) {
        *error = Replace(*error, copy, pluginPath_);
        return false;
    }
    plugin_.SetLogCallback(&OnLogLine);
    pluginName_ = ReadIdentity(plugin_).name;
    table_ = ReadParameters(plugin_);
    values_.assign(table_.size(), ParameterSetting{});
    return true;
}

bool LiveApp::ReadStartSettings() {
    std::vector<std::string> assignments;
    std::string error;
    if (!options_.paramsFile.empty() &&
        !ReadParameterFile(options_.paramsFile, &assignments, &error)) {
        return Fail(error);
    }
    assignments.insert(assignments.end(), options_.params.begin(), options_.params.end());
    for (const std::string& assignment : assignments) {
        ParameterSetting setting;
        if (!ParseSetting(table_, assignment, &setting, &error)) return Fail(error);
    }
    settings_ = assignments;
    return true;
}

// --- The window ------------------------------------------------------------------------------

bool LiveApp::OpenWindow() {
    glfwSetErrorCallback(&OnGlfwError);
    if (!glfwInit()) {
        return Fail("no display to open a window on (" + g_glfwError +
                    "); run it in a desktop session, or under xvfb-run");
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kGlMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kGlMinor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // Not forward-compatible: FFGL hosts hand plug-ins a plain core context (wide lines work).
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_FALSE);

    const uint32_t frameWidth = source_.Width();
    const uint32_t frameHeight = source_.Height();
    int width = static_cast<int>(options_.windowWidth);
    int height = static_cast<int>(options_.windowHeight);
    if (width == 0) {
        float w = static_cast<float>(frameWidth) + kPanelWidth;
        float h = static_cast<float>(frameHeight);
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
        if (mode != nullptr) {
            const float fit =
                std::min({1.0f, mode->width * kScreenShare / w, mode->height * kScreenShare / h});
            if (fit < 1.0f) {
                // Shrink the picture, keep the panel's width.
                const float picture =
                    std::min(mode->width * kScreenShare - kPanelWidth,
                             frameWidth * mode->height * kScreenShare / frameHeight);
                w = std::max(picture, kPanelWidth) + kPanelWidth;
                h = picture * frameHeight / frameWidth;
            }
        }
        width = static_cast<int>(w);
        // Tall enough for the whole panel when the screen is.
        const float panelHeight =
            mode != nullptr ? std::min(kPanelHeight, mode->height * kScreenShare) : kPanelHeight;
        height = static_cast<int>(std::max(h, panelHeight));
    }
    window_ = glfwCreateWindow(width, height, kWindowTitle, nullptr, nullptr);
    if (window_ == nullptr) {
        return Fail("no OpenGL " + std::to_string(kGlMajor) + "." + std::to_string(kGlMinor) +
                    " core context for a window (" + g_glfwError +
                    "); the display's driver must offer OpenGL 4.1 core (Mesa's llvmpipe does)");
    }
    glfwMakeContextCurrent(window_);
    PinLibrariesOutside(copies_.Folder());
    glfwSwapInterval(options_.noVsync ? 0 : 1);

    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    const std::string version = Text(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const std::string renderer = Text(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (major * 10 + minor < kGlMajor * 10 + kGlMinor ||
        (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
        return Fail("the window's context is OpenGL " + version + "; the plug-in needs 4.1 core");
    }
    glDescription_ = renderer + "\nGL " + version;
    std::fprintf(stderr, "ebs-live: %s, GL %s\n", renderer.c_str(), version.c_str());

    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int, int action, int mods) {
        static_cast<LiveApp*>(glfwGetWindowUserPointer(window))->OnKey(key, action, mods);
    });
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    Panel::Style(access(kFontPath, R_OK) == 0 ? kFontPath : "", kFontPixels);
    // ImGui's callbacks call ours first.
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    imgui_ = true;
    if (options_.fullscreen) ToggleFullscreen();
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
    gpuTimer_.Create();
    std::string error;
    if (!Instantiate(&error)) return Fail(error);
    for (const std::string& assignment : settings_) {
        ParameterSetting setting;
        if (!ParseSetting(table_, assignment, &setting, &error) ||
            !ApplySetting(plugin_, instance_->Handle(), table_, setting, &error)) {
            return Fail(error);
        }
    }
    MakeThumbnail();
    paused_ = options_.startPaused;
    return true;
}

bool LiveApp::Instantiate(std::string* error) {
    const size_t logBefore = g_log.size();
    instance_ = std::make_unique<ffhost::Instance>(plugin_);
    const ffhost::CheckedAnswer made = instance_->Instantiate(source_.Width(), source_.Height());
    Note(made.violations, "instantiation", 0);
    if (made.answer.Failed()) {
        instance_.reset();
        *error =
            "the plug-in refused to instantiate at " + SizeText(source_.Width(), source_.Height());
        for (size_t i = std::min(logBefore, g_log.size()); i < g_log.size(); ++i)
            *error += "\n  " + g_log[i];
        return false;
    }
    frame_ = 0;
    return true;
}

void LiveApp::Deinstantiate() {
    if (instance_ == nullptr) return;
    if (instance_->IsLive()) Note(instance_->Deinstantiate().violations, "de-instantiation", 0);
    instance_.reset();
}

// The preview image the plug-in paints when it is loaded, as a texture for the panel.
void LiveApp::MakeThumbnail() {
    if (thumbnail_ != 0) glDeleteTextures(1, &thumbnail_);
    thumbnail_ = 0;
    Image preview;
    if (!ReadPreview(plugin_, &preview)) return;
    glGenTextures(1, &thumbnail_);
    glBindTexture(GL_TEXTURE_2D, thumbnail_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(preview.width),
                 static_cast<GLsizei>(preview.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 preview.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    thumbnailWidth_ = preview.width;
    thumbnailHeight_ = preview.height;
}

void LiveApp::TearDown() {
    if (window_ == nullptr) {
        source_.Close();
        plugin_.Unload();
        if (glfwGetCurrentContext() == nullptr) glfwTerminate();
        return;
    }
    StopRecording();
    Deinstantiate();
    if (thumbnail_ != 0) glDeleteTextures(1, &thumbnail_);
    thumbnail_ = 0;
    gpuTimer_.Destroy();
    input_.Destroy();
    target_.Destroy();
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        imgui_ = false;
    }
    glfwDestroyWindow(window_);
    window_ = nullptr;
    glfwTerminate();
    source_.Close();
    plugin_.Unload();
}

// --- The frame loop ----------------------------------------------------------------------------

int LiveApp::Run() {
    std::string error;
    if (!LoadPlugin(&error)) {
        Fail("cannot load the plug-in: " + error);
        return kExitFailure;
    }
    if (!ReadStartSettings()) return kExitUsage;
    if (!source_.Open({options_.input, options_.width, options_.height}, &error)) {
        Fail(error);
        return kExitFailure;
    }
    if (!OpenWindow() || !SetUpGL()) {
        TearDown();
        return kExitFailure;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    Say("running " + source_.Description());
    const double start = Now();
    Loop();
    const double seconds = Now() - start;
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "%d frames of %s in %.1f s, %.1f fps; the plug-in took %.2f ms of CPU and "
                  "%.2f ms of GPU per frame",
                  presented_, SizeText(source_.Width(), source_.Height()).c_str(), seconds,
                  seconds > 0.0 ? presented_ / seconds : 0.0,
                  processed_ > 0 ? totalCpuMilliseconds_ / processed_ : 0.0,
                  gpuTimer_.Timed() > 0 ? gpuTimer_.TotalMilliseconds() / gpuTimer_.Timed() : 0.0);
    TearDown();
    Say(summary);
    Say("closed");
    return 0;
}

void LiveApp::Loop() {
    lastPresent_ = Now();
    while (!glfwWindowShouldClose(window_) && g_stop == 0) {
        if (paused_ && !step_ && !recording_) {
            glfwWaitEventsTimeout(kPausedWaitSeconds);
        } else {
            glfwPollEvents();
        }
        for (int key : keys_) {
            switch (key) {
                case GLFW_KEY_ESCAPE:
                    glfwSetWindowShouldClose(window_, GLFW_TRUE);
                    break;
                case GLFW_KEY_SPACE:
                    paused_ = !paused_;
                    break;
                case GLFW_KEY_F:
                    ToggleFullscreen();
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
                    break;
            }
        }
        keys_.clear();
        if (glfwWindowShouldClose(window_)) break;
        WatchPlugin();

        // The panel's changes from the last frame go in before the next one.
        ApplyChanges(pending_);
        pending_.clear();
        if (instance_ != nullptr && (!paused_ || step_)) ProcessFrame();
        step_ = false;
        if (instance_ != nullptr) ReadValues();

        int fbWidth = 0;
        int fbHeight = 0;
        int winWidth = 0;
        int winHeight = 0;
        glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
        glfwGetWindowSize(window_, &winWidth, &winHeight);
        const float scale = winWidth > 0 ? static_cast<float>(fbWidth) / winWidth : 1.0f;
        const float panelWidth = std::min(kPanelWidth, static_cast<float>(winWidth));
        Present(fbWidth, fbHeight, panelShown_, panelWidth * scale);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        {
            PanelState state;
            state.pluginName = pluginName_;
            state.pluginPath = pluginPath_;
            state.input = source_.Description();
            state.gl = glDescription_;
            state.table = &table_;
            state.values = &values_;
            if (instance_ != nullptr) {
                for (size_t i = 0; i < table_.size(); ++i) {
                    state.displays.push_back(
                        Text(plugin_.GetParameterDisplay(instance_->Handle(), table_[i].index)
                                 .AsText()));
                }
            }
            state.thumbnail = thumbnail_;
            state.thumbnailWidth = thumbnailWidth_;
            state.thumbnailHeight = thumbnailHeight_;
            state.frame = frame_;
            state.fps = frameSeconds_.Mean() > 0.0 ? 1.0 / frameSeconds_.Mean() : 0.0;
            state.cpuMilliseconds = cpuMilliseconds_.Mean();
            state.gpuMilliseconds = gpuTimer_.Milliseconds().Mean();
            state.gpuTimed = gpuTimer_.Milliseconds().Count() > 0;
            state.paused = paused_;
            state.recording = recording_;
            state.recordingPath = recordingPath_;
            state.fullscreen = fullscreen_;
            state.reloads = reloads_;
            state.error = error_;
            const std::string decoder = source_.DecoderError();
            if (!decoder.empty()) state.error += (state.error.empty() ? "" : "\n") + decoder;
            state.status = status_;
            state.warnings = &warnings_;
            state.warningCount = warningCount_;
            state.log = &g_log;
            state.paramsPath =
                options_.paramsFile.empty() ? OutPath("ebs-live-params.json") : options_.paramsFile;
            state.frameMilliseconds = plotted_.data();
            state.frameSamples = static_cast<int>(plotted_.size());
            if (panelShown_) {
                HandleActions(panel_.Draw(state, static_cast<float>(winWidth) - panelWidth,
                                          panelWidth, static_cast<float>(winHeight)));
            }
            Panel::DrawBadges(state, pictureLeft_ / scale, pictureTop_ / scale);
        }
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window_);

        const double now = Now();
        frameSeconds_.Add(now - lastPresent_);
        frameHistory_[historyNext_] = static_cast<float>((now - lastPresent_) * 1e3);
        historyNext_ = (historyNext_ + 1) % kHistory;
        historyCount_ = std::min(historyCount_ + 1, kHistory);
        plotted_.clear();
        for (int i = historyCount_; i > 0; --i)
            plotted_.push_back(frameHistory_[(historyNext_ - i + kHistory) % kHistory]);
        lastPresent_ = now;
        ++presented_;
        if (panelShown_ && ++uiFrames_ >= kUiMapAfterFrames) WriteUiMap();
    }
}

void LiveApp::ProcessFrame() {
    if (source_.IsMoving() && source_.TakeFrame(&frameIn_)) input_.Upload(frameIn_.data());
    gpuTimer_.Begin();
    const auto start = std::chrono::steady_clock::now();
    const ffhost::CheckedAnswer answer = instance_->ProcessFrame(input_.Texture(), target_);
    const double cpu =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    gpuTimer_.End();
    cpuMilliseconds_.Add(cpu);
    totalCpuMilliseconds_ += cpu;
    ++processed_;
    ++frame_;
    if (answer.answer.Failed()) {
        error_ = "the plug-in failed frame " + std::to_string(frame_);
    }
    Note(answer.violations, "frame", frame_);
    if (recording_) {
        std::string error;
        target_.ReadPixels(&pixels_);
        if (!writer_.WriteFrame(pixels_.data(), &error)) {
            error_ = error;
            StopRecording();
        }
    }
    if (options_.frameLimit > 0 && frame_ == options_.frameLimit) {
        paused_ = true;
        Say("paused at frame " + std::to_string(frame_));
    }
}

void LiveApp::ApplyChanges(const std::vector<ParameterSetting>& changes) {
    if (instance_ == nullptr) return;
    for (const ParameterSetting& change : changes) {
        const ffhost::Answer answer =
            change.isText
                ? plugin_.SetParameterText(instance_->Handle(), change.index, change.text.c_str())
                : plugin_.SetParameterFloat(instance_->Handle(), change.index, change.value);
        if (answer.Failed()) {
            status_ = "the plug-in refused a value for parameter " + std::to_string(change.index);
        }
    }
}

// What the instance holds now (code 9), which is what the panel shows.
void LiveApp::ReadValues() {
    values_.resize(table_.size());
    for (size_t i = 0; i < table_.size(); ++i) {
        const ffhost::Answer answer = plugin_.GetParameter(instance_->Handle(), table_[i].index);
        values_[i].index = table_[i].index;
        values_[i].isText = ffgl::IsTextType(table_[i].type);
        if (values_[i].isText) {
            values_[i].text = Text(answer.AsText());
        } else {
            values_[i].value = answer.AsFloat();
        }
    }
}

void LiveApp::HandleActions(const PanelActions& actions) {
    pending_.insert(pending_.end(), actions.changes.begin(), actions.changes.end());
    if (actions.togglePause) paused_ = !paused_;
    if (actions.step) {
        paused_ = true;
        step_ = true;
    }
    if (actions.savePng) SavePng();
    if (actions.toggleRecording) ToggleRecording();
    if (actions.toggleFullscreen) ToggleFullscreen();
    if (actions.saveValues) SaveValues();
}

// The output frame, as large as fits beside the panel, keeping its shape.
void LiveApp::Present(int framebufferWidth, int framebufferHeight, bool panelShown,
                      float panelWidth) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glClearColor(0.02f, 0.02f, 0.025f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float areaWidth = static_cast<float>(framebufferWidth) - (panelShown ? panelWidth : 0.0f);
    if (areaWidth <= 0.0f || framebufferHeight <= 0 || target_.Framebuffer() == 0) return;
    const float fit = std::min(areaWidth / target_.Width(),
                               static_cast<float>(framebufferHeight) / target_.Height());
    const int width = static_cast<int>(std::lround(target_.Width() * fit));
    const int height = static_cast<int>(std::lround(target_.Height() * fit));
    const int x = static_cast<int>((areaWidth - width) / 2.0f);
    const int y = (framebufferHeight - height) / 2;
    pictureLeft_ = static_cast<float>(x);
    pictureTop_ = static_cast<float>(framebufferHeight - y - height);
    const bool exact =
        width == static_cast<int>(target_.Width()) && height == static_cast<int>(target_.Height());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.Framebuffer());
    glBlitFramebuffer(0, 0, static_cast<GLint>(target_.Width()),
                      static_cast<GLint>(target_.Height()), x, y, x + width, y + height,
                      GL_COLOR_BUFFER_BIT, exact ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Written again whenever a control moves.
void LiveApp::WriteUiMap() {
    if (options_.uiMap.empty()) return;
    int width = 0;
    int height = 0;
    glfwGetWindowSize(window_, &width, &height);
    std::string map = "window\t" + std::to_string(width) + "\t" + std::to_string(height) + "\n";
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

void LiveApp::Status(const std::string& text) {
    status_ = text;
    Say(text);
}

void LiveApp::SavePng() {
    if (frame_ == 0) {
        Status("nothing rendered yet to save");
        return;
    }
    const std::string path = OutPath(Numbered("ebs-live-%06d.png", frame_));
    const std::string temporary = path + ".part";
    std::string error;
    target_.ReadPixels(&pixels_);
    if (!WritePng(temporary, target_.Width(), target_.Height(), pixels_.data(), &error) ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error_ = error.empty() ? "cannot write \"" + path + "\": " + std::strerror(errno) : error;
        Fail(error_);
        return;
    }
    Status("saved " + path);
}

void LiveApp::ToggleRecording() {
    if (recording_) {
        StopRecording();
        return;
    }
    if (!IsOnPath(kFfmpeg)) {
        error_ = "recording needs ffmpeg on PATH (Debian package ffmpeg)";
        return;
    }
    recordingPath_ = OutPath(Numbered("ebs-live-%06d.mp4", frame_ + 1));
    recordingTemporary_ = recordingPath_ + ".part";
    std::string error;
    if (!writer_.Open(recordingTemporary_, recordingPath_, target_.Width(), target_.Height(),
                      kEffectFps, &error)) {
        error_ = error;
        return;
    }
    recording_ = true;
    Status("recording " + recordingPath_);
}

void LiveApp::StopRecording() {
    if (!recording_) return;
    recording_ = false;
    std::string error;
    if (!writer_.Finish(&error) ||
        std::rename(recordingTemporary_.c_str(), recordingPath_.c_str()) != 0) {
        std::remove(recordingTemporary_.c_str());
        error_ = error.empty() ? "cannot write \"" + recordingPath_ + "\"" : error;
        Fail(error_);
        return;
    }
    Status("recorded " + recordingPath_);
}

void LiveApp::SaveValues() {
    const std::string path =
        options_.paramsFile.empty() ? OutPath("ebs-live-params.json") : options_.paramsFile;
    std::string error;
    if (!WriteParameterFile(path, table_, values_, &error)) {
        error_ = error;
        Fail(error);
        return;
    }
    Status("saved values to " + path);
}

void LiveApp::ToggleFullscreen() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (!fullscreen_) {
        if (mode == nullptr) return;
        int* p = windowedPlacement_;
        glfwGetWindowPos(window_, &p[0], &p[1]);
        glfwGetWindowSize(window_, &p[2], &p[3]);
        glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        fullscreen_ = true;
    } else {
        const int* p = windowedPlacement_;
        glfwSetWindowMonitor(window_, nullptr, p[0], p[1], p[2], p[3], GLFW_DONT_CARE);
        fullscreen_ = false;
    }
    glfwSwapInterval(options_.noVsync ? 0 : 1);
}

// --- Reload ------------------------------------------------------------------------------------

// A changed file is loaded once it has stopped changing between two looks, so a half-written
// library from a running build is not picked up.
void LiveApp::WatchPlugin() {
    const double now = Now();
    if (now < nextWatch_) return;
    nextWatch_ = now + kWatchSeconds;
    struct stat seen {};
    if (stat(pluginPath_.c_str(), &seen) != 0) return;
    if (SameFile(seen, watched_)) {
        if (changeSeen_) {
            changeSeen_ = false;
            Reload();
        }
        return;
    }
    watched_ = seen;
    changeSeen_ = true;
}

void LiveApp::Reload() {
    // Values by name, so a rebuilt plug-in with parameters added or moved keeps the rest. After
    // a failed reload the values of the last good one wait for the next.
    if (!table_.empty()) {
        carriedTable_ = table_;
        carriedValues_ = values_;
    }
    StopRecording();
    Deinstantiate();
    plugin_.Unload();
    table_.clear();
    values_.clear();
    std::string error;
    if (!LoadPlugin(&error) || !Instantiate(&error)) {
        plugin_.Unload();
        table_.clear();
        values_.clear();
        error_ = "reload of \"" + pluginPath_ + "\" failed: " + error;
        Fail(error_);
        return;
    }
    for (const ParameterInfo& info : table_) {
        for (size_t i = 0; i < carriedTable_.size() && i < carriedValues_.size(); ++i) {
            const ParameterInfo& old = carriedTable_[i];
            if (old.name != info.name ||
                ffgl::IsTextType(old.type) != ffgl::IsTextType(info.type)) {
                continue;
            }
            if (ffgl::IsTextType(info.type)) {
                plugin_.SetParameterText(instance_->Handle(), info.index,
                                         carriedValues_[i].text.c_str());
            } else {
                plugin_.SetParameterFloat(instance_->Handle(), info.index, carriedValues_[i].value);
            }
        }
    }
    MakeThumbnail();
    ReadValues();
    ++reloads_;
    error_.clear();
    Status("reloaded " + pluginPath_);
}

void LiveApp::Note(const std::vector<std::string>& violations, const std::string& when, int frame) {
    if (!violations.empty()) ResetToDefaultState();
    for (const std::string& rule : violations) {
        ++warningCount_;
        warnings_.push_back(ContractWarning{frame, when, rule});
        if (warnings_.size() > kMaxWarnings) warnings_.erase(warnings_.begin());
        // Each rule is printed once; the panel keeps the latest frames.
        if (std::find(reported_.begin(), reported_.end(), rule) == reported_.end()) {
            reported_.push_back(rule);
            std::fprintf(stderr, "ebs-live: warning: host contract broken at %s%s: %s\n",
                         when.c_str(), frame > 0 ? (" " + std::to_string(frame)).c_str() : "",
                         rule.c_str());
        }
    }
}

}  // namespace ebs
