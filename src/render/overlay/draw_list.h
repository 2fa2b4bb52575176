// The overlay of one frame as data: vertices in drawing order and the commands that draw them.
// No GL in here. The overlay blocks append to it with a current colour and line width, much as
// they would set a uniform before drawing; a primitive extends the last command when its kind,
// its colour bits and (for lines) its width are the same, so a frame comes down to a few
// commands. The submitter uploads the vertices once and issues one draw per command.
//
// The storage is reserved once (at InitGL) and never grows. An append that does not fit marks
// the list as overflowed and is dropped, and every append after it too: a list that overflowed
// holds an incomplete frame, and its owner refuses to draw it rather than show part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

enum class PrimitiveKind : uint8_t {
    Triangles,
    Lines,
};

struct OverlayVertex {
    float x, y;  // overlay space: 0..1, origin bottom-left
};

struct DrawCommand {
    PrimitiveKind kind;
    float color[4];   // the "Color" uniform: red, green, blue, alpha
    float lineWidth;  // in pixels; read for lines only
    int32_t first;    // first vertex
    int32_t count;    // number of vertices
};

class DrawList {
  public:
    static constexpr int32_t kRectVertices = 6;
    static constexpr int32_t kLineVertices = 2;
    // A line wider than a pixel, where it is drawn as triangles.
    static constexpr int32_t kWideLineVertices = 6;

    // Makes room for exactly this many vertices and commands, dropping what was recorded. False
    // (and no room at all) when the memory cannot be had.
    bool Reserve(size_t vertexCapacity, size_t commandCapacity);

    // For contexts that cannot draw lines wider than a pixel: from now on every line of a width
    // above 1 is recorded as the triangles GL would fill for it in a viewport of this many pixels
    // (a parallelogram `width` pixels across, measured along the line's minor axis). Zero sizes
    // switch it off. Kept by Clear().
    void DrawWideLinesAsTriangles(float viewportWidth, float viewportHeight);
    bool WideLinesAsTriangles() const { return pixelsX > 0.0f && pixelsY > 0.0f; }

    // The pixels the overlay lands on: overlay x 0..1 spans `width` pixels from `left`, y 0..1
    // `height` pixels from `bottom` (the host's viewport). Knowing where the pixel centres lie,
    // text may draw a glyph's pixels as fewer rectangles (see text.cpp). Zero sizes forget the
    // grid. Kept by Clear().
    void SetPixelGrid(double left, double bottom, double width, double height);
    struct PixelGrid {
        double left = 0.0, bottom = 0.0, width = 0.0, height = 0.0;
        bool Known() const { return width > 0.0 && height > 0.0; }
    };
    const PixelGrid& Grid() const { return grid; }

    // Starts a frame: no vertices, no commands, no overflow, colour transparent black, width 1.
    void Clear();

    void SetColor(float r, float g, float b, float a);
    void SetLineWidth(float width);

    // A filled rectangle from (x, y) to (x + width, y + height), as two triangles: bottom-left,
    // bottom-right, top-right and bottom-left, top-right, top-left. Negative extents are kept.
    void AddRect(float x, float y, float width, float height);
    // The same with the far corner given, for rectangles whose edges were computed elsewhere.
    void AddRectCorners(float x0, float y0, float x1, float y1) {
        OverlayVertex* v = Append(PrimitiveKind::Triangles, kRectVertices);
        if (!v) return;
        v[0] = {x0, y0};
        v[1] = {x1, y0};
        v[2] = {x1, y1};
        v[3] = {x0, y0};
        v[4] = {x1, y1};
        v[5] = {x0, y1};
    }
    void AddLine(float x0, float y0, float x1, float y1);
    // Separate segments, two vertices each; `count` is the number of vertices (even).
    void AddLines(const OverlayVertex* vertices, int32_t count);

    bool Overflowed() const { return overflowed; }
    size_t VertexCapacity() const { return vertexCapacity; }
    int32_t VertexCount() const { return vertexCount; }
    int32_t CommandCount() const { return commandCount; }
    const OverlayVertex* Vertices() const { return vertices.get(); }
    const DrawCommand* Commands() const { return commands.get(); }

    // For callers that write vertices in place: where the next `most` vertices would go, or null
    // when they might not fit (the caller then appends through AddTriangles, which decides).
    OverlayVertex* Room(int32_t most) {
        const bool fits =
            !overflowed && most >= 0 &&
            static_cast<size_t>(vertexCount) + static_cast<size_t>(most) <= vertexCapacity;
        return fits ? &vertices[vertexCount] : nullptr;
    }
    // Takes the first `count` vertices written at Room() as primitives of `kind` in the current
    // state.
    void Commit(PrimitiveKind kind, int32_t count) {
        if (count <= 0) return;
        DrawCommand* last = commandCount > 0 ? &commands[commandCount - 1] : nullptr;
        const bool extends = last && last->kind == kind &&
                             std::memcmp(last->color, color, sizeof color) == 0 &&
                             (kind != PrimitiveKind::Lines ||
                              std::memcmp(&last->lineWidth, &lineWidth, sizeof lineWidth) == 0);
        if (extends) {
            last->count += count;
            vertexCount += count;
        } else {
            OpenCommand(kind, count);
        }
    }
    // Copies `count` vertices of separate triangles in.
    void AddTriangles(const OverlayVertex* triangleVertices, int32_t count);

  private:
    // Room for `count` more vertices of `kind` in the current state, extending the last command
    // or opening one; null (and the list overflowed) when they do not fit.
    OverlayVertex* Append(PrimitiveKind kind, int32_t count) {
        OverlayVertex* room = Room(count);
        if (!room) {
            overflowed = true;
            return nullptr;
        }
        Commit(kind, count);
        return overflowed ? nullptr : room;
    }
    void AddWideLine(float x0, float y0, float x1, float y1);
    bool AsTriangles() const { return lineWidth > 1.0f && WideLinesAsTriangles(); }

    // A new command for the `count` vertices at the end, or the list overflowed.
    void OpenCommand(PrimitiveKind kind, int32_t count);

    std::unique_ptr<OverlayVertex[]> vertices;
    std::unique_ptr<DrawCommand[]> commands;
    size_t vertexCapacity = 0;
    size_t commandCapacity = 0;
    int32_t vertexCount = 0;
    int32_t commandCount = 0;
    bool overflowed = false;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lineWidth = 1.0f;
    float pixelsX = 0.0f;  // viewport size for DrawWideLinesAsTriangles; 0 when off
    float pixelsY = 0.0f;
    PixelGrid grid;
};
