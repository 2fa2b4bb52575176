// The check behind the host contract: after instantiation, every frame and de-instantiation the
// context must be back in the OpenGL default state, with the host's framebuffer still bound.
// Each function answers human-readable findings; an empty list means all is well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffhost {

// Compares the current context with the default state: no program; active texture GL_TEXTURE0;
// no texture on any unit and target; no buffer on the array, element array (of vertex array 0),
// uniform (generic and indexed), pixel pack and unpack, draw indirect, transform feedback
// (generic and indexed), copy read and copy write targets; vertex array 0; blending off with
// GL_ONE, GL_ZERO and GL_FUNC_ADD; depth test off, depth mask on, GL_LESS; culling off, GL_CCW;
// polygon mode fill; colour mask all on; hostFramebuffer bound for drawing and reading.
// The check restores whatever it touches (the active texture unit, the vertex array).
std::vector<std::string> CheckDefaultState(uint32_t hostFramebuffer = 0);

// Reads glGetError until it answers GL_NO_ERROR, one entry per error ("GL_INVALID_ENUM").
std::vector<std::string> DrainGLErrors();

// The GL enum's name for the values these checks print ("GL_SRC_ALPHA"), else hexadecimal.
std::string GLEnumName(uint32_t value);

}  // namespace ffhost
