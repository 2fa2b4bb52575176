// Reaches GL around the census: glBufferSubData linked straight from libOpenGL (the census
// stubs only the OpenGL 1.1 names) and dlsym. The census must name both.
#include <dlfcn.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

extern "C" __attribute__((visibility("default"))) void* CensusEscape() {
    glBufferSubData(GL_ARRAY_BUFFER, 0, 0, nullptr);
    return dlsym(RTLD_DEFAULT, "glBufferData");
}
