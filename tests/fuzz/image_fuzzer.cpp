// Fuzzing of the still-image door: the bytes of a PNG or JPEG file (with EXIF) as the programs
// open an input and decode it. The bytes go to a file, as the loaders read files: its kind is
// sniffed, its size read from the header, its EXIF orientation read and the picture decoded.
// Every refusal must say why in a printable line (fuzz_check.h); a picture that opens must
// decode to the size its header promised, or be refused.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/image_io.h"
#include "media/input.h"
#include "fuzz_check.h"

namespace {

// Pictures bigger than this are opened but not decoded, to keep each run quick; the programs'
// own limit is far above.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 22;

// One file for the whole run, rewritten for each input; removed at exit.
const std::string& InputFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/image_fuzzer.XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) fuzz::Fail("image_fuzzer", "cannot make a temporary file");
        close(fd);
        return name;
    }();
    static const bool removed = std::atexit([] { unlink(InputFile().c_str()); }) == 0;
    (void)removed;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputFile();
    std::string error;
    if (!ebs::WriteWholeFile(path, data, size, &error)) fuzz::Fail("WriteWholeFile", error);

    const int orientation = ebs::ExifOrientation(path);
    if (orientation < 1 || orientation > 8) fuzz::Fail("ExifOrientation", "out of 1 to 8");
    // Anything but PNG and JPEG goes to ffmpeg, which is not this door.
    if (!ebs::LooksLikePngOrJpeg(path)) return 0;

    ebs::InputInfo info;
    if (!ebs::OpenInput(path, &info, &error)) {
        fuzz::CheckMessage("OpenInput", error);
        return 0;
    }
    if (uint64_t{info.width} * info.height > kMaxDecodedPixels) return 0;
    ebs::Image image;
    error.clear();
    if (!ebs::LoadImage(path, &image, &error)) {
        fuzz::CheckMessage("LoadImage", error);
        return 0;
    }
    if (image.width != info.width || image.height != info.height)
        fuzz::Fail("LoadImage", "decoded to another size than the header's");
    if (image.rgba.size() != size_t{image.width} * image.height * 4)
        fuzz::Fail("LoadImage", "pixels of another size than the picture's");
    return 0;
}
