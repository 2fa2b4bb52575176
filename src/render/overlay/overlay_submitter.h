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
    // The ring of vertex arrays and buffers; uploads are bounded by `vertexCapacity` vertices.
    void CreateBuffers(size_t vertexCapacity);
    // Deletes what was made; safe to call twice.
    void Release();
    // Whether the current context draws lines `width` pixels wide: not a forward-compatible one,
    // which rejects any width above 1, nor one whose line widths stop short of it.
    static bool ContextDrawsLinesOf(float width);

    bool IsReady() const {
        for (int i = 0; i < kRingLength; ++i)
            if (vaos[i] == 0 || vbos[i] == 0) return false;
        return program.GetGLID() != 0;
    }

    // Draws `list` into the bound framebuffer with alpha blending, clipped to `viewport` (the one
    // in force) and to the host's scissor box where it has one, and hands the context back in its
    // default state with the host's scissor test and box as they were. The whole list goes up in
    // one upload into the next buffer of the ring, which the last frames' draws do not read, so no
    // upload waits on them, and a store is made only when a frame needs a larger one than the
    // buffer has; then one draw per command, with the colour and the line width set only where they
    // change. A list beyond the bound draws nothing.
    void Submit(const DrawList& list, const PixelRect& viewport);

    GLuint Program() const { return program.GetGLID(); }

  private:
    ShaderProgram program;
    GLint colorLocation = -1;
    // As many as frames a driver commonly keeps queued.
    static constexpr int kRingLength = 3;
    GLuint vaos[kRingLength] = {};
    GLuint vbos[kRingLength] = {};
    GLsizeiptr storeBytes[kRingLength] = {};  // each buffer's store; 0 before its first
    static constexpr GLsizeiptr kFirstStoreBytes = 64 * 1024;
    int next = 0;  // the slot of the next frame
    GLsizeiptr bufferBytes = 0;
};
