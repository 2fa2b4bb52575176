// OpenGL declarations for the host side. The host deliberately does not use GLEW: the plug-in
// loads its entry points itself, and a host that had initialised GLEW in the same process would
// hide a plug-in that forgot to. On Linux libOpenGL (glvnd) exports every core 4.5 function, so
// plain prototypes are enough; a Windows build puts its loader behind this header instead.
#pragma once

#if defined(_WIN32)
// opengl32.dll exports OpenGL 1.1 only, so on Windows the host fetches the rest with a static
// GLEW of its own (glewInit in GLContext::Create). The plug-in DLL links a separate copy, so
// this cannot stand in for a plug-in that forgot its own loading.
#include <GL/glew.h>
#else

#if defined(__glew_h__) || defined(__GLEW_H__)
#error "host code must not include GLEW"
#endif

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#endif
