// Log lines to the host, through the function it installs with SetLogCallback.
#pragma once

#include "kit/ffgl_records.h"

#if defined(_WIN32)
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FFGL_EXPORT void SetLogCallback(ffgl::LogCallbackFn callback);

// Hands the line to the host's log callback; dropped when none is installed or the line is null.
void LogToHost(const char* line);

// Shader build errors go here: the platform's debug output and standard output, not the host log.
void WriteDebugOutput(const char* text);
