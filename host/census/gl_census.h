// A count of every OpenGL call a plug-in makes while the host is inside its plugMain.
//
// The counting lives in the host executable, not in the plug-in: a program that links the
// ffgl_census object library exports, from the executable itself, a counting stub for every
// OpenGL 1.1 function (the ones GLEW's header declares as plain functions, so a plug-in built
// against GLEW links them from libOpenGL/libGL) and its own glXGetProcAddress,
// glXGetProcAddressARB and eglGetProcAddress. The dynamic linker looks in the executable first,
// so a plug-in opened later binds its OpenGL 1.1 imports to those stubs, and GLEW's loader gets
// a counting stub back for every "gl" name it resolves. Each stub adds one to the function's
// counter and jumps on to the real entry point, whatever the function's arguments.
//
// PluginLibrary::Call opens a scope around every plugMain call when the census is linked in, so
// only calls made inside plugMain are counted; the host's own GL calls between them are not.
// Linux on x86-64 only (the stubs are a few machine instructions). One thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ffhost::census {

// Calls per function name since the last Reset, counted only inside plugMain.
struct Counts {
    std::map<std::string, uint64_t> perFunction;

    // Every counted OpenGL call; the loader calls (glXGetProcAddress*, eglGetProcAddress) are
    // listed in perFunction but not included.
    uint64_t Total() const;
    uint64_t Draws() const;    // glDraw* and glMultiDraw*, but not glDrawBuffer(s)
    uint64_t Uploads() const;  // glBufferData, glBufferSubData, glMapBuffer*, and the Named forms
    uint64_t Lookups() const;  // glGet* and glIs*, uniform and attribute locations included
    uint64_t LocationLookups() const;  // glGetUniformLocation, glGetAttribLocation and the like
    uint64_t Of(const std::string& name) const;

    Counts& operator+=(const Counts& other);
};

// Name categories, as Counts sums them.
bool IsDraw(const std::string& name);
bool IsUpload(const std::string& name);
bool IsLookup(const std::string& name);
bool IsLocationLookup(const std::string& name);
bool IsLoaderCall(const std::string& name);

// Inside plugMain. Nested scopes count once.
void Begin();
void End();
bool Counting();

Counts Snapshot();
void Reset();

// Everything through which the library behind a dlopen handle could reach OpenGL without being
// counted: an OpenGL import bound elsewhere than to a stub, a GLEW function pointer it uses that
// is not a stub, an import of dlsym, or names the stubs ran out for. Empty when every entry
// point it can call is counted. Read after the plug-in has loaded its entry points.
std::vector<std::string> UncountedEntryPoints(void* libraryHandle);

// For a tracer: after the count, calls of the GL function `name` go to `hook`, which has the
// function's signature and calls on through *RealEntryPoint(name) (null until resolved). Set it
// before the plug-in loads its entry points. False for a name that is not counted.
bool Hook(const std::string& name, const void* hook);
const void* const* RealEntryPoint(const std::string& name);

// The number of "gl" functions the loader handed out as stubs, and the stubs there are.
size_t ResolvedStubs();
size_t StubCapacity();

}  // namespace ffhost::census
