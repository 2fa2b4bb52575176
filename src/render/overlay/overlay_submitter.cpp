#include "render/overlay/overlay_submitter.h"

#include <algorithm>
#include <cstdint>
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

// GL draws a line wider than a pixel as a rectangle around it that may reach past the viewport
// (it clips the line's ends, not its width), so the border's lines on the frame's edge would
// spill half their width onto whatever the host has around its viewport. Only while such lines
// are drawn, the scissor confines the overlay to the viewport, and within the host's own box
// when it has the test on; the host's enable and box are put back afterwards. Everything else the
// overlay draws is triangles, which GL clips to the viewport and to the host's scissor itself.
class ScopedViewportScissor {
  public:
    explicit ScopedViewportScissor(const PixelRect& viewport) : viewport(viewport) {}
    ~ScopedViewportScissor() {
        if (!engaged) return;
        glScissor(hostBox[0], hostBox[1], hostBox[2], hostBox[3]);
        if (!hostTest) glDisable(GL_SCISSOR_TEST);
    }
    ScopedViewportScissor(const ScopedViewportScissor&) = delete;
    ScopedViewportScissor& operator=(const ScopedViewportScissor&) = delete;

    // Before the first wide line; the later ones find it engaged.
    void Engage() {
        if (engaged) return;
        engaged = true;
        hostTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        glGetIntegerv(GL_SCISSOR_BOX, hostBox);
        PixelRect box = viewport;
        if (hostTest)
            box = Intersection(box, PixelRect{hostBox[0], hostBox[1], hostBox[2], hostBox[3]});
        glScissor(box.x, box.y, box.width, box.height);
        if (!hostTest) glEnable(GL_SCISSOR_TEST);
    }

  private:
    // Int64 sums, so no edge near the int range overflows; an empty result has zero sizes.
    static PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
        const int64_t left = std::max<int64_t>(a.x, b.x);
        const int64_t bottom = std::max<int64_t>(a.y, b.y);
        const int64_t right = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
        const int64_t top = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
        return PixelRect{static_cast<int32_t>(left), static_cast<int32_t>(bottom),
                         static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
                         static_cast<int32_t>(std::max<int64_t>(top - bottom, 0))};
    }

    const PixelRect viewport;
    bool engaged = false;
    bool hostTest = false;
    GLint hostBox[4] = {0, 0, 0, 0};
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
    ScopedViewportScissor scissor(viewport);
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
            if (command.kind == PrimitiveKind::Lines && !(command.lineWidth <= kDefaultLineWidth))
                scissor.Engage();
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
