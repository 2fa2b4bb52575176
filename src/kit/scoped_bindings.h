// Scoped GL bindings: each binds in its constructor and undoes the binding once, at scope end or
// earlier through EndScope(). Undoing means binding 0 (or GL_TEXTURE0 for the active unit), not
// restoring whatever was bound before: the host hands us its default state and wants it back.
#pragma once

#include "kit/gl.h"

namespace ffglex {

template <typename Binder>
class ScopedBinding {
  public:
    ScopedBinding(const ScopedBinding&) = delete;
    ScopedBinding& operator=(const ScopedBinding&) = delete;
    ~ScopedBinding() { EndScope(); }

    void EndScope() {
        if (active) {
            Binder::Bind(Binder::kDefault);
            active = false;
        }
    }

  protected:
    explicit ScopedBinding(GLuint name) { Binder::Bind(name); }

  private:
    bool active = true;
};

struct Texture2DBinder {
    static constexpr GLuint kDefault = 0;
    static void Bind(GLuint name) { glBindTexture(GL_TEXTURE_2D, name); }
};
struct ArrayBufferBinder {
    static constexpr GLuint kDefault = 0;
    static void Bind(GLuint name) { glBindBuffer(GL_ARRAY_BUFFER, name); }
};
struct ProgramBinder {
    static constexpr GLuint kDefault = 0;
    static void Bind(GLuint name) { glUseProgram(name); }
};
struct ActiveTextureBinder {
    static constexpr GLuint kDefault = GL_TEXTURE0;
    static void Bind(GLuint unit) { glActiveTexture(unit); }
};
struct VertexArrayBinder {
    static constexpr GLuint kDefault = 0;
    static void Bind(GLuint name) { glBindVertexArray(name); }
};

class Scoped2DTextureBinding : public ScopedBinding<Texture2DBinder> {
  public:
    explicit Scoped2DTextureBinding(GLuint texture) : ScopedBinding(texture) {}
};
class ScopedVBOBinding : public ScopedBinding<ArrayBufferBinder> {
  public:
    explicit ScopedVBOBinding(GLuint buffer) : ScopedBinding(buffer) {}
};
class ScopedShaderBinding : public ScopedBinding<ProgramBinder> {
  public:
    explicit ScopedShaderBinding(GLuint program) : ScopedBinding(program) {}
};
class ScopedActiveTextureUnit : public ScopedBinding<ActiveTextureBinder> {
  public:
    explicit ScopedActiveTextureUnit(GLenum unit) : ScopedBinding(unit) {}
};
class ScopedVAOBinding : public ScopedBinding<VertexArrayBinder> {
  public:
    explicit ScopedVAOBinding(GLuint vao) : ScopedBinding(vao) {}
};

}  // namespace ffglex
