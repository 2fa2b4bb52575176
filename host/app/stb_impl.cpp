// stb's implementations, compiled once for the library and alone, so that the sanitizer
// settings their code needs (its JPEG writer shifts negative values) stay off ours. stb_image
// decodes JPEG only: libspng reads PNG, checking what stb does not (checksums, chunk names).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
// stb_image asserts invariants that a damaged file can break (its Huffman decoder's, say); a
// release build compiles them out and decodes on to a refusal or a garbled picture, and so does
// every build here, so that a debug build opens a damaged file as a user's does.
#define STBI_ASSERT(x) static_cast<void>(sizeof(x))
#include <stb/stb_image.h>
// Kept for other programs that link this library and write with stb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
