// The one place the plug-in gets its OpenGL declarations from: GLEW's header, which must come
// before any other GL header.
#pragma once

#include <GL/glew.h>
