// zanebs_alert.so: the effect as a frei0r filter, for ffmpeg's frei0r filter, MLT (Kdenlive,
// Shotcut, melt) and GStreamer's frei0r elements. It loads the plug-in library (beside itself,
// else where the package installs it) through plugMain like our other hosts, and draws every
// frame with the plug-in on a GL context of its own (renderer.h).
#include <dlfcn.h>
// frei0r.h declares the entry points without C linkage of their own.
extern "C" {
#include <frei0r.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/parameters.h"
#include "app/plugin_path.h"
#include "filter_parameters.h"
#include "renderer.h"

namespace {

constexpr const char* kPrefix = "zanebs_alert: ";
constexpr double kMillisecondsPerSecond = 1000.0;
// In an editor's preview, with no GL the message comes again once a second.
constexpr std::chrono::seconds kRepeatMessage{1};
constexpr size_t kBytesPerPixel = 4;

void Say(const std::string& line) {
    std::fprintf(stderr, "%s%s\n", kPrefix, line.c_str());
}

// The plug-in's own lines are kept quietly (it reports every instantiation) and told with a
// failure.
constexpr size_t kKeptLogLines = 8;
std::mutex g_logMutex;
std::deque<std::string> g_logLines;

void OnLogLine(const char* line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.emplace_back(line != nullptr ? line : "(null)");
    if (g_logLines.size() > kKeptLogLines) g_logLines.pop_front();
}

std::string KeptLogLines() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::string lines;
    for (const std::string& line : g_logLines)
        lines += "\n  " + line;
    return lines.empty() ? "" : "; the plug-in reported:" + lines;
}

// Who calls: ffmpeg's frei0r filter gives times in milliseconds, MLT and GStreamer in seconds;
// ffmpeg and GStreamer have no way to hear of a failed frame, so without GL the run is ended.
enum class Client { kFfmpeg, kGStreamer, kOther };

Client ClientAt(const void* returnAddress) {
    Dl_info info{};
    if (dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr) return Client::kOther;
    const char* slash = std::strrchr(info.dli_fname, '/');
    const std::string name = slash != nullptr ? slash + 1 : info.dli_fname;
    const auto startsWith = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (startsWith("libavfilter.so") || name == "ffmpeg" || name == "ffplay")
        return Client::kFfmpeg;
    if (startsWith("libgstfrei0r")) return Client::kGStreamer;
    return Client::kOther;
}

// The plug-in and its parameters, loaded by the first f0r_init and kept to the last f0r_deinit.
struct Library {
    std::mutex mutex;
    int users = 0;
    ffhost::PluginLibrary plugin;
    std::mutex pluginMutex;  // plugMain calls, one at a time across the process
    std::vector<zf::FilterParameter> parameters;
    std::string name;
    std::string author;
    std::string explanation;
    int majorVersion = 0;
    int minorVersion = 0;
};

Library& TheLibrary() {
    static Library library;
    return library;
}

std::string FolderOfThisLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&f0r_init), &info) == 0 || info.dli_fname == nullptr)
        return "./";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string Text(const char* text, size_t limit) {
    return text != nullptr ? std::string(text, strnlen(text, limit)) : "";
}

bool Load(Library* library) {
    std::string looked;
    const std::string path =
        ebs::FindPluginFrom(FolderOfThisLibrary(), ZANEBS_FREI0R_PLUGIN_DIR, &looked);
    if (!library->plugin.Load(path)) {
        Say("cannot load the plug-in: " + library->plugin.Error() +
            (looked.empty() ? "" : " (looked for " + looked + ")"));
        return false;
    }
    library->plugin.SetLogCallback(&OnLogLine);
    const ffgl::PluginInfoStruct* info = library->plugin.GetInfo().As<ffgl::PluginInfoStruct>();
    const ffgl::PluginExtendedInfoStruct* extended =
        library->plugin.GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    if (info == nullptr) {
        Say("the plug-in " + path + " gives no identity record");
        library->plugin.Unload();
        return false;
    }
    library->name = Text(info->PluginName, sizeof info->PluginName);
    if (extended != nullptr) {
        library->explanation = Text(extended->Description, std::string::npos);
        library->author = Text(extended->About, std::string::npos);
        library->majorVersion = static_cast<int>(extended->PluginMajorVersion);
        library->minorVersion = static_cast<int>(extended->PluginMinorVersion);
    }
    library->parameters = zf::MakeFilterParameters(ebs::ReadParameters(library->plugin));
    return true;
}

struct Instance {
    uint32_t width = 0;
    uint32_t height = 0;
    std::mutex mutex;  // one call at a time: clients may call from several threads
    std::vector<zf::Value> values;
    uint64_t generation = 0;
    std::unique_ptr<zf::Renderer> renderer;  // made by the first frame
    bool clientKnown = false;
    Client client = Client::kOther;
    std::chrono::steady_clock::time_point lastMessage;
};

Instance* AsInstance(f0r_instance_t instance) {
    return static_cast<Instance*>(instance);
}

// Without GL: ffmpeg and GStreamer are stopped, as a frame cannot fail there; an editor shows
// the frame unchanged and the reason once a second.
void NoFrame(Instance* instance, const std::string& reason, const uint32_t* in, uint32_t* out) {
    const auto now = std::chrono::steady_clock::now();
    if (instance->client != Client::kOther) {
        Say(reason + "; stopping");
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (instance->lastMessage == std::chrono::steady_clock::time_point{} ||
        now - instance->lastMessage >= kRepeatMessage) {
        Say(reason + "; the frame is shown unchanged");
        instance->lastMessage = now;
    }
    if (in != nullptr && out != nullptr && in != out)
        std::memcpy(out, in, size_t{instance->width} * instance->height * kBytesPerPixel);
}

}  // namespace

extern "C" {

int f0r_init(void) {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> lock(library.mutex);
    if (library.users == 0 && !Load(&library)) return 0;
    ++library.users;
    return 1;
}

void f0r_deinit(void) {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> lock(library.mutex);
    if (library.users == 0 || --library.users > 0) return;
    library.parameters.clear();
    library.plugin.Unload();
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    const Library& library = TheLibrary();
    info->name = library.name.c_str();
    info->author = library.author.c_str();
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = library.majorVersion;
    info->minor_version = library.minorVersion;
    info->num_params = static_cast<int>(library.parameters.size());
    info->explanation = library.explanation.c_str();
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    const Library& library = TheLibrary();
    if (index < 0 || static_cast<size_t>(index) >= library.parameters.size()) return;
    const zf::FilterParameter& parameter = library.parameters[static_cast<size_t>(index)];
    info->name = parameter.info.name.c_str();
    info->type = parameter.frei0rType;
    info->explanation = parameter.explanation.c_str();
}

// No thread and no GL here: GStreamer makes instances only to read the defaults.
f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    const Library& library = TheLibrary();
    if (width == 0 || height == 0 || !library.plugin.IsLoaded()) return nullptr;
    auto* instance = new Instance;
    instance->width = width;
    instance->height = height;
    for (const zf::FilterParameter& parameter : library.parameters)
        instance->values.push_back(zf::DefaultValue(parameter));
    return instance;
}

void f0r_destruct(f0r_instance_t instance) {
    delete AsInstance(instance);
}

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    const Library& library = TheLibrary();
    Instance* instance = AsInstance(handle);
    if (instance == nullptr || index < 0 || static_cast<size_t>(index) >= library.parameters.size())
        return;
    std::lock_guard<std::mutex> lock(instance->mutex);
    std::string warning;
    if (zf::TakeValue(library.parameters[static_cast<size_t>(index)], param,
                      &instance->values[static_cast<size_t>(index)], &warning)) {
        ++instance->generation;
    }
    if (!warning.empty()) Say(warning);
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    const Library& library = TheLibrary();
    Instance* instance = AsInstance(handle);
    if (instance == nullptr || index < 0 || static_cast<size_t>(index) >= library.parameters.size())
        return;
    std::lock_guard<std::mutex> lock(instance->mutex);
    zf::GiveValue(library.parameters[static_cast<size_t>(index)],
                  instance->values[static_cast<size_t>(index)], param);
}

void f0r_update(f0r_instance_t handle, double time, const uint32_t* inframe, uint32_t* outframe) {
    const void* caller = __builtin_return_address(0);
    Library& library = TheLibrary();
    Instance* instance = AsInstance(handle);
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    std::lock_guard<std::mutex> lock(instance->mutex);
    if (!instance->clientKnown) {
        instance->client = ClientAt(caller);
        instance->clientKnown = true;
    }
    if (instance->renderer == nullptr) {
        instance->renderer =
            std::make_unique<zf::Renderer>(library.plugin, library.parameters, library.pluginMutex,
                                           instance->width, instance->height);
    }
    zf::Frame frame;
    frame.seconds = instance->client == Client::kFfmpeg ? time / kMillisecondsPerSecond : time;
    frame.input = reinterpret_cast<const uint8_t*>(inframe);
    frame.output = reinterpret_cast<uint8_t*>(outframe);
    frame.values = &instance->values;
    frame.generation = instance->generation;
    std::string error;
    if (!instance->renderer->Render(frame, &error))
        NoFrame(instance, error + KeptLogLines(), inframe, outframe);
}

}  // extern "C"
