// The only overlay code that touches GL: the overlay program, its vertex array and buffer, and
// the drawing of a recorded draw list over the frame, blended, in few draws.
#pragma once

#include <cstddef>

#include "kit/gl.h"
#include "kit/shader_program.h"
#include "render/frame_inputs.h"
#include "render/overlay/draw_list.h"

class OverlaySubmitter {
  public:
    // Builds the flat-colour program and looks its "Color" uniform up. False when it does not
    // compile or link.
    bool BuildProgram();
    // The vertex array and the buffer, whose uploads are bounded by `vertexCapacity` vertices.
    void CreateBuffers(size_t vertexCapacity);
    // Deletes what was made; safe to call twice.
    void Release();
    // Whether the current context draws lines `width` pixels wide: not a forward-compatible one,
    // which rejects any width above 1, nor one whose line widths stop short of it.
    static bool ContextDrawsLinesOf(float width);

    bool IsReady() const { return program.GetGLID() != 0 && vao != 0 && vbo != 0; }

    // Draws `list` into the bound framebuffer with alpha blending, clipped to `viewport` (the
    // host's; an empty one clips nothing), and hands the context back in its default state,
    // scissor test off. The whole list goes up in one upload into a fresh store of its size, so
    // no upload waits on an earlier frame's draws; then one draw per command, with the colour and
    // the line width set only where they change. A list beyond the bound draws nothing.
    void Submit(const DrawList& list, const PixelRect& viewport) const;

    GLuint Program() const { return program.GetGLID(); }
    GLuint VertexArray() const { return vao; }
    GLuint Buffer() const { return vbo; }

  private:
    ShaderProgram program;
    GLint colorLocation = -1;
    GLuint vao = 0;
    GLuint vbo = 0;
    GLsizeiptr bufferBytes = 0;
};
