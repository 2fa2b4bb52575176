// The media module's seam: clips made with the ffmpeg command, decoded in-process, each frame
// with its own time; the damage the demuxer and decoder report (and nothing a muxer only warned
// about); the colour chain's frames byte for byte against the ffmpeg command's.
#include "media/video.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kBytesPerPixel = 4;
// Frame times are exact to the container's tick; this is well under any frame.
constexpr double kTimeTolerance = 1e-3;

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the ffmpeg command makes the clips";
        char pattern[] = "/tmp/ebs_media_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Runs an ffmpeg command line (after "ffmpeg -v error -y"); false when it fails.
    bool Ffmpeg(const std::string& arguments) const {
        const std::string command = "cd '" + dir_.string() + "' && ffmpeg -v error -nostdin -y " +
                                    arguments + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    struct Read {
        std::vector<ebs::VideoFrame> frames;
        std::string pictures;  // every frame's RGBA, one after the other
        ebs::DecodeDamage damage;
        bool closed = false;
        std::string error;
    };
    // Every frame of a clip (fps 0) or those on a grid, at its own size.
    Read Decode(const std::string& name, double fps = 0.0) const {
        Read read;
        ebs::DecodeSettings settings;
        if (!ebs::ProbeVideo(Path(name), &settings.source, &read.error)) return read;
        const ebs::VideoInfo& info = settings.source;
        ebs::VideoReader reader;
        if (!reader.Open(Path(name), info.width, info.height, fps, 0, settings, &read.error))
            return read;
        std::vector<uint8_t> rgba(size_t{info.width} * info.height * kBytesPerPixel);
        for (ebs::VideoFrame frame; reader.ReadFrame(rgba.data(), &frame);) {
            read.frames.push_back(frame);
            read.pictures.append(rgba.begin(), rgba.end());
        }
        read.closed = reader.Close(false, &read.error);
        read.damage = reader.Damage();
        return read;
    }

    fs::path dir_;
};

// A clip whose rate changes, as a phone records one: every frame once, at the time the stream
// gives it, with no gap read into the changes of rate.
TEST_F(MediaTest, AClipWhoseRateChangesGivesEachFrameAtItsOwnTime) {
    ASSERT_TRUE(Ffmpeg(
        "-f lavfi -i testsrc2=s=96x64:r=30:d=1 -f lavfi -i testsrc2=s=96x64:r=24:d=1 "
        "-f lavfi -i testsrc2=s=96x64:r=60:d=1 -filter_complex '[0][1][2]concat=n=3:v=1' "
        "-fps_mode vfr -video_track_timescale 600 -c:v libx264 -bf 0 -pix_fmt yuv420p vfr.mp4"));
    std::vector<double> expected;
    const struct {
        double start;
        int rate;
    } segments[] = {{0.0, 30}, {1.0, 24}, {2.0, 60}};
    for (const auto& segment : segments) {
        for (int i = 0; i < segment.rate; ++i)
            expected.push_back(segment.start + double(i) / segment.rate);
    }
    const Read read = Decode("vfr.mp4");
    ASSERT_TRUE(read.closed) << read.error;
    ASSERT_EQ(read.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(read.frames[i].seconds, expected[i], kTimeTolerance);
        // The last frame lasts as long as the muxer wrote it; each other until the next.
        if (i + 1 < expected.size()) {
            EXPECT_NEAR(read.frames[i].duration, expected[i + 1] - expected[i], kTimeTolerance);
        }
        EXPECT_FALSE(read.frames[i].damaged);
    }
    EXPECT_FALSE(read.damage.Reported());
    EXPECT_LT(read.damage.firstGap, 0.0);
    EXPECT_EQ(read.damage.missingSeconds, 0.0);

    // On a grid, each tick's time.
    const Read grid = Decode("vfr.mp4", 30.0);
    ASSERT_TRUE(grid.closed) << grid.error;
    ASSERT_EQ(grid.frames.size(), 90u);
    for (size_t i = 0; i < grid.frames.size(); ++i)
        EXPECT_NEAR(grid.frames[i].seconds, i / 30.0, 1e-9) << i;
}

// Bytes overwritten in the middle of a clip: damage from the decoder's and demuxer's reports,
// placed at the frame the overwritten packet holds (or just after it); a clip a muxer only had
// to fix up (an edit list that cuts its start) decodes whole and is not damaged.
TEST_F(MediaTest, DamageIsWhatTheDecoderReportsAndNoMuxerWarning) {
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=30:d=4 -c:v libx264 -g 15 -bf 0 "
               "-pix_fmt yuv420p whole.mp4"));
    const Read whole = Decode("whole.mp4");
    ASSERT_TRUE(whole.closed) << whole.error;
    ASSERT_EQ(whole.frames.size(), 120u);
    EXPECT_FALSE(whole.damage.Reported());

    // The packet at the file's middle and its time, from the ffmpeg command's own listing.
    std::string bytes = ReadFile("whole.mp4");
    const size_t middle = bytes.size() / 2;
    ASSERT_EQ(std::system(("cd '" + dir_.string() +
                           "' && ffprobe -v error -select_streams v -show_entries "
                           "packet=pts_time,pos,size -of csv=p=0 whole.mp4 > packets.csv")
                              .c_str()),
              0);
    double hit = -1.0;
    std::ifstream packets(Path("packets.csv"));
    for (std::string line; std::getline(packets, line);) {
        double time = 0.0;
        long long position = 0;
        long long size = 0;
        if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &time, &size, &position) == 3 &&
            middle >= size_t(position) && middle < size_t(position + size)) {
            hit = time;
        }
    }
    ASSERT_GE(hit, 0.0) << "no packet holds the middle";
    const size_t run = 200;
    for (size_t i = middle; i < middle + run; ++i)
        bytes[i] = char(~bytes[i]);
    std::ofstream(Path("damaged.mp4"), std::ios::binary) << bytes;
    const Read damaged = Decode("damaged.mp4");
    EXPECT_TRUE(damaged.damage.Reported());
    const double firstBad =
        std::min(damaged.damage.firstCorrupt < 0.0 ? 1e9 : damaged.damage.firstCorrupt,
                 damaged.damage.firstError < 0.0 ? 1e9 : damaged.damage.firstError);
    EXPECT_GE(firstBad, hit - kTimeTolerance);
    EXPECT_LE(firstBad, hit + 0.5);
    EXPECT_FALSE(damaged.damage.firstMessage.empty() && damaged.damage.errors > 0);
    // The frames before the damage are flagged nowhere; one at or after it is.
    bool flagged = false;
    for (const ebs::VideoFrame& frame : damaged.frames) {
        if (frame.seconds < hit - kTimeTolerance) {
            EXPECT_FALSE(frame.damaged) << frame.seconds;
        }
        flagged = flagged || frame.damaged;
    }
    EXPECT_TRUE(flagged);

    // Its start cut off without re-encoding, between keyframes: the mp4 muxer writes an edit
    // list, and the frames before the cut are decoded only to be passed over.
    ASSERT_TRUE(Ffmpeg("-ss 1.1 -i whole.mp4 -c copy edited.mp4"));
    const Read edited = Decode("edited.mp4");
    ASSERT_TRUE(edited.closed) << edited.error;
    EXPECT_FALSE(edited.damage.Reported());
    EXPECT_LT(edited.damage.firstGap, 0.0);
    EXPECT_GT(edited.frames.size(), 80u);
}

// The colour chain gives the frames the ffmpeg command gives with the same filters, byte for
// byte: SDR, BT.2020 primaries, PQ tone-mapped at SDR white 203 nits, interlaced, and on a grid.
TEST_F(MediaTest, FramesAreTheBytesTheFfmpegCommandGivesWithTheSameChain) {
    const std::string source = "-f lavfi -i testsrc2=s=320x240:r=30:d=0.5 ";
    const std::string pq =
        "zscale=tin=smpte2084:pin=bt2020:min=bt2020nc:rin=tv:t=linear:p=bt709:m=gbr:r=pc:npl=203,"
        "format=gbrpf32le,tonemap=tonemap=mobius:param=0.75:desat=0,zscale=t=bt709:m=gbr:r=pc,"
        "format=gbrp,setsar=1,scale=320:240,setsar=1";
    const struct {
        const char* name;
        std::string make;
        std::string chain;  // as the reader builds it, for the ffmpeg command
        double fps;
    } cases[] = {
        {"sdr.mp4", source + "-c:v libx264 -pix_fmt yuv420p sdr.mp4",
         "zscale=min=170m:rin=tv:m=gbr:r=pc,format=gbrp,setsar=1,scale=320:240,setsar=1", 0.0},
        {"bt2020.mp4",
         source + "-c:v libx264 -pix_fmt yuv420p -color_primaries bt2020 -color_trc bt709 "
                  "-colorspace bt2020nc bt2020.mp4",
         "zscale=tin=bt709:pin=bt2020:min=bt2020nc:rin=tv:t=linear:p=bt709:m=gbr:r=pc:npl=203,"
         "format=gbrpf32le,zscale=t=bt709:m=gbr:r=pc,format=gbrp,setsar=1,scale=320:240,setsar=1",
         0.0},
        {"pq.mp4",
         source + "-c:v libx264 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc "
                  "smpte2084 -colorspace bt2020nc pq.mp4",
         pq, 0.0},
        {"interlaced.mp4",
         source + "-vf setfield=tff -flags +ildct+ilme -c:v libx264 -x264opts tff=1 "
                  "-pix_fmt yuv420p interlaced.mp4",
         "bwdif=mode=send_frame:parity=auto:deint=all,zscale=min=170m:rin=tv:m=gbr:r=pc,"
         "format=gbrp,setsar=1,scale=320:240,setsar=1",
         0.0},
        {"sdr.mp4", "",
         "fps=24:start_time=0,zscale=min=170m:rin=tv:m=gbr:r=pc,format=gbrp,"
         "setsar=1,scale=320:240,setsar=1",
         24.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.fps));
        if (!c.make.empty()) {
            ASSERT_TRUE(Ffmpeg(c.make));
        }
        ASSERT_TRUE(Ffmpeg(std::string(c.fps > 0.0 ? "-copyts -start_at_zero " : "") + "-i " +
                           c.name + " -vf '" + c.chain + "' " +
                           (c.fps > 0.0 ? "" : "-fps_mode passthrough ") +
                           "-pix_fmt gbrp -f rawvideo expected.gbrp"));
        const std::string planes = ReadFile("expected.gbrp");
        const Read read = Decode(c.name, c.fps);
        ASSERT_TRUE(read.closed) << read.error;
        const size_t pixels = 320 * 240;
        ASSERT_EQ(planes.size() / 3, read.pictures.size() / kBytesPerPixel);
        size_t differ = 0;
        for (size_t frame = 0; frame * pixels * 3 < planes.size(); ++frame) {
            const char* g = planes.data() + frame * pixels * 3;
            const char* b = g + pixels;
            const char* r = b + pixels;
            const char* rgba = read.pictures.data() + frame * pixels * kBytesPerPixel;
            for (size_t i = 0; i < pixels; ++i) {
                differ += rgba[i * 4] != r[i] || rgba[i * 4 + 1] != g[i] || rgba[i * 4 + 2] != b[i];
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

}  // namespace
