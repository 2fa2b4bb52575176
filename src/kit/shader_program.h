// A linked GLSL program built from a vertex and a fragment source. It frees no GL name on
// destruction: Release() does, with the context current.
#pragma once

#include "kit/gl.h"

class ShaderProgram {
  public:
    // Compiles the vertex source, then the fragment source, then links. On failure deletes what
    // it made, writes the GL log to the debug output and answers false.
    bool Build(const char* vertexSource, const char* fragmentSource);
    void Release();

    GLuint GetGLID() const { return program; }
    GLint FindUniform(const char* name) const;

    // Setters by uniform name; the location is looked up on every call.
    void Set(const char* name, int value) const;
    void Set(const char* name, float value) const;
    void Set(const char* name, float x, float y) const;
    void Set(const char* name, float x, float y, float z) const;

  private:
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
};
