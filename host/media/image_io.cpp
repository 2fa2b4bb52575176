/*
 * Picture files are recognised by their first bytes, decoded to four-byte RGBA, turned upright,
 * scaled into frames and written back as PNG or JPEG. ReadImageSize and LoadImage share one path:
 * sniff the format, hand the file to libspng or stb_image, then apply the EXIF orientation, so the
 * size reported agrees with the picture loaded later. Encoders build the whole file in memory and
 * pass it to WriteWholeFile, which does the disk writing for both formats. Failures travel as
 * false plus a message in *error. The scaling functions return nothing and need a target whose
 * size and pixel buffer are already set.
 */
#include "media/image_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <libexif/exif-data.h>
#include <spng.h>

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "app/outside_text.h"

namespace ebs {

namespace {

// Bytes per pixel in an Image: red, green, blue, alpha. Strides, offsets and buffer sizes below
// are counted with it.
constexpr int kChannels = 4;
constexpr int kRgbChannels = 3;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
// zlib level 1 with the cheap "sub" filter: several times faster than the defaults for frames
// that are written once and read by an editor, at files about a third larger.
constexpr int kFastCompressionLevel = 1;
constexpr int kBitDepth = 8;
// EXIF orientation 1 means the stored rows are already the right way up. It is also the answer
// when a file gives no usable orientation.
constexpr int kUpright = 1;
constexpr int kLastOrientation = 8;
// Orientations from 5 on turn the picture on its side.
constexpr int kFirstSideways = 5;
constexpr int kJpegQuality = 95;

// Only text is lowered before comparing, so end must be given in lower case. The cast to unsigned
// char is needed because std::tolower is undefined for negative values, which bytes of a UTF-8
// name can be.
bool EndsWithNoCase(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i])
            return false;
    }
    return true;
}

bool IsJpegName(const std::string& name) {
    return EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg");
}

// Lets unique_ptr free the libspng context on each early return.
struct SpngDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Encodes to memory first, so an encoding error is found before the file at path is opened and
// truncated. The rgb flag sets the pixel layout expected (3 or 4 bytes per pixel) and also chooses
// the fast compression settings.
bool EncodePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels,
               bool rgb, std::string* error) {
    std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        *error = "cannot write " + Quote(path) + ": out of memory";
        return false;
    }
    // Without this option libspng keeps no internal buffer, and spng_get_png_buffer below would
    // have nothing to return.
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (rgb) {
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, kFastCompressionLevel);
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    }
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = kBitDepth;
    header.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context.get(), &header);
    // Widening to size_t first keeps the product from wrapping at 32 bits. A 1920x1080 RGB frame
    // gives 1920 * 1080 * 3 = 6220800 bytes. libspng compares this length with the header and
    // refuses a mismatch.
    const size_t bytes = size_t{width} * height * (rgb ? kRgbChannels : kChannels);
    // SPNG_FMT_PNG says the pixels are already laid out as the header describes, and
    // SPNG_ENCODE_FINALIZE also writes the closing chunk, which completes the file.
    int status =
        spng_encode_image(context.get(), pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // A failed encode keeps its own status for the message; otherwise status is replaced by the
    // result of fetching the buffer. The buffer then belongs to this function, which releases it
    // with std::free after writing.
    void* png = status == 0 ? spng_get_png_buffer(context.get(), &size, &status) : nullptr;
    if (png == nullptr) {
        *error = "cannot encode " + Quote(path) + ": " + Printable(spng_strerror(status));
        return false;
    }
    const bool written = WriteWholeFile(path, png, size, error);
    std::free(png);
    return written;
}

}  // namespace

namespace {

// Chosen from the content and never from the name, so a JPEG named .png is still decoded as a
// JPEG.
enum class Format { kPng, kJpeg, kOther };

// What the file's first bytes say it is.
Format Sniff(const std::string& path) {
    unsigned char head[sizeof kPngSignature] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Format::kOther;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // The length check comes first, so a file shorter than a signature cannot match on the zeros
    // that head starts with. A file that cannot be opened is also kOther.
    if (got >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0)
        return Format::kPng;
    if (got >= sizeof kJpegSignature &&
        std::memcmp(head, kJpegSignature, sizeof kJpegSignature) == 0)
        return Format::kJpeg;
    return Format::kOther;
}

std::string CannotDecode(const std::string& path, const std::string& why) {
    return "cannot decode " + Quote(path) + ": " + why;
}

// The words for a reason libspng gives.
std::string PngFailure(const std::string& path, int status) {
    if (status == SPNG_IO_EOF || status == SPNG_EOF)
        return CannotDecode(path, "the file ends before the picture does (it is cut short)");
    if (status == SPNG_EMEM) return CannotDecode(path, "out of memory");
    const char* reason = spng_strerror(status);
    const std::string said =
        "(libspng: " +
        (reason != nullptr && *reason != '\0' ? Printable(reason) : std::to_string(status)) + ")";
    // A header that declares more pixels than any size can hold.
    if (status == SPNG_EOVERFLOW || status == SPNG_EUSER_WIDTH || status == SPNG_EUSER_HEIGHT)
        return CannotDecode(path, "the picture is too large to decode " + said);
    return CannotDecode(path, "the PNG is damaged " + said);
}

// The words for stb_image's reason for a JPEG (the only kind it decodes here).
std::string JpegFailure(const std::string& path) {
    // stb_image keeps only its latest failure reason, so this must run before another stb_image
    // call can replace it.
    const char* reason = stbi_failure_reason();
    const std::string said = reason != nullptr ? reason : "";
    // These comparisons match stb_image's short reason strings exactly. Building it with
    // STBI_FAILURE_USERMSG changes the wording, and both cases would then fall through to the
    // damaged message.
    if (said == "outofmem") return CannotDecode(path, "out of memory");
    if (said == "too large") return CannotDecode(path, "the picture is too large to decode");
    if (said.empty()) return CannotDecode(path, "the JPEG is damaged or cut short");
    return CannotDecode(path, "the JPEG is damaged (stb_image: " + Printable(said) + ")");
}

// A picture's chunks beyond the pixels are not used: a chunk that claims more than this is
// refused rather than read, and so is more of them in all.
constexpr size_t kMaxPngChunkBytes = size_t{1} << 24;
constexpr size_t kMaxPngChunkCache = size_t{1} << 26;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// A libspng decoder on a file, whose Open reads the header: false with *error set when the file
// cannot be opened or its header is refused.
class PngReader {
  public:
    // The file is opened before the context, and the chunk limits are set before the first read.
    // header() holds the picture's values only after this returns true.
    bool Open(const std::string& path, std::string* error) {
        file_.reset(std::fopen(path.c_str(), "rb"));
        if (!file_) {
            *error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
            return false;
        }
        // Zero flags make a decoding context, unlike the encoder one in EncodePng.
        context_.reset(spng_ctx_new(0));
        if (!context_) {
            *error = CannotDecode(path, "out of memory");
            return false;
        }
        spng_set_chunk_limits(context_.get(), kMaxPngChunkBytes, kMaxPngChunkCache);
        int status = spng_set_png_file(context_.get(), file_.get());
        if (status == 0) status = spng_get_ihdr(context_.get(), &header_);
        if (status != 0) {
            *error = PngFailure(path, status);
            return false;
        }
        return true;
    }
    // The pointer is borrowed: the reader still owns the context, so it must not be freed or
    // outlive the reader.
    spng_ctx* context() const { return context_.get(); }
    const spng_ihdr& header() const { return header_; }

  private:
    // Declared before context_, so it is destroyed after it: the context reads from this FILE and
    // must go first.
    std::unique_ptr<FILE, FileCloser> file_;
    std::unique_ptr<spng_ctx, SpngDeleter> context_;
    spng_ihdr header_{};
};

bool ReadPngSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error) {
    PngReader png;
    if (!png.Open(path, error)) return false;
    *width = png.header().width;
    *height = png.header().height;
    return true;
}

// Pixels are decoded straight into the image's own buffer. On a decoding failure the image is
// emptied, so a half-decoded picture is not left behind; when Open fails it is untouched.
bool LoadPng(const std::string& path, Image* image, std::string* error) {
    PngReader png;
    if (!png.Open(path, error)) return false;
    size_t bytes = 0;
    int status = spng_decoded_image_size(png.context(), SPNG_FMT_RGBA8, &bytes);
    if (status == 0) {
        image->Allocate(png.header().width, png.header().height);
        // libspng's idea of the decoded size must equal the buffer just allocated, since decoding
        // fills exactly that many bytes. A difference is reported as a picture too large.
        if (bytes != image->rgba.size()) status = SPNG_EOVERFLOW;
    }
    if (status == 0) {
        // SPNG_DECODE_TRNS turns a PNG's tRNS transparency into alpha; without it such pixels
        // would come out opaque.
        status = spng_decode_image(png.context(), image->rgba.data(), bytes, SPNG_FMT_RGBA8,
                                   SPNG_DECODE_TRNS);
    }
    // The chunks after the pixels, to the end: that checks the last picture chunk's checksum
    // too, which decoding the pixels leaves unread.
    if (status == 0) status = spng_decode_chunks(png.context());
    if (status != 0) {
        *image = Image{};
        *error = PngFailure(path, status);
        return false;
    }
    return true;
}

// The marker bytes of a JPEG (each after an 0xFF) that matter below.
constexpr uint8_t kJpegHuffmanTables = 0xC4;
constexpr uint8_t kJpegFirstRestart = 0xD0;
constexpr uint8_t kJpegLastRestart = 0xD7;
constexpr uint8_t kJpegStart = 0xD8;
constexpr uint8_t kJpegEnd = 0xD9;
constexpr uint8_t kJpegTemporary = 0x01;
// A Huffman table: a class and number byte, 16 code counts, then that many symbols, at most
// one of each byte value.
constexpr size_t kHuffmanCounts = 16;
constexpr int kHuffmanSymbols = 256;

// stb_image 2.27 writes past a Huffman table whose counts add up to more symbols than a table
// holds (later versions refuse it), so every table, in every segment before or between scans,
// is checked here first. Bytes between segments (a scan's data) are stepped through as the
// decoder does; a 0xFF in them is followed by 0 or a restart marker.
bool HuffmanTablesFit(const std::vector<uint8_t>& jpeg) {
    size_t i = 2;  // past the start marker
    while (i + 1 < jpeg.size()) {
        const uint8_t marker = jpeg[i + 1];
        // One byte is stepped over for scan data, for a stuffed 0xFF 0x00 and for restart markers.
        // For 0xFF 0xFF the step is also one, because the second 0xFF may itself begin a marker.
        if (jpeg[i] != 0xFF || marker == 0 || marker == 0xFF ||
            (marker >= kJpegFirstRestart && marker <= kJpegLastRestart)) {
            ++i;
            continue;
        }
        // These markers stand alone with no length field. Reading the next two bytes as a length
        // would skip over real segments.
        if (marker == kJpegStart || marker == kJpegEnd || marker == kJpegTemporary) {
            i += 2;
            continue;
        }
        // A marker too close to the end to have a length has no table after it to check.
        if (i + 4 > jpeg.size()) return true;
        // The length is big-endian and counts its own two bytes but not the marker's. Bytes 0x01
        // 0xA2 give 418, so the segment ends 420 bytes after i, or at the end of the file if that
        // is sooner.
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        const size_t end = std::min(jpeg.size(), i + 2 + length);
        if (marker == kJpegHuffmanTables) {
            // The decoder reads a table's counts whole even where they run past the segment,
            // and as zeros past the file's end.
            for (size_t table = i + 4; table < end;) {
                int symbols = 0;
                for (size_t k = table + 1; k <= table + kHuffmanCounts && k < jpeg.size(); ++k)
                    symbols += jpeg[k];
                // The sum is at most 16 * 255 = 4080, so the int cannot overflow. Exactly 256
                // symbols still fits.
                if (symbols > kHuffmanSymbols) return false;
                // One segment may hold several tables back to back. A table with 12 symbols takes
                // 1 + 16 + 12 = 29 bytes, and the next one starts right after.
                table += 1 + kHuffmanCounts + symbols;
            }
        }
        // A stated length of 0 or 1 is impossible, as the field counts itself. Treating it as 2
        // still moves the walk past the length bytes.
        i += 2 + std::max<size_t>(length, 2);
    }
    return true;
}

// The JPEG at path in memory, checked for what stb_image cannot take; false with *error set.
bool ReadJpeg(const std::string& path, std::vector<uint8_t>* jpeg, std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    uint8_t block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        jpeg->insert(jpeg->end(), block, block + got);
        // stb_image takes the length as an int, and DecodeJpeg's cast relies on this limit.
        // Checking after each block stops the read at most one block (64 KiB) beyond it.
        if (jpeg->size() > size_t{INT_MAX}) {
            *error = CannotDecode(path, "the picture is too large to decode");
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on a read error; only ferror tells them
    // apart. A folder, for example, can be opened but not read.
    if (std::ferror(file.get())) {
        *error = "cannot read " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!HuffmanTablesFit(*jpeg)) {
        *error = CannotDecode(path,
                              "the JPEG is damaged (a Huffman table holds more codes than "
                              "there are symbols)");
        return false;
    }
    return true;
}

// Decodes the JPEG at path into RGBA, or only reads its size when image is null.
bool DecodeJpeg(const std::string& path, uint32_t* width, uint32_t* height, Image* image,
                std::string* error) {
    std::vector<uint8_t> jpeg;
    if (!ReadJpeg(path, &jpeg, error)) return false;
    const int size = static_cast<int>(jpeg.size());
    int w = 0;
    int h = 0;
    int channels = 0;
    // stbi_info gives every JPEG it refuses the reason "unknown image type"; the decoder,
    // which stops at the same place in the header, says what is wrong there.
    if (image == nullptr && stbi_info_from_memory(jpeg.data(), size, &w, &h, &channels) != 0) {
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h);
        return true;
    }
    // Asking for four channels makes stb_image add an alpha of 255, while channels receives the
    // file's own count. With a null image this runs only after stbi_info has refused the file, to
    // obtain the reason.
    stbi_uc* pixels = stbi_load_from_memory(jpeg.data(), size, &w, &h, &channels, kChannels);
    if (pixels == nullptr) {
        *error = JpegFailure(path);
        return false;
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    if (image != nullptr) {
        image->width = *width;
        image->height = *height;
        // The pixels are copied because stb_image's buffer must be released with stbi_image_free.
        // The assign sizes the vector itself, so Allocate is not needed first.
        image->rgba.assign(pixels, pixels + size_t{*width} * *height * kChannels);
    }
    stbi_image_free(pixels);
    return true;
}

}  // namespace

bool LooksLikePngOrJpeg(const std::string& path) {
    return Sniff(path) != Format::kOther;
}

bool ReadImageSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error) {
    const Format format = Sniff(path);
    if (format == Format::kOther) {
        *error = CannotDecode(path, "it is neither a PNG nor a JPEG file");
        return false;
    }
    const bool read = format == Format::kPng ? ReadPngSize(path, width, height, error)
                                             : DecodeJpeg(path, width, height, nullptr, error);
    if (!read) return false;
    // Orientations 5 to 8 exchange the sides: a picture stored as 4000x3000 with orientation 6 is
    // reported as 3000x4000, the size ApplyOrientation will produce.
    if (ExifOrientation(path) >= kFirstSideways) std::swap(*width, *height);
    return true;
}

bool LoadImage(const std::string& path, Image* image, std::string* error) {
    const Format format = Sniff(path);
    if (format == Format::kOther) {
        *error = CannotDecode(path, "it is neither a PNG nor a JPEG file");
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // For a JPEG, width and height here only satisfy DecodeJpeg's interface; the image carries its
    // own size.
    const bool loaded = format == Format::kPng ? LoadPng(path, image, error)
                                               : DecodeJpeg(path, &width, &height, image, error);
    if (!loaded) return false;
    ApplyOrientation(ExifOrientation(path), image);
    return true;
}

bool IsStillName(const std::string& name) {
    return EndsWithNoCase(name, ".png") || IsJpegName(name);
}

bool WriteImage(const std::string& path, const std::string& finalName, const Image& image,
                std::string* error) {
    // The format follows finalName, not path, so a temporary file with another ending still gets
    // the right content.
    if (!IsJpegName(finalName)) return WritePng(path, image, error);
    std::vector<uint8_t> jpeg;
    // stb_image_write hands over the JPEG in many small pieces, so each call must append. The
    // lambda captures nothing, which lets it convert to the plain function pointer required; the
    // vector arrives through context.
    const auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data),
                      static_cast<uint8_t*>(data) + size);
    };
    if (stbi_write_jpg_to_func(append, &jpeg, static_cast<int>(image.width),
                               static_cast<int>(image.height), kChannels, image.rgba.data(),
                               kJpegQuality) == 0) {
        *error = "cannot encode " + Quote(path) + " as JPEG";
        return false;
    }
    return WriteWholeFile(path, jpeg.data(), jpeg.size(), error);
}

// Creates the file or empties an existing one before writing. With size 0 the loop is skipped and
// an empty file results.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    int failure = 0;
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        // A signal arrived before any byte was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk instead of
            // through a stale value. The code is saved at once because close may change errno.
            failure = written < 0 ? errno : ENOSPC;
            break;
        }
        // write may take fewer bytes than asked; the loop carries on from the first unwritten one.
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // failure keeps its own reason, and the descriptor is closed in both cases.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        *error = "cannot write " + Quote(path) + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string* error) {
    return EncodePng(path, width, height, rgba, false, error);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    return WritePng(path, image.width, image.height, image.rgba.data(), error);
}

// Packs four-byte pixels into three in the caller's vector before encoding. Resizing keeps the
// vector's capacity, so repeated frames of one size do not allocate it again. rgba must hold width
// * height * 4 bytes.
bool WritePngRgb(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
                 std::vector<uint8_t>* rgb, std::string* error) {
    const size_t pixels = size_t{width} * height;
    rgb->resize(pixels * kRgbChannels);
    uint8_t* out = rgb->data();
    for (size_t i = 0; i < pixels; ++i, rgba += kChannels, out += kRgbChannels) {
        out[0] = rgba[0];
        out[1] = rgba[1];
        out[2] = rgba[2];
    }
    return EncodePng(path, width, height, rgb->data(), true, error);
}

// The zeros are row strides and mean that rows follow each other without padding. Alpha is
// resampled like any other channel, without weighting the colours by it.
void ScaleImage(const uint8_t* source, uint32_t width, uint32_t height, Image* target) {
    stbir_resize_uint8(source, static_cast<int>(width), static_cast<int>(height), 0,
                       target->rgba.data(), static_cast<int>(target->width),
                       static_cast<int>(target->height), 0, kChannels);
}

// A file without readable EXIF data, an absent or malformed tag and a value outside 1 to 8 all
// give 1, so callers can pass the result on unchecked.
int ExifOrientation(const std::string& path) {
    ExifData* data = exif_data_new_from_file(path.c_str());
    if (data == nullptr) return kUpright;
    int orientation = kUpright;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        // The tag must be a single 16-bit value with data present before exif_get_short reads its
        // two bytes.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components == 1 && entry->data) {
            // EXIF data may be big- or little-endian, as its own header states; reading 6 in the
            // wrong order would give 1536.
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
        }
    }
    // The entry belongs to data, so the value has to be read before this releases both.
    exif_data_unref(data);
    return orientation >= kUpright && orientation <= kLastOrientation ? orientation : kUpright;
}

// Walks the upright picture and, for each pixel, works out which stored pixel belongs there. A
// second buffer is needed because pixels change places and the sides may swap; it replaces the
// original only once complete.
void ApplyOrientation(int orientation, Image* image) {
    // Besides sparing a copy for upright pictures, this keeps values outside the range from
    // reaching the switch, whose default stands for 8 alone.
    if (orientation <= kUpright || orientation > kLastOrientation) return;
    const uint32_t w = image->width;
    const uint32_t h = image->height;
    const bool sideways = orientation >= kFirstSideways;
    Image upright;
    upright.Allocate(sideways ? h : w, sideways ? w : h);
    for (uint32_t y = 0; y < upright.height; ++y) {
        for (uint32_t x = 0; x < upright.width; ++x) {
            uint32_t sx = x;
            uint32_t sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;  // mirrored
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;  // upside down
                case 4:
                    sy = h - 1 - y;
                    break;  // mirrored upside down
                case 5:
                    sx = y;
                    sy = x;
                    break;  // transposed
                case 6:
                    // For a stored 4x3 picture the upright one is 3x4. Its top-right pixel (2, 0)
                    // comes from stored (0, 3 - 1 - 2) = (0, 0): the stored top-left corner has
                    // moved to the top right.
                    sx = y;
                    sy = h - 1 - x;
                    break;  // turned 90 degrees clockwise
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;  // transversed
                default:
                    // Orientation 8. With a stored 4x3 picture, the upright top-left pixel (0, 0)
                    // comes from (4 - 1 - 0, 0) = (3, 0), the stored top-right corner.
                    sx = w - 1 - y;
                    sy = x;
                    break;  // turned 90 anticlockwise
            }
            std::copy_n(image->Pixel(sx, sy), kChannels, upright.Pixel(x, y));
        }
    }
    *image = std::move(upright);
}

// Both pictures need sides of at least 1, because the scales divide by the source's sides and the
// clamps below use 1 as their lower bound.
void FitImage(const Image& source, FitMode mode, Image* target) {
    // Cross-multiplying in 64 bits compares the aspects exactly, with no rounding. 1920x1080 into
    // 1280x720 gives 1382400 on both sides, so neither bars nor cropping are needed and a plain
    // resize is enough.
    if (mode == FitMode::kStretch ||
        source.width * uint64_t{target->height} == source.height * uint64_t{target->width}) {
        ScaleImage(source.rgba.data(), source.width, source.height, target);
        return;
    }
    const double scaleX = double(target->width) / source.width;
    const double scaleY = double(target->height) / source.height;
    if (mode == FitMode::kFit) {
        // The smaller scale makes the whole source fit. 1000x1000 into 1280x720 has scales 1.28
        // and 0.72, so the inner picture is 720x720 with bars of (1280 - 720) / 2 = 280 pixels at
        // the left and right.
        const double scale = std::min(scaleX, scaleY);
        Image inner;
        // Adding 0.5 rounds to the nearest pixel. The clamp keeps a very thin picture at least one
        // pixel thick: 5000x1 into 1280x720 scales its height to 0.256, which would round to 0. It
        // also keeps the inner picture within the frame.
        inner.Allocate(
            std::clamp(static_cast<uint32_t>(source.width * scale + 0.5), 1u, target->width),
            std::clamp(static_cast<uint32_t>(source.height * scale + 0.5), 1u, target->height));
        ScaleImage(source.rgba.data(), source.width, source.height, &inner);
        // Zeroing everything and then setting each fourth byte to 255 gives opaque black. It
        // clears whatever the target held before, which would otherwise show in the bars.
        std::fill(target->rgba.begin(), target->rgba.end(), 0);
        for (size_t i = 3; i < target->rgba.size(); i += kChannels)
            target->rgba[i] = 255;
        const uint32_t left = (target->width - inner.width) / 2;
        const uint32_t top = (target->height - inner.height) / 2;
        // Copied row by row because the two pictures have different row lengths. Alpha is copied
        // too, so transparent source pixels stay transparent rather than being blended with the
        // black.
        for (uint32_t y = 0; y < inner.height; ++y) {
            std::copy_n(inner.Pixel(0, y), size_t{inner.width} * kChannels,
                        target->Pixel(left, top + y));
        }
        return;
    }
    // Fill: the middle of the source with the target's aspect.
    const double scale = std::max(scaleX, scaleY);
    // Dividing the target by the larger scale gives the part of the source that will cover it.
    // 1000x1000 into 2000x1000 uses scale 2, so the crop is 1000x500 and starts at top = 250. The
    // limits keep it between one pixel and the source's own size after rounding.
    const uint32_t cropWidth =
        std::min(source.width, std::max(1u, static_cast<uint32_t>(target->width / scale + 0.5)));
    const uint32_t cropHeight =
        std::min(source.height, std::max(1u, static_cast<uint32_t>(target->height / scale + 0.5)));
    const uint32_t left = (source.width - cropWidth) / 2;
    const uint32_t top = (source.height - cropHeight) / 2;
    // The crop is read in place: the pointer starts at its first pixel, and the input stride is a
    // full source row, so each step skips the columns outside the crop.
    stbir_resize_uint8(source.rgba.data() + (size_t{top} * source.width + left) * kChannels,
                       static_cast<int>(cropWidth), static_cast<int>(cropHeight),
                       static_cast<int>(source.width * kChannels), target->rgba.data(),
                       static_cast<int>(target->width), static_cast<int>(target->height), 0,
                       kChannels);
}

}  // namespace ebs
