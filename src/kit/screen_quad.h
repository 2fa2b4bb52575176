// Two triangles over clip space -1..1 with texture coordinates, for full-frame passes.
#pragma once

#include "kit/gl.h"

class ScreenQuad {
  public:
    // Unflipped, v is 1 at the top edge; flipped, v is 0 there.
    bool Initialise(bool flip = false);
    void Draw() const;
    void Release();

  private:
    GLuint vao = 0;
    GLuint vbo = 0;
};
