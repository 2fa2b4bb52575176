// The frei0r filter loaded as a client loads it (dlopen, then the f0r_* entry points): its
// parameters, values that cannot be taken as given, frames asked in any order, instances on
// several threads, and what it starts when.
#include <EGL/egl.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "expected_parameters.h"
#include "ffgl_host/gl_context.h"

namespace {

// The sizes stay multiples of 8, as the frei0r specification asks of every frame. At 64 by 48 a
// picture holds 3072 pixels of four bytes each.
constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;
constexpr double kFps = 25.0;
// The cases in FramesAreTheSameHoweverTheyAreAsked use their frame numbers as indexes into a run
// of this length, so it must stay above the largest of them, 29.
constexpr int kFrames = 30;
// Positions in the filter's own parameter list. A parameter added or moved ahead of one of these
// shifts it, and the tests would then set a different parameter.
constexpr int kStyleIndex = 0;
constexpr int kSpeedIndex = 3;
constexpr int kBannerIndex = 5;
constexpr int kAlertTextIndex = 11;

// The entry points of one loaded copy of the filter.
struct Filter {
    // Owned by this struct and closed in the destructor. Hand a Filter on by reference, since a
    // copy would close the same handle a second time.
    void* handle = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

    // The function type is deduced from the member passed in, and the cast from dlsym checks
    // nothing, so each member's signature must match frei0r.h exactly. A missing symbol leaves the
    // member null, which Open tests for afterwards.
    template <class Function>
    void Find(Function* function, const char* name) {
        *function = reinterpret_cast<Function>(dlsym(handle, name));
    }

    ::testing::AssertionResult Open(const std::string& path) {
        // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the
        // open with a message instead of stopping a later call. RTLD_LOCAL keeps its symbols from
        // resolving those of libraries loaded afterwards.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return ::testing::AssertionFailure() << dlerror();
        Find(&init, "f0r_init");
        Find(&deinit, "f0r_deinit");
        Find(&pluginInfo, "f0r_get_plugin_info");
        Find(&paramInfo, "f0r_get_param_info");
        Find(&construct, "f0r_construct");
        Find(&destruct, "f0r_destruct");
        Find(&setParam, "f0r_set_param_value");
        Find(&getParam, "f0r_get_param_value");
        Find(&update, "f0r_update");
        // Every entry point is required, so the tests can call through these pointers without
        // testing each one.
        if (!init || !deinit || !pluginInfo || !paramInfo || !construct || !destruct || !setParam ||
            !getParam || !update)
            return ::testing::AssertionFailure() << path << " lacks an f0r_ entry point";
        return ::testing::AssertionSuccess();
    }

    ~Filter() {
        if (handle != nullptr) dlclose(handle);
    }
};

using Picture = std::vector<uint32_t>;

// An input whose every pixel differs from its neighbours, opaque.
Picture Input() {
    Picture picture(size_t{kWidth} * kHeight);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            // Red steps by 4 per column and green by 5 per row, which is what makes neighbours
            // differ. The largest values, 63 * 4 = 252 and 47 * 5 = 235, still fit a byte; a
            // larger kWidth or kHeight could wrap them. Blue needs the mask, since 63 * 47 = 2961
            // keeps only 145.
            const uint8_t rgba[4] = {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5),
                                     static_cast<uint8_t>((x * y) & 0xFF), 255};
            // Copying bytes puts red first in memory whatever the machine's byte order, as
            // RGBA8888 requires; shifting into a uint32_t would not.
            std::memcpy(&picture[size_t{y} * kWidth + x], rgba, sizeof rgba);
        }
    }
    return picture;
}

double Seconds(int frame) {
    return frame / kFps;
}

void SetText(const Filter& filter, f0r_instance_t instance, int index, const char* text) {
    // frei0r passes a string parameter as a pointer to the char pointer, hence the address of a
    // local. The cast is needed because f0r_param_string is not const. A null text still gives a
    // valid outer pointer that holds null, which the "no text" cases rely on.
    f0r_param_string value = const_cast<char*>(text);
    filter.setParam(instance, &value, index);
}

// Serves sliders and switches alike, because frei0r passes a boolean as a double too.
void SetNumber(const Filter& filter, f0r_instance_t instance, int index, double number) {
    filter.setParam(instance, &number, index);
}

std::string GetText(const Filter& filter, f0r_instance_t instance, int index) {
    // Starting from null makes a getter that writes nothing show up as "(null)" in the failed
    // comparison; building a std::string from null would be undefined. The text is copied on
    // return, so the result outlives the instance.
    f0r_param_string value = nullptr;
    filter.getParam(instance, &value, index);
    return value != nullptr ? value : "(null)";
}

double GetNumber(const Filter& filter, f0r_instance_t instance, int index) {
    // The numbers expected in these tests lie between 0 and 1, so a getter that leaves this
    // untouched cannot pass by chance.
    double number = -1.0;
    filter.getParam(instance, &number, index);
    return number;
}

// The filter's GL threads in this process, by the name it gives them.
int FilterThreads() {
    int count = 0;
    // Linux lists one directory per thread here, for the whole process, so threads of any other
    // live instance are counted too.
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        char name[64] = {};
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        // A thread can end between the listing and this open; the open then fails and the thread
        // is simply not counted.
        if (FILE* comm = std::fopen(path.c_str(), "r")) {
            // The kernel ends comm with a newline, so the comparison includes it. Linux keeps at
            // most 15 characters of a thread name, and this one is exactly 15; a longer name would
            // be cut and never match.
            if (std::fgets(name, sizeof name, comm) != nullptr &&
                std::string(name) == "zanebs_alert gl\n")
                ++count;
            std::fclose(comm);
        }
    }
    closedir(tasks);
    return count;
}

// Loads and initialises the filter anew for each test. Tests must destroy their instances
// themselves, before TearDown calls deinit.
class Frei0rFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(filter_.Open(ZANEBS_FILTER_PATH));
        ASSERT_EQ(filter_.init(), 1);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp failed fatally, so the pointer may still be
        // null if the library did not open.
        if (filter_.deinit != nullptr) filter_.deinit();
    }

    // The frames at `frames` (in that order) of a new instance, with a style and a text.
    std::vector<Picture> Render(const std::vector<int>& frames, const char* style = nullptr) {
        // A new instance per call means no clock or parameter carries over from an earlier Render.
        // The result follows the order asked: pictures[i] shows frames[i]. A null style keeps the
        // default one.
        f0r_instance_t instance = filter_.construct(kWidth, kHeight);
        if (style != nullptr) SetText(filter_, instance, kStyleIndex, style);
        std::vector<Picture> pictures;
        for (int frame : frames) {
            // A fresh, zeroed buffer each time, so a frame the filter failed to write cannot pass
            // as the one before it.
            Picture out(input_.size());
            filter_.update(instance, Seconds(frame), input_.data(), out.data());
            pictures.push_back(out);
        }
        filter_.destruct(instance);
        return pictures;
    }

    // InOrder(3) gives 0, 1, 2, so in a picture list rendered from it the index is the frame
    // number.
    static std::vector<int> InOrder(int count) {
        std::vector<int> frames(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k)
            frames[static_cast<size_t>(k)] = k;
        return frames;
    }

    // Destroyed only after TearDown has run, so the library is still loaded when deinit is called.
    Filter filter_;
    const Picture input_ = Input();
};

TEST_F(Frei0rFilter, DescribesThePluginAndItsParametersInOrder) {
    f0r_plugin_info_t info{};
    filter_.pluginInfo(&info);
    EXPECT_STREQ(info.name, "ZAN EBS Alert");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // Fatal on a mismatch, because the loop below indexes the expected table with the filter's own
    // count.
    ASSERT_EQ(info.num_params, static_cast<int>(expected::kParameterCount));
    for (int index = 0; index < info.num_params; ++index) {
        const expected::Parameter& want = expected::kParameters[index];
        f0r_param_info_t param{};
        filter_.paramInfo(&param, index);
        EXPECT_STREQ(param.name, want.name);
        // Anything neither a slider nor a switch must be a string here, and that includes the
        // style, which is chosen by name.
        const int type = want.type == expected::kTypeStandard  ? F0R_PARAM_DOUBLE
                         : want.type == expected::kTypeBoolean ? F0R_PARAM_BOOL
                                                               : F0R_PARAM_STRING;
        EXPECT_EQ(param.type, type) << want.name;
        ASSERT_NE(param.explanation, nullptr);
        EXPECT_NE(std::string(param.explanation), "") << want.name;
    }
    // The style's elements have no list of their own in a frei0r string parameter, so the
    // explanation has to name them.
    f0r_param_info_t style{};
    filter_.paramInfo(&style, kStyleIndex);
    EXPECT_NE(std::string(style.explanation).find("Failsafe Protocol"), std::string::npos);
}

TEST_F(Frei0rFilter, AnInstanceStartsAtTheDefaults) {
    f0r_instance_t instance = filter_.construct(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(GetText(filter_, instance, kStyleIndex), "QZT Government");
    // Indexes 1 to 10 are the numeric and switch parameters between the two strings. Comparing as
    // float avoids a false mismatch on values such as 0.3, which differ between float and double.
    for (int index = 1; index < kAlertTextIndex; ++index) {
        EXPECT_FLOAT_EQ(static_cast<float>(GetNumber(filter_, instance, index)),
                        expected::Default(static_cast<uint32_t>(index)))
            << expected::kParameters[index].name;
    }
    EXPECT_EQ(GetText(filter_, instance, kAlertTextIndex), "");
    filter_.destruct(instance);
}

// A value that cannot be taken as given leaves the nearest sound one and says so on stderr.
TEST_F(Frei0rFilter, BadValuesGiveTheNearestSoundValue) {
    struct Case {
        const char* what;
        int index;
        const char* text;  // a string parameter's value; null for a number
        double number;
        const char* wantText;
        double wantNumber;
        bool warns;
    };
    const double nan = std::nan("");
    // The elements count from 0: EBS Classic, QZT Government, Failsafe Protocol. So "1.4" goes to
    // 1 and "7" is held at 2, both with a warning. A switch accepts anything from 0 to 1 silently,
    // so 0.7 becomes 1 without a word, while 5 becomes 1 with a warning.
    const Case cases[] = {
        {"an element by name", kStyleIndex, "EBS Classic", 0, "EBS Classic", 0, false},
        {"a name in any case", kStyleIndex, "failsafe protocol", 0, "Failsafe Protocol", 0, false},
        {"an element by number", kStyleIndex, "0", 0, "EBS Classic", 0, false},
        {"a number between elements", kStyleIndex, "1.4", 0, "QZT Government", 0, true},
        {"a number past the last", kStyleIndex, "7", 0, "Failsafe Protocol", 0, true},
        {"an unknown name", kStyleIndex, "Blue Alert", 0, "QZT Government", 0, true},
        {"no text for the style", kStyleIndex, nullptr, 0, "QZT Government", 0, true},
        {"a slider in range", kSpeedIndex, nullptr, 0.5, nullptr, 0.5, false},
        {"a slider above 1", kSpeedIndex, nullptr, 2.0, nullptr, 1.0, true},
        {"a slider below 0", kSpeedIndex, nullptr, -1.0, nullptr, 0.0, true},
        {"a slider given NaN", kSpeedIndex, nullptr, nan, nullptr, 0.3, true},
        {"a switch off", kBannerIndex, nullptr, 0.0, nullptr, 0.0, false},
        {"a switch at 0.7", kBannerIndex, nullptr, 0.7, nullptr, 1.0, false},
        {"a switch given NaN", kBannerIndex, nullptr, nan, nullptr, 1.0, true},
        {"a switch at 5", kBannerIndex, nullptr, 5.0, nullptr, 1.0, true},
        {"a text", kAlertTextIndex, "ALL CLEAR", 0, "ALL CLEAR", 0, false},
        {"no text", kAlertTextIndex, nullptr, 0, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance per case, so a value kept after a refused one is the default and not a
        // leftover of the previous case.
        f0r_instance_t instance = filter_.construct(kWidth, kHeight);
        // Decided by index and not by c.text, since a null text is itself a value under test.
        const bool isString = c.index == kStyleIndex || c.index == kAlertTextIndex;
        ::testing::internal::CaptureStderr();
        if (isString) {
            SetText(filter_, instance, c.index, c.text);
        } else {
            SetNumber(filter_, instance, c.index, c.number);
        }
        // Only the setter runs between the two capture calls, so whatever was said came from it.
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (isString) {
            EXPECT_EQ(GetText(filter_, instance, c.index), c.wantText);
        } else {
            EXPECT_FLOAT_EQ(static_cast<float>(GetNumber(filter_, instance, c.index)),
                            static_cast<float>(c.wantNumber));
        }
        // Works both ways: a case that should not warn fails if the filter's prefix appears.
        EXPECT_EQ(said.find("zanebs_alert: ") != std::string::npos, c.warns) << said;
        filter_.destruct(instance);
    }
}

// GStreamer makes instances only to read their defaults: no thread (and so no GL) before the
// first frame; the instance's thread ends with it.
TEST_F(Frei0rFilter, TheFirstFrameStartsTheThreadAndDestructionEndsIt) {
    f0r_instance_t instance = filter_.construct(kWidth, kHeight);
    SetText(filter_, instance, kStyleIndex, "EBS Classic");
    GetText(filter_, instance, kStyleIndex);
    EXPECT_EQ(FilterThreads(), 0);
    Picture out(input_.size());
    filter_.update(instance, 0.0, input_.data(), out.data());
    EXPECT_EQ(FilterThreads(), 1);
    filter_.destruct(instance);
    // Read straight after destruct returns, so destruct must wait for the thread to finish and not
    // merely tell it to stop.
    EXPECT_EQ(FilterThreads(), 0);
}

// Frames asked out of order (a user scrubbing, an editor rendering on several threads, the same
// time twice) equal the same frames asked in order.
TEST_F(Frei0rFilter, FramesAreTheSameHoweverTheyAreAsked) {
    const std::vector<Picture> inOrder = Render(InOrder(kFrames));
    // Without movement every order would match trivially and the cases below would prove nothing.
    ASSERT_NE(inOrder[0], inOrder[1]) << "the effect should move from frame to frame";
    struct Case {
        const char* what;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"backwards", {29, 28, 20, 10, 3, 2, 1, 0}},
        {"neighbours swapped", {1, 0, 3, 2, 5, 4, 7, 6, 9, 8}},
        {"several threads' jitter", {0, 2, 1, 3, 6, 4, 5, 9, 7, 8, 10}},
        {"a jump ahead, then back", {0, 29, 1, 28, 2}},
        {"the same time twice", {5, 5, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Picture> pictures = Render(c.frames);
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(pictures[i], inOrder[static_cast<size_t>(c.frames[i])])
                << "frame " << c.frames[i] << ", asked as number " << i;
    }
}

// A time before the start, or not a number, shows the first frame.
TEST_F(Frei0rFilter, TimesBeforeTheStartShowTheFirstFrame) {
    const std::vector<Picture> inOrder = Render(InOrder(2));
    f0r_instance_t instance = filter_.construct(kWidth, kHeight);
    // All three times go to one instance, so the odd ones must also leave it able to show the
    // first frame at 0.0.
    for (double time : {-5.0, std::nan(""), 0.0}) {
        Picture out(input_.size());
        filter_.update(instance, time, input_.data(), out.data());
        EXPECT_EQ(out, inOrder[0]) << "time " << time;
    }
    filter_.destruct(instance);
}

// A seek far ahead re-steps the clock from the start and gives the frame of the whole run.
TEST_F(Frei0rFilter, ASeekFarAheadGivesTheFrameOfTheWholeRun) {
    constexpr int kFar = 400;  // 16 s
    const std::vector<Picture> inOrder = Render(InOrder(kFar + 1));
    // Frame 3 first gives the instance a clock to jump from; then it leaps 397 frames ahead and
    // steps one back.
    const std::vector<Picture> seek = Render({3, kFar, kFar - 1});
    EXPECT_EQ(seek[1], inOrder[kFar]);
    EXPECT_EQ(seek[2], inOrder[kFar - 1]);
}

// Two instances fed at once from two threads, each with its own GL context current, give each
// their own frames, and leave that context current.
TEST_F(Frei0rFilter, InstancesOnSeveralThreadsKeepTheirFramesAndTheThreadsContext) {
    const char* styles[] = {"EBS Classic", "Failsafe Protocol"};
    std::vector<std::vector<Picture>> alone;
    for (const char* style : styles)
        alone.push_back(Render(InOrder(kFrames), style));
    // The two styles must look different, or frames mixed up between the instances would go
    // unnoticed.
    ASSERT_NE(alone[0][kFrames - 1], alone[1][kFrames - 1]);

    // Sized before the threads start. Each thread touches only its own element t, so no lock is
    // needed as long as the outer vectors are not resized.
    std::vector<std::vector<Picture>> together(2);
    std::vector<std::string> problems(2);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the thread runs; the rest is
        // shared by reference and outlives the join.
        threads.emplace_back([&, t] {
            ffhost::GLContext own;
            if (!own.Create()) {
                // Failures are kept as text and checked on the main thread after the join, since a
                // fatal assertion here would leave only the lambda.
                problems[t] = "no GL context: " + own.Error();
                return;
            }
            const EGLContext current = eglGetCurrentContext();
            f0r_instance_t instance = filter_.construct(kWidth, kHeight);
            SetText(filter_, instance, kStyleIndex, styles[t]);
            for (int k = 0; k < kFrames; ++k) {
                Picture out(input_.size());
                filter_.update(instance, Seconds(k), input_.data(), out.data());
                together[t].push_back(out);
                if (eglGetCurrentContext() != current)
                    problems[t] = "frame " + std::to_string(k) + " changed the current context";
            }
            filter_.destruct(instance);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(problems[t], "") << styles[t];
        // Comparing inside EXPECT_TRUE keeps pixel values out of the failure message.
        EXPECT_TRUE(together[t] == alone[t]) << styles[t] << ": frames differ from one alone";
    }
}

// Kdenlive's panel names every parameter of the filter, in its order, and the style's elements.
TEST_F(Frei0rFilter, TheKdenlivePanelNamesEveryParameterInOrder) {
    std::ifstream file(ZANEBS_KDENLIVE_XML);
    ASSERT_TRUE(file) << ZANEBS_KDENLIVE_XML;
    // The parentheses around the first iterator stop the line from being parsed as a function
    // declaration.
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("tag=\"frei0r.zanebs_alert\""), std::string::npos);
    f0r_plugin_info_t info{};
    filter_.pluginInfo(&info);
    size_t at = 0;
    for (int index = 0; index < info.num_params; ++index) {
        f0r_param_info_t param{};
        filter_.paramInfo(&param, index);
        // Each search starts at the previous hit, so a name standing earlier in the file than its
        // predecessor is not found. The closing quote prevents a match on a longer name that
        // merely begins the same.
        const size_t found = xml.find(std::string("name=\"") + param.name + "\"", at);
        ASSERT_NE(found, std::string::npos) << param.name << " is missing or out of order";
        at = found;
    }
    EXPECT_NE(xml.find("<paramlistdisplay>EBS Classic,QZT Government,Failsafe Protocol<"),
              std::string::npos);
}

// Without the plug-in beside it or installed, f0r_init fails and says where it looked.
TEST(Frei0rFilterAlone, WithoutThePluginInitFailsAndSaysWhereItLooked) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zanebs-frei0r-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "zanebs_alert.so";
    std::filesystem::copy_file(ZANEBS_FILTER_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    {
        // The inner scope closes the library before its folder is removed. The shared fixture
        // cannot be used here, as its SetUp requires init to return 1.
        Filter filter;
        ASSERT_TRUE(filter.Open(copy.string()));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(filter.init(), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot load the plug-in"), std::string::npos) << said;
        EXPECT_NE(said.find((folder / "ZanEBS.so").string()), std::string::npos) << said;
        // After a failed init, construct must refuse with null instead of handing out an instance
        // that has no plug-in behind it.
        EXPECT_EQ(filter.construct(kWidth, kHeight), nullptr);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
