/*
 * Writes shapes into the arrays that Reserve allocates. Each shape asks Append for vertex slots
 * and fills them with positions, while the current colour and line width are stored with the
 * command, not the vertices. Lines stay GL lines unless they are wider than a pixel and a viewport
 * size has been given; then AddWideLine turns each into two triangles.
 */
#include "render/overlay/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

bool DrawList::Reserve(size_t vertexRoom, size_t commandRoom) {
    vertices.reset(new (std::nothrow) OverlayVertex[vertexRoom]);
    commands.reset(new (std::nothrow) DrawCommand[commandRoom]);
    // If either allocation fails, both capacities become 0, so later shapes are refused before
    // either array is touched.
    const bool ok = vertices && commands;
    vertexCapacity = ok ? vertexRoom : 0;
    commandCapacity = ok ? commandRoom : 0;
    Clear();
    return ok;
}

void DrawList::Clear() {
    vertexCount = 0;
    commandCount = 0;
    overflowed = false;
    SetColor(0.0f, 0.0f, 0.0f, 0.0f);
    lineWidth = 1.0f;
}

void DrawList::SetColor(float r, float g, float b, float a) {
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}

void DrawList::SetLineWidth(float width) {
    lineWidth = width;
}

void DrawList::OpenCommand(PrimitiveKind kind, int32_t count) {
    if (static_cast<size_t>(commandCount) >= commandCapacity) {
        // The vertices are not counted here, and Append sees the flag and returns null even though
        // they would have fitted.
        overflowed = true;
        return;
    }
    DrawCommand& added = commands[commandCount++];
    added.kind = kind;
    std::memcpy(added.color, color, sizeof color);
    added.lineWidth = lineWidth;
    // Must be read before vertexCount grows: with 6 vertices recorded, a new rectangle gets first
    // 6 and leaves the count at 12.
    added.first = vertexCount;
    added.count = count;
    vertexCount += count;
}

void DrawList::AddTriangles(const OverlayVertex* triangleVertices, int32_t count) {
    OverlayVertex* v = Append(PrimitiveKind::Triangles, count);
    if (!v) return;
    for (int32_t i = 0; i < count; ++i)
        v[i] = triangleVertices[i];
}

void DrawList::AddRect(float x, float y, float width, float height) {
    AddRectCorners(x, y, x + width, y + height);
}

void DrawList::DrawWideLinesAsTriangles(float viewportWidth, float viewportHeight) {
    // One unusable size zeroes both, which keeps AddWideLine from dividing by 0.
    const bool on = viewportWidth > 0.0f && viewportHeight > 0.0f;
    pixelsX = on ? viewportWidth : 0.0f;
    pixelsY = on ? viewportHeight : 0.0f;
}

void DrawList::SetPixelGrid(double left, double bottom, double width, double height) {
    const bool on = width > 0.0 && height > 0.0;
    grid = on ? PixelGrid{left, bottom, width, height} : PixelGrid{};
}

// GL widens a line along its minor axis: an x-major line covers `width` pixels in each column it
// crosses, a y-major one `width` pixels in each row.
void DrawList::AddWideLine(float x0, float y0, float x1, float y1) {
    OverlayVertex* v = Append(PrimitiveKind::Triangles, kWideLineVertices);
    if (!v) return;
    // A line that is not antialiased is as wide as its width rounded to whole pixels.
    const float half = std::max(std::round(lineWidth), 1.0f) * 0.5f;
    // Compared in pixels because overlay units are rarely square: at 1920 x 1080, a line of 0.1 by
    // 0.15 spans 192 by 162 pixels and is x-major.
    const bool xMajor = std::fabs((x1 - x0) * pixelsX) >= std::fabs((y1 - y0) * pixelsY);
    // A width of 2.5 rounds to 3, so each side moves 1.5 pixels, converted back to overlay units.
    const float ox = xMajor ? 0.0f : half / pixelsX;
    const float oy = xMajor ? half / pixelsY : 0.0f;
    v[0] = {x0 - ox, y0 - oy};
    v[1] = {x1 - ox, y1 - oy};
    v[2] = {x1 + ox, y1 + oy};
    v[3] = {x0 - ox, y0 - oy};
    v[4] = {x1 + ox, y1 + oy};
    v[5] = {x0 + ox, y0 + oy};
}

void DrawList::AddLine(float x0, float y0, float x1, float y1) {
    if (AsTriangles()) {
        AddWideLine(x0, y0, x1, y1);
        return;
    }
    OverlayVertex* v = Append(PrimitiveKind::Lines, kLineVertices);
    if (!v) return;
    v[0] = {x0, y0};
    v[1] = {x1, y1};
}

void DrawList::AddLines(const OverlayVertex* segmentVertices, int32_t count) {
    if (AsTriangles()) {
        // Each segment picks its own major axis; an unpaired last vertex is ignored.
        for (int32_t i = 0; i + 1 < count; i += kLineVertices) {
            const OverlayVertex& a = segmentVertices[i];
            const OverlayVertex& b = segmentVertices[i + 1];
            AddWideLine(a.x, a.y, b.x, b.y);
        }
        return;
    }
    OverlayVertex* v = Append(PrimitiveKind::Lines, count);
    if (!v) return;
    for (int32_t i = 0; i < count; ++i)
        v[i] = segmentVertices[i];
}
