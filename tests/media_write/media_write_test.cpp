// VideoWriter as ebs-render and ebs-live use it, without GL: frames in, a file out, read back
// with ffprobe (its streams, their tags and every packet's time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/video_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 36;

bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// ffprobe's streams and packets of path; null when it cannot read it.
json Probe(const fs::path& path) {
    const std::string text =
        Output("ffprobe -v error -of json -show_format -show_streams -show_packets '" +
               path.string() + "' 2>/dev/null");
    return json::parse(text, nullptr, false);
}

const json* StreamOf(const json& probe, const std::string& type) {
    for (const json& stream : probe["streams"])
        if (stream.value("codec_type", "") == type) return &stream;
    return nullptr;
}

// The times of a stream's packets in presentation order, and where the last one ends.
std::vector<double> PacketTimes(const json& probe, int index, double* end = nullptr) {
    std::vector<double> times;
    double last = 0.0;
    for (const json& packet : probe["packets"]) {
        if (packet.value("stream_index", -1) != index) continue;
        const double pts = std::stod(packet.value("pts_time", "0"));
        times.push_back(pts);
        last = std::max(last, pts + std::stod(packet.value("duration_time", "0")));
    }
    std::sort(times.begin(), times.end());
    if (end != nullptr) *end = last;
    return times;
}

// A picture unlike the one before: a gradient, and a square that moves along with the frame.
std::vector<uint8_t> Picture(int frame) {
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
            const bool square = (x - static_cast<uint32_t>(frame * 3) % kWidth) < 8 && y < 8;
            p[0] = static_cast<uint8_t>(square ? 255 : x * 4);
            p[1] = static_cast<uint8_t>(square ? 255 : y * 7);
            p[2] = static_cast<uint8_t>(frame * 9);
            p[3] = 255;
        }
    }
    return rgba;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MediaWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        char pattern[] = "/tmp/media_write_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty() && !std::getenv("KEEP")) fs::remove_all(dir_);
    }
    // A sine of seconds in codec's coding, made by ffmpeg.
    fs::path Sound(const std::string& name, const std::string& codec, double seconds) {
        const fs::path path = dir_ / name;
        if (fs::exists(path)) return path;
        const std::string command =
            "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
            std::to_string(seconds) + " -c:a " + codec + " '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    // frames pictures on the grid of fps, or (fps 0) at times.
    bool Write(const fs::path& path, double fps, int frames, const ebs::EncodeSettings& settings,
               std::string* error, const std::vector<double>& times = {}, double end = 0.0) {
        ebs::VideoWriter writer;
        if (!writer.Open(path.string(), path.string(), kWidth, kHeight, fps, settings, error))
            return false;
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> picture = Picture(i);
            const bool written = fps > 0.0 ? writer.WriteFrame(picture.data(), error)
                                           : writer.WriteFrameAt(picture.data(), times[i], error);
            if (!written) return false;
        }
        return writer.Finish(error, end);
    }
    fs::path dir_;
};

struct ContainerCase {
    const char* name;
    const char* codec;
    const char* pixelFormat;
    bool tagged;            // BT.709, limited range
    const char* soundName;  // empty: no sound
    const char* soundCodec;
    const char* audioCodec;  // what the output carries
};

// Every container, with its encoder, pixel format, tags, rate, size and sound (copied or
// coded again), the sound cut where the picture ends.
TEST_F(MediaWriteTest, EveryContainerCarriesItsCodingTagsRateAndSound) {
    const ContainerCase cases[] = {
        {"a.mp4", "h264", "yuv420p", true, "s.m4a", "aac", "aac"},
        {"b.mp4", "h264", "yuv420p", true, "s.wav", "pcm_s16le", "aac"},
        {"c.webm", "vp9", "yuv420p", true, "s.ogg", "libopus", "opus"},
        {"d.webm", "vp9", "yuv420p", true, "s.m4a", "aac", "opus"},
        {"e.mov", "prores", "yuv422p10le", true, "s.m4a", "aac", "aac"},
        {"f.mov", "prores", "yuv422p10le", true, "s.flac", "flac", "pcm_s16le"},
        {"g.gif", "gif", "bgra", false, "", "", ""},
    };
    constexpr double kFps = 30.0;
    constexpr int kFrames = 20;
    const double seconds = kFrames / kFps;
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ebs::EncodeSettings settings;
        if (*c.soundName != '\0') {
            settings.audioFrom = Sound(c.soundName, c.soundCodec, 3.0).string();
            settings.audioStart = 0.5;
        }
        const fs::path out = dir_ / c.name;
        std::string error;
        ASSERT_TRUE(Write(out, kFps, kFrames, settings, &error)) << error;
        const json probe = Probe(out);
        ASSERT_FALSE(probe.is_discarded());
        const json* video = StreamOf(probe, "video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->value("codec_name", ""), c.codec);
        EXPECT_EQ(video->value("pix_fmt", ""), c.pixelFormat);
        EXPECT_EQ(video->value("width", 0), int(kWidth));
        EXPECT_EQ(video->value("height", 0), int(kHeight));
        if (c.tagged) {
            EXPECT_EQ(video->value("color_space", ""), "bt709");
            EXPECT_EQ(video->value("color_primaries", ""), "bt709");
            EXPECT_EQ(video->value("color_transfer", ""), "bt709");
            EXPECT_EQ(video->value("color_range", ""), "tv");
        }
        double videoEnd = 0.0;
        const std::vector<double> frames = PacketTimes(probe, video->value("index", 0), &videoEnd);
        EXPECT_EQ(frames.size(), size_t{kFrames});
        if (std::string(c.codec) != "gif") {
            EXPECT_EQ(video->value("r_frame_rate", ""), "30/1");
            EXPECT_NEAR(videoEnd, seconds, 1.0 / 100);
        }
        const json* audio = StreamOf(probe, "audio");
        if (*c.soundName == '\0') {
            EXPECT_EQ(audio, nullptr);
            continue;
        }
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->value("codec_name", ""), c.audioCodec);
        double audioEnd = 0.0;
        const std::vector<double> packets = PacketTimes(probe, audio->value("index", 0), &audioEnd);
        ASSERT_FALSE(packets.empty());
        EXPECT_NEAR(packets.front(), 0.0, 1.0 / kFps);
        EXPECT_NEAR(audioEnd, seconds, 1.0 / kFps);
    }
}

struct VariableCase {
    const char* name;
    double precision;  // of the container's times
};

// A variable-rate output carries each frame at the time it was given, the last until the end.
TEST_F(MediaWriteTest, AVariableRateOutputKeepsEveryFramesTime) {
    const std::vector<double> times = {0.0, 0.04, 0.1, 0.1333, 0.3, 0.31, 0.5, 0.5417, 0.7};
    constexpr double kEnd = 0.75;
    const VariableCase cases[] = {{"v.mp4", 1e-4}, {"v.webm", 1e-3}, {"v.mov", 1e-4}};
    for (const VariableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ebs::EncodeSettings settings;
        settings.audioFrom = Sound("s.m4a", "aac", 2.0).string();
        const fs::path out = dir_ / c.name;
        std::string error;
        ASSERT_TRUE(Write(out, 0.0, static_cast<int>(times.size()), settings, &error, times, kEnd))
            << error;
        const json probe = Probe(out);
        ASSERT_FALSE(probe.is_discarded());
        const json* video = StreamOf(probe, "video");
        ASSERT_NE(video, nullptr);
        const std::vector<double> frames = PacketTimes(probe, video->value("index", 0));
        ASSERT_EQ(frames.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(frames[i] - frames[0], times[i], c.precision) << "frame " << i;
        const json* audio = StreamOf(probe, "audio");
        ASSERT_NE(audio, nullptr);
        double audioEnd = 0.0;
        PacketTimes(probe, audio->value("index", 0), &audioEnd);
        // The sound ends with the picture, within a frame of a common rate.
        EXPECT_NEAR(audioEnd, kEnd, 1.0 / 30);
        // The last frame lasts until the end: the file is as long as the picture (and the
        // sound, within a frame).
        EXPECT_NEAR(std::stod(probe["format"].value("duration", "0")), kEnd, 1.0 / 30);
    }
}

// A clip that gave fewer frames than it said: the sound stops where the picture does (or where
// the writer is told it ends), not where the span of sound would.
TEST_F(MediaWriteTest, TheSoundStopsWhereThePictureEnds) {
    struct Case {
        const char* name;
        double end;  // given to Finish; 0: the frames' own end
        double expected;
    };
    const Case cases[] = {
        {"short.mp4", 0.0, 10 / 25.0}, {"held.mp4", 0.9, 0.9}, {"short.webm", 0.0, 10 / 25.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ebs::EncodeSettings settings;
        settings.audioFrom = Sound("s.wav", "pcm_s16le", 3.0).string();
        settings.audioSeconds = 2.0;
        const fs::path out = dir_ / c.name;
        std::string error;
        ASSERT_TRUE(Write(out, 25.0, 10, settings, &error, {}, c.end)) << error;
        const json probe = Probe(out);
        const json* audio = StreamOf(probe, "audio");
        ASSERT_NE(audio, nullptr);
        double audioEnd = 0.0;
        PacketTimes(probe, audio->value("index", 0), &audioEnd);
        EXPECT_NEAR(audioEnd, c.expected, 1.0 / 25) << c.name;
    }
}

// The same frames give the same bytes: a slice rendered again matches the one rendered before.
TEST_F(MediaWriteTest, TheSameFramesGiveTheSameBytes) {
    for (const char* name : {"a.mp4", "b.webm", "c.mov", "d.gif"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(Write(dir_ / (std::string("1") + name), 30.0, 12, {}, &error)) << error;
        ASSERT_TRUE(Write(dir_ / (std::string("2") + name), 30.0, 12, {}, &error)) << error;
        EXPECT_EQ(Bytes(dir_ / (std::string("1") + name)), Bytes(dir_ / (std::string("2") + name)));
    }
}

// The parts one after the other, each lasting its frames, with the sound once for the whole.
TEST_F(MediaWriteTest, JoinedPartsFollowEachOtherWithTheSoundOnce) {
    std::string error;
    std::vector<ebs::VideoPart> parts;
    for (int i = 0; i < 3; ++i) {
        const fs::path part = dir_ / ("part" + std::to_string(i) + ".mp4");
        ASSERT_TRUE(Write(part, 30.0, 10 + i, {}, &error)) << error;
        parts.push_back({part.string(), (10 + i) / 30.0});
    }
    ebs::EncodeSettings audio;
    audio.audioFrom = Sound("s.m4a", "aac", 3.0).string();
    const fs::path out = dir_ / "whole.mp4";
    ASSERT_TRUE(ebs::JoinVideoParts(parts, out.string(), out.string(), audio, &error)) << error;
    const json probe = Probe(out);
    const json* video = StreamOf(probe, "video");
    const json* sound = StreamOf(probe, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(sound, nullptr);
    double videoEnd = 0.0;
    const std::vector<double> frames = PacketTimes(probe, video->value("index", 0), &videoEnd);
    ASSERT_EQ(frames.size(), 33u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], i / 30.0, 1e-4) << "frame " << i;
    double audioEnd = 0.0;
    PacketTimes(probe, sound->value("index", 0), &audioEnd);
    EXPECT_NEAR(audioEnd, 33 / 30.0, 1.0 / 30);
}

// What the writer cannot do is said, not left to a broken file.
TEST_F(MediaWriteTest, FailuresAreSaid) {
    struct Case {
        const char* what;
        std::string path;
        std::string audioFrom;
        const char* said;
    };
    const fs::path silent = dir_ / "silent.mp4";
    std::string error;
    ASSERT_TRUE(Write(silent, 30.0, 2, {}, &error)) << error;
    const Case cases[] = {
        {"a folder that is not there", (dir_ / "no/a.mp4").string(), "", "cannot write"},
        {"sound from a file without any", (dir_ / "b.mp4").string(), silent.string(),
         "has no sound"},
        {"sound from a file that is not there", (dir_ / "c.mp4").string(),
         (dir_ / "none.wav").string(), "cannot read the sound of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ebs::EncodeSettings settings;
        settings.audioFrom = c.audioFrom;
        ebs::VideoWriter writer;
        error.clear();
        EXPECT_FALSE(writer.Open(c.path, c.path, kWidth, kHeight, 30.0, settings, &error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

// The record names the encoder, its options and the libraries' versions, read from them.
TEST_F(MediaWriteTest, TheEncoderRecordNamesTheLibrariesVersions) {
    struct Case {
        const char* name;
        const char* encoder;
        const char* library;  // how the library's entry starts
    };
    const Case cases[] = {{"a.mp4", "libx264", "x264 core "},
                          {"a.webm", "libvpx-vp9", "libvpx "},
                          {"a.mov", "prores_ks", "libavcodec's own"},
                          {"a.gif", "gif", "libavcodec's own"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = ebs::EncoderRecord(c.name, {});
        std::map<std::string, std::string> entries(record.begin(), record.end());
        EXPECT_EQ(entries["name"], c.encoder);
        EXPECT_EQ(entries["library"].rfind(c.library, 0), 0u) << entries["library"];
        const std::string& version = entries["library"];
        if (std::string(c.library) != "libavcodec's own") {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[std::strlen(c.library)])))
                << version;
        }
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(entries["libavcodec"][0])))
            << entries["libavcodec"];
    }
    const auto mp4 = ebs::EncoderRecord("a.mp4", {});
    EXPECT_NE(
        std::find(mp4.begin(), mp4.end(),
                  std::make_pair(std::string("-threads"), std::to_string(ebs::kEncoderThreads))),
        mp4.end());
}

}  // namespace
