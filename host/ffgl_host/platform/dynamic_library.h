// The platform's dynamic loader behind PluginLibrary (dlopen on Linux, LoadLibrary on Windows).
#pragma once

#include <string>

namespace ffhost::platform {

// Null on failure, with the loader's own reason in *error.
void* OpenLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace ffhost::platform
