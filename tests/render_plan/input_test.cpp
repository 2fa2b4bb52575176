// The input opening that ebs-render and ebs-live share, on real files: each kind is told apart
// the same way in both, and a still that only ffmpeg reads is a still in both.
#include "media/input.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "media/frame_source.h"
#include "media/image_io.h"

namespace {

namespace fs = std::filesystem;
using Kind = ebs::InputInfo::Kind;

class InputOpening : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ebs_input_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A picture or clip of one colour made by ffmpeg; false when ffmpeg is missing or fails.
    bool Make(const std::string& name, const std::string& size, int frames) const {
        const std::string command = "ffmpeg -v error -f lavfi -i color=c=0x3366cc:s=" + size +
                                    ":r=30 -frames:v " + std::to_string(frames) + " -y '" +
                                    Path(name) + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(InputOpening, TellsEachKindWithItsSize) {
    ebs::Image png;
    png.Allocate(5, 3);
    std::string error;
    ASSERT_TRUE(ebs::WritePng(Path("p.png"), png, &error)) << error;
    ASSERT_TRUE(Make("s.bmp", "48x32", 1) && Make("s.tiff", "50x30", 1) &&
                Make("c.mp4", "64x48", 4))
        << "needs ffmpeg";
    fs::create_directory(dir_ / "folder");
    struct Case {
        std::string path;
        Kind kind;
        uint32_t width, height;
        bool throughFfmpeg;
    };
    const Case cases[] = {
        {"", Kind::kTestCard, ebs::kTestCardWidth, ebs::kTestCardHeight, false},
        {Path("p.png"), Kind::kImage, 5, 3, false},
        {Path("s.bmp"), Kind::kImage, 48, 32, true},
        {Path("s.tiff"), Kind::kImage, 50, 30, true},
        {Path("c.mp4"), Kind::kVideo, 64, 48, true},
    };
    for (const Case& c : cases) {
        ebs::InputInfo info;
        ASSERT_TRUE(ebs::OpenInput(c.path, &info, &error)) << c.path << ": " << error;
        EXPECT_EQ(info.kind, c.kind) << c.path;
        EXPECT_EQ(info.width, c.width) << c.path;
        EXPECT_EQ(info.height, c.height) << c.path;
        EXPECT_EQ(info.throughFfmpeg, c.throughFfmpeg) << c.path;
        if (c.kind != Kind::kImage) continue;
        ebs::Image still;
        ASSERT_TRUE(ebs::LoadStill(info, &still, &error)) << c.path << ": " << error;
        EXPECT_EQ(still.width, c.width) << c.path;
        EXPECT_EQ(still.height, c.height) << c.path;
    }
    const struct {
        std::string path;
        std::string message;
    } refused[] = {
        {Path("folder"), "is a folder"},
        {Path("missing.png"), "cannot read the input"},
        {"/dev/video-none", "no camera at"},
    };
    for (const auto& c : refused) {
        ebs::InputInfo info;
        EXPECT_FALSE(ebs::OpenInput(c.path, &info, &error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
    }
}

// ebs-live's frame source opens through the same function: a BMP is a still picture, shown as
// it is, not a clip that loops.
TEST_F(InputOpening, EbsLiveShowsStillsThatOnlyFfmpegReadsAsStills) {
    ASSERT_TRUE(Make("s.bmp", "48x32", 1)) << "needs ffmpeg";
    ebs::FrameSource source;
    std::string error;
    ASSERT_TRUE(source.Open({Path("s.bmp"), 0, 0}, &error)) << error;
    EXPECT_EQ(source.GetKind(), Kind::kImage);
    EXPECT_FALSE(source.IsMoving());
    EXPECT_EQ(source.Width(), 48u);
    EXPECT_EQ(source.Height(), 32u);
    EXPECT_NE(source.Description().find("image "), std::string::npos) << source.Description();
}

}  // namespace
