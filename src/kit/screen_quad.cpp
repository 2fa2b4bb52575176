#include "kit/screen_quad.h"

#include "kit/scoped_bindings.h"

namespace {
constexpr int kQuadVertices = 6;
constexpr int kFloatsPerVertex = 5;  // u, v, x, y, z
constexpr GLsizei kStride = kFloatsPerVertex * sizeof(float);
constexpr size_t kPositionOffset = 2 * sizeof(float);
}  // namespace

bool ScreenQuad::Initialise(bool flip) {
    Release();
    const float top = flip ? 0.0f : 1.0f;
    const float bottom = 1.0f - top;
    const float vertices[kQuadVertices * kFloatsPerVertex] = {
        0.0f, bottom, -1.0f, -1.0f, 0.0f,  // bottom-left
        1.0f, bottom, 1.0f,  -1.0f, 0.0f,  // bottom-right
        1.0f, top,    1.0f,  1.0f,  0.0f,  // top-right
        0.0f, bottom, -1.0f, -1.0f, 0.0f,  // bottom-left
        1.0f, top,    1.0f,  1.0f,  0.0f,  // top-right
        0.0f, top,    -1.0f, 1.0f,  0.0f,  // top-left
    };

    glGenVertexArrays(1, &vao);
#if !defined(ZANEBS_TEST_QUAD_GETS_NO_BUFFER)
    glGenBuffers(1, &vbo);
#endif  // test-only builds leave vbo at 0 to exercise the failure path
    if (vao == 0 || vbo == 0) {
        Release();
        return false;
    }
    ffglex::ScopedVAOBinding vaoBinding(vao);
    ffglex::ScopedVBOBinding vboBinding(vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(kPositionOffset));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
    // The vertex array is unbound first, so unbinding the buffer does not touch its record.
    vaoBinding.EndScope();
    return true;
}

void ScreenQuad::Draw() const {
    if (vao == 0 || vbo == 0) return;
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, kQuadVertices);
    glBindVertexArray(0);
}

void ScreenQuad::Release() {
    if (vbo != 0) {
        glDeleteBuffers(1, &vbo);
        vbo = 0;
    }
    if (vao != 0) {
        glDeleteVertexArrays(1, &vao);
        vao = 0;
    }
}
