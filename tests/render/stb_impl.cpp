// The one definition of stb's image reader and writer for the tests. stb_image_write's JPEG
// encoder shifts negative numbers left, which the sanitized build would stop on; the build
// leaves this file out of that one check.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
