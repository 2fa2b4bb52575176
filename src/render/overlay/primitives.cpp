// Flat-colour primitives in overlay space and the vertex batch behind the text. Every upload goes
// to offset 0 of overlayVbo, which InitGL sized for a full batch, so nothing here allocates or
// resizes a buffer; the caller has the program, the vertex array, the colour and blending in
// place.
#include <cmath>

#include "plugin/zan_ebs.h"

namespace {

constexpr int32_t kFloatsPerVertex = 2;
constexpr int32_t kRectVertices = 6;
constexpr int32_t kLineVertices = 2;

static_assert(kBatchFlushLimit % kRectVertices == 0, "the batch holds whole rectangles");
static_assert(kBatchFlushLimit + kRectVertices > kBatchCapacity,
              "one more rectangle past the limit would not fit");
static_assert(kOverlayVboBytes ==
                  static_cast<GLsizeiptr>(kBatchCapacity) * kFloatsPerVertex * sizeof(float),
              "a full batch must fit overlayVbo");

// Two counter-clockwise triangles; negative extents are kept as given.
void RectVertices(float x, float y, float width, float height, float* out) {
    const float x1 = x + width;
    const float y1 = y + height;
    const float vertices[kRectVertices * kFloatsPerVertex] = {x, y, x1, y,  x1, y1,
                                                              x, y, x1, y1, x,  y1};
    for (int32_t i = 0; i < kRectVertices * kFloatsPerVertex; ++i)
        out[i] = vertices[i];
}

}  // namespace

void ZanEBS::SetColor(float r, float g, float b, float a) {
    glUniform4f(colorLocation, r, g, b, a);
}

void ZanEBS::UploadAndDraw(const float* vertices, int32_t vertexCount, GLenum mode) {
    if (vertexCount <= 0 || vertexCount > kBatchCapacity) return;
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0,
                    static_cast<GLsizeiptr>(vertexCount) * kFloatsPerVertex * sizeof(float),
                    vertices);
    glDrawArrays(mode, 0, vertexCount);
}

void ZanEBS::DrawRect(float x, float y, float width, float height) {
    if (!batching) {
        float vertices[kRectVertices * kFloatsPerVertex];
        RectVertices(x, y, width, height, vertices);
        UploadAndDraw(vertices, kRectVertices, GL_TRIANGLES);
        return;
    }
    // A full batch is drawn in place and collecting goes on, so a long text costs one draw per
    // 2730 rectangles rather than one per rectangle.
    if (batchVertexCount + kRectVertices > kBatchCapacity) {
        UploadAndDraw(vertexBatch, batchVertexCount, GL_TRIANGLES);
        batchVertexCount = 0;
    }
    RectVertices(x, y, width, height, &vertexBatch[batchVertexCount * kFloatsPerVertex]);
    batchVertexCount += kRectVertices;
}

void ZanEBS::DrawLine(float x0, float y0, float x1, float y1) {
    const float vertices[kLineVertices * kFloatsPerVertex] = {x0, y0, x1, y1};
    UploadAndDraw(vertices, kLineVertices, GL_LINES);
}

void ZanEBS::DrawCircle(float cx, float cy, float radius, int32_t segments) {
    const int32_t n = segments > kMaxCircleSegments ? kMaxCircleSegments : segments;
    if (n <= 0) return;
    // Each segment is its own vertex pair, so the outline closes without an index buffer.
    float vertices[kMaxCircleSegments * kLineVertices * kFloatsPerVertex];
    for (int32_t i = 0; i < n; ++i) {
        const float a0 = (static_cast<float>(i) / static_cast<float>(n)) * kFullTurn;
        const float a1 = (static_cast<float>(i + 1) / static_cast<float>(n)) * kFullTurn;
        float* pair = &vertices[i * kLineVertices * kFloatsPerVertex];
        pair[0] = std::cos(a0) * radius + cx;
        pair[1] = std::sin(a0) * radius + cy;
        pair[2] = std::cos(a1) * radius + cx;
        pair[3] = std::sin(a1) * radius + cy;
    }
    UploadAndDraw(vertices, n * kLineVertices, GL_LINES);
}

void ZanEBS::BeginBatch() {
    batchVertexCount = 0;
    batching = true;
}

void ZanEBS::FlushBatch() {
    if (batchVertexCount > 0) UploadAndDraw(vertexBatch, batchVertexCount, GL_TRIANGLES);
    batchVertexCount = 0;
    batching = false;
}
