// stb's implementations, compiled once for the library and alone, so that the sanitizer
// settings their code needs (its JPEG writer shifts negative values) stay off ours. stb_image
// decodes JPEG only: libspng reads PNG, checking what stb does not (checksums, chunk names).
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
// stb_image asserts invariants that a damaged file can break (its Huffman decoder's, say); a
// release build compiles them out and decodes on to a refusal or a garbled picture, and so does
// every build here, so that a debug build opens a damaged file as a user's does.
#define STBI_ASSERT(x) static_cast<void>(sizeof(x))
// Its memory comes zeroed: a damaged file can make the decoder read a Huffman table the file
// never defined, and that must read the same, harmless zeros every time, not what was there.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb/stb_image.h>
// Kept for other programs that link this library and write with stb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
