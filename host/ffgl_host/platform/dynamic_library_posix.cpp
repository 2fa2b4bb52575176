#include <dlfcn.h>

#include "ffgl_host/platform/dynamic_library.h"

namespace ffhost::platform {

void* OpenLibrary(const std::string& path, std::string* error) {
    // RTLD_LOCAL as hosts load plug-ins: the plug-in's symbols must not leak into the process
    // and let it pass on something it never linked itself.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    dlclose(library);
}

}  // namespace ffhost::platform
