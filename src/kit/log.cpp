/*
 * Keeps one host callback for the whole library and passes it non-null lines; debug text goes to
 * standard output, flushed at once, and on Windows also to the debugger.
 */
#include "kit/log.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
ffgl::LogCallbackFn g_logCallback = nullptr;
}

FFGL_EXPORT void SetLogCallback(ffgl::LogCallbackFn callback) {
    g_logCallback = callback;
}

void LogToHost(const char* line) {
    if (g_logCallback && line) g_logCallback(line);
}

void WriteDebugOutput(const char* text) {
    if (!text) return;
#if defined(_WIN32)
    OutputDebugStringA(text);
#endif
    std::fputs(text, stdout);
    std::fflush(stdout);
}
