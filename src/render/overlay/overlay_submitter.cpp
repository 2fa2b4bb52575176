#include "render/overlay/overlay_submitter.h"

#include <cstring>

#include "kit/scoped_bindings.h"
#include "render/overlay/overlay_shader.h"

namespace {

constexpr GLuint kPositionAttribute = 0;
constexpr GLint kPositionComponents = 2;  // x, y in overlay space
constexpr float kDefaultLineWidth = 1.0f;

static_assert(sizeof(OverlayVertex) == kPositionComponents * sizeof(float),
              "vertices are uploaded as they are stored");

GLenum ModeOf(PrimitiveKind kind) {
    return kind == PrimitiveKind::Lines ? GL_LINES : GL_TRIANGLES;
}

// The host's default blend state is blending off with ONE, ZERO; the pass blends with the
// colour's alpha in between. The output's own alpha is left at the 1 the processing pass wrote:
// blended with the same factors it would hand the host a partly transparent frame wherever a
// translucent element lies.
class ScopedAlphaBlend {
  public:
    ScopedAlphaBlend() {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    ~ScopedAlphaBlend() { EndScope(); }
    ScopedAlphaBlend(const ScopedAlphaBlend&) = delete;
    ScopedAlphaBlend& operator=(const ScopedAlphaBlend&) = delete;

    void EndScope() {
        if (!active) return;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        active = false;
    }

  private:
    bool active = true;
};

// Lines on the frame's edge are wider than the pixels inside it; the scissor keeps their outer
// half off whatever the host has around its viewport.
class ScopedScissor {
  public:
    explicit ScopedScissor(const PixelRect& box) : active(box.width > 0 && box.height > 0) {
        if (!active) return;
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x, box.y, box.width, box.height);
    }
    ~ScopedScissor() {
        if (active) glDisable(GL_SCISSOR_TEST);
    }
    ScopedScissor(const ScopedScissor&) = delete;
    ScopedScissor& operator=(const ScopedScissor&) = delete;

  private:
    bool active;
};

}  // namespace

bool OverlaySubmitter::BuildProgram() {
    if (!program.Build(kOverlayVertexSource, kOverlayFragmentSource)) return false;
    colorLocation = program.FindUniform("Color");
    return true;
}

void OverlaySubmitter::CreateBuffers(size_t vertexCapacity) {
    glGenVertexArrays(kRingLength, vaos);
    glGenBuffers(kRingLength, vbos);
    // The bound of every upload. No store yet: a buffer's store is made by the first frame
    // that needs more than it holds (see Submit).
    bufferBytes = static_cast<GLsizeiptr>(vertexCapacity * sizeof(OverlayVertex));
    for (int i = 0; i < kRingLength; ++i) {
        storeBytes[i] = 0;
        ffglex::ScopedVAOBinding vaoBinding(vaos[i]);
        ffglex::ScopedVBOBinding vboBinding(vbos[i]);
        glEnableVertexAttribArray(kPositionAttribute);
        glVertexAttribPointer(kPositionAttribute, kPositionComponents, GL_FLOAT, GL_FALSE, 0,
                              nullptr);
        // The vertex array goes first so it keeps the buffer as its attribute source; the host
        // then gets GL_ARRAY_BUFFER back at 0.
        vaoBinding.EndScope();
    }
}

bool OverlaySubmitter::ContextDrawsLinesOf(float width) {
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    const bool forwardCompatible = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
    return !forwardCompatible && range[1] >= width;
}

void OverlaySubmitter::Release() {
    program.Release();
    colorLocation = -1;
    for (int i = 0; i < kRingLength; ++i) {
        if (vaos[i] != 0) glDeleteVertexArrays(1, &vaos[i]);
        if (vbos[i] != 0) glDeleteBuffers(1, &vbos[i]);
        vaos[i] = vbos[i] = 0;
        storeBytes[i] = 0;
    }
    bufferBytes = 0;
    next = 0;
}

void OverlaySubmitter::Submit(const DrawList& list, const PixelRect& viewport) {
    if (!IsReady()) return;
    const int slot = next;
    next = (next + 1) % kRingLength;
    ScopedScissor scissor(viewport);
    ScopedAlphaBlend blend;
    ffglex::ScopedShaderBinding programBinding(program.GetGLID());
    ffglex::ScopedVAOBinding vertexArray(vaos[slot]);
    // Handed back as 0.
    ffglex::ScopedVBOBinding arrayBuffer(vbos[slot]);

    bool widthIsDefault = false;
    const GLsizeiptr used = static_cast<GLsizeiptr>(list.VertexCount()) * sizeof(OverlayVertex);
    if (used > 0 && used <= bufferBytes) {
        // Into the buffer the frames before last drew from: no upload waits on the draws still
        // queued, and the driver moves only what this frame uses. A store is made only when
        // the frame needs more than the buffer holds, at twice the size or more each time, so
        // a few early frames make them and later ones keep them: allocating the three at their
        // bound at InitGL made instantiating on llvmpipe 2.5 times as slow.
        if (used > storeBytes[slot]) {
            GLsizeiptr store = kFirstStoreBytes;
            while (store < used)
                store *= 2;
            storeBytes[slot] = store < bufferBytes ? store : bufferBytes;
            glBufferData(GL_ARRAY_BUFFER, storeBytes[slot], nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, used, list.Vertices());
        const DrawCommand* commands = list.Commands();
        const float* color = nullptr;
        bool widthSet = false;
        float width = kDefaultLineWidth;
        for (int32_t i = 0; i < list.CommandCount(); ++i) {
            const DrawCommand& command = commands[i];
            if (!color || std::memcmp(color, command.color, sizeof command.color) != 0) {
                color = command.color;
                glUniform4f(colorLocation, color[0], color[1], color[2], color[3]);
            }
            if (command.kind == PrimitiveKind::Lines &&
                (!widthSet || std::memcmp(&width, &command.lineWidth, sizeof width) != 0)) {
                width = command.lineWidth;
                widthSet = true;
                glLineWidth(width);
            }
            glDrawArrays(ModeOf(command.kind), command.first, command.count);
        }
        widthIsDefault = widthSet && width == kDefaultLineWidth;
    }
    // The host gets the default width back; it is already in place only if this frame's last
    // line was drawn with it.
    if (!widthIsDefault) glLineWidth(kDefaultLineWidth);
    vertexArray.EndScope();
    blend.EndScope();
    programBinding.EndScope();
    arrayBuffer.EndScope();
}
