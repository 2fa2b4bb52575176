/*
 * Writes one line of text for each glDrawArrays call made inside a census scope: the primitive,
 * the line width, the uniforms and the raw vertex bytes. StartRecording hooks the GL calls that
 * set these, and each hook updates a shadow of the GL state in one shared State and passes the
 * call to the real function. RecordDraw works from that shadow alone and makes no GL calls. The
 * shadow is kept up to date whether or not capture is on, so capture can start late, but state set
 * before the hooks were in place is unknown to it.
 */
#include "census/gl_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "census/gl_census.h"
#include "ffgl_host/float_bits.h"
#include "ffgl_host/gl.h"

namespace ffhost::census {

namespace {

// What glVertexAttribPointer last said about one attribute. As in GL, the buffer is the one bound
// at that call, and a stride of 0 means tightly packed.
struct Attribute {
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    uintptr_t offset = 0;
    bool enabled = false;
};

// Values are held as 32-bit patterns, so integers and floats share the type and print exactly.
// Only the first `components` entries are meaningful.
struct Uniform {
    int components = 0;
    uint32_t bits[4] = {};
};

// The one write mapping of an array buffer being followed; a null pointer means there is none.
struct Mapping {
    GLuint buffer = 0;
    uint8_t* pointer = nullptr;
    size_t offset = 0;
    size_t length = 0;
};

struct State {
    bool capture = false;
    std::string lines;
    GLuint program = 0;
    // GL's own initial width, right even if glLineWidth is not called.
    GLfloat lineWidth = 1.0f;
    GLuint arrayBuffer = 0;
    GLuint vertexArray = 0;
    // Copies of the contents of array buffers, by buffer name.
    std::map<GLuint, std::vector<uint8_t>> buffers;
    // By vertex array, then attribute index. Array 0 is used until another is bound.
    std::map<GLuint, std::map<GLuint, Attribute>> vertexArrays;
    std::map<GLuint, std::map<GLint, std::string>> uniformNames;
    // By program, then location: GL keeps uniform values per program, so they survive a change of
    // program.
    std::map<GLuint, std::map<GLint, Uniform>> uniforms;
    Mapping mapping;
};

State& TheState() {
    static State state;
    return state;
}

// The real entry point behind a hook; its slot is looked up once.
#define CENSUS_NEXT(name)                                             \
    ([] {                                                             \
        static const void* const* const real = RealEntryPoint(#name); \
        return reinterpret_cast<decltype(&name##Hook)>(*real);        \
    }())

// Bytes go out in memory order, high digit first. A float 1.0 in a vertex therefore reads
// 0000803f, while the same value as a uniform is printed as a number, 3f800000.
void AppendHex(std::string* to, const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        to->push_back(kDigits[bytes[i] >> 4]);
        to->push_back(kDigits[bytes[i] & 15]);
    }
}

// Bytes per component. The default fits GL_FLOAT, GL_INT and GL_UNSIGNED_INT.
size_t TypeBytes(GLenum type) {
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
            return 2;
        default:
            return 4;
    }
}

const char* PrimitiveName(GLenum mode) {
    switch (mode) {
        case GL_POINTS:
            return "points";
        case GL_LINES:
            return "lines";
        case GL_LINE_LOOP:
            return "line-loop";
        case GL_LINE_STRIP:
            return "line-strip";
        case GL_TRIANGLES:
            return "triangles";
        case GL_TRIANGLE_STRIP:
            return "triangle-strip";
        case GL_TRIANGLE_FAN:
            return "triangle-fan";
        default:
            return "other";
    }
}

// Files the value under the program in use, which is the one glUniform* calls act on. At most 4
// components fit in Uniform::bits.
void SetUniform(GLint location, int components, const GLfloat* values) {
    State& state = TheState();
    Uniform& uniform = state.uniforms[state.program][location];
    uniform.components = components;
    for (int i = 0; i < components; ++i)
        uniform.bits[i] = ffhost::FloatBits(values[i]);
}

// A line looks like "triangles first=0 count=3 width=3f800000 | scale=3f000000 | a0=" followed by
// the hex bytes of the three vertices. The three parts are draw, uniforms and enabled attributes.
void RecordDraw(GLenum mode, GLint first, GLsizei count) {
    State& state = TheState();
    std::string& line = state.lines;
    char text[96];
    std::snprintf(text, sizeof text, "%s first=%d count=%d width=%08" PRIx32 " |",
                  PrimitiveName(mode), first, count, ffhost::FloatBits(state.lineWidth));
    line += text;
    // Sorted by name, because locations are assigned by the driver and could order the same
    // uniforms differently. A uniform whose name was not looked up appears as, say, "location5".
    std::map<std::string, const Uniform*> byName;
    const auto& names = state.uniformNames[state.program];
    for (const auto& [location, uniform] : state.uniforms[state.program]) {
        const auto name = names.find(location);
        byName[name != names.end() ? name->second : "location" + std::to_string(location)] =
            &uniform;
    }
    for (const auto& [name, uniform] : byName) {
        line += " " + name + "=";
        for (int i = 0; i < uniform->components; ++i) {
            std::snprintf(text, sizeof text, "%s%08" PRIx32, i > 0 ? "," : "", uniform->bits[i]);
            line += text;
        }
    }
    line += " |";
    for (const auto& [index, attribute] : state.vertexArrays[state.vertexArray]) {
        if (!attribute.enabled) continue;
        const size_t vertexBytes = TypeBytes(attribute.type) * static_cast<size_t>(attribute.size);
        const size_t stride =
            attribute.stride > 0 ? static_cast<size_t>(attribute.stride) : vertexBytes;
        const std::vector<uint8_t>& data = state.buffers[attribute.buffer];
        line += " a" + std::to_string(index) + "=";
        for (GLsizei v = 0; v < count; ++v) {
            // With offset 8, stride 16 and first 2, the vertex at v = 1 starts at 8 + 3 * 16 = 56.
            const size_t at = attribute.offset + (static_cast<size_t>(first) + v) * stride;
            // A vertex that would run past the copy is marked and skipped, so the remaining ones
            // still print and nothing is read out of bounds.
            if (at + vertexBytes > data.size()) {
                line += "??";
                continue;
            }
            AppendHex(&line, data.data() + at, vertexBytes);
        }
    }
    line += "\n";
}

void glDrawArraysHook(GLenum mode, GLint first, GLsizei count) {
    // Counting() keeps the host's own draws, made outside the scopes, out of the record.
    if (TheState().capture && Counting()) RecordDraw(mode, first, count);
    CENSUS_NEXT(glDrawArrays)(mode, first, count);
}
void glLineWidthHook(GLfloat width) {
    TheState().lineWidth = width;
    CENSUS_NEXT(glLineWidth)(width);
}
void glUseProgramHook(GLuint program) {
    TheState().program = program;
    CENSUS_NEXT(glUseProgram)(program);
}
GLint glGetUniformLocationHook(GLuint program, const GLchar* name) {
    // The real call comes first because its result is the key. A location of -1 means there is no
    // such active uniform and is not stored.
    const GLint location = CENSUS_NEXT(glGetUniformLocation)(program, name);
    if (name != nullptr && location >= 0) TheState().uniformNames[program][location] = name;
    return location;
}
void glUniform1iHook(GLint location, GLint value) {
    // SetUniform turns the float back into the same bits, so an integer 1 is printed as 00000001
    // and not as 3f800000.
    const GLfloat bits = ffhost::BitsFloat(static_cast<uint32_t>(value));  // kept as its bits
    SetUniform(location, 1, &bits);
    CENSUS_NEXT(glUniform1i)(location, value);
}
void glUniform1fHook(GLint location, GLfloat x) {
    SetUniform(location, 1, &x);
    CENSUS_NEXT(glUniform1f)(location, x);
}
void glUniform2fHook(GLint location, GLfloat x, GLfloat y) {
    const GLfloat values[] = {x, y};
    SetUniform(location, 2, values);
    CENSUS_NEXT(glUniform2f)(location, x, y);
}
void glUniform3fHook(GLint location, GLfloat x, GLfloat y, GLfloat z) {
    const GLfloat values[] = {x, y, z};
    SetUniform(location, 3, values);
    CENSUS_NEXT(glUniform3f)(location, x, y, z);
}
void glUniform4fHook(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    const GLfloat values[] = {x, y, z, w};
    SetUniform(location, 4, values);
    CENSUS_NEXT(glUniform4f)(location, x, y, z, w);
}
void glUniform4fvHook(GLint location, GLsizei count, const GLfloat* values) {
    // Only single vectors are recorded; an array upload goes straight on to GL.
    if (count == 1 && values != nullptr) SetUniform(location, 4, values);
    CENSUS_NEXT(glUniform4fv)(location, count, values);
}
void glBindBufferHook(GLenum target, GLuint buffer) {
    if (target == GL_ARRAY_BUFFER) TheState().arrayBuffer = buffer;
    CENSUS_NEXT(glBindBuffer)(target, buffer);
}
void glBufferDataHook(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (target == GL_ARRAY_BUFFER && size >= 0) {
        std::vector<uint8_t>& copy = TheState().buffers[TheState().arrayBuffer];
        // Null data allocates storage without filling it, and the copy then holds zeros until
        // glBufferSubData or a mapping writes to it. The old contents go in either case, as they
        // do in GL.
        copy.assign(static_cast<size_t>(size), 0);
        if (data != nullptr) std::memcpy(copy.data(), data, copy.size());
    }
    CENSUS_NEXT(glBufferData)(target, size, data, usage);
}
void glBufferSubDataHook(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    std::vector<uint8_t>& copy = TheState().buffers[TheState().arrayBuffer];
    // A range outside the buffer is an error in GL that changes nothing, so the copy is left alone
    // too.
    if (target == GL_ARRAY_BUFFER && data != nullptr && offset >= 0 && size >= 0 &&
        static_cast<size_t>(offset + size) <= copy.size()) {
        std::memcpy(copy.data() + offset, data, static_cast<size_t>(size));
    }
    CENSUS_NEXT(glBufferSubData)(target, offset, size, data);
}
void* glMapBufferRangeHook(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    void* pointer = CENSUS_NEXT(glMapBufferRange)(target, offset, length, access);
    // A mapping without write access cannot change the contents, so it is not followed.
    if (target == GL_ARRAY_BUFFER && (access & GL_MAP_WRITE_BIT) != 0 && pointer != nullptr) {
        TheState().mapping = Mapping{TheState().arrayBuffer, static_cast<uint8_t*>(pointer),
                                     static_cast<size_t>(offset), static_cast<size_t>(length)};
    }
    return pointer;
}
GLboolean glUnmapBufferHook(GLenum target) {
    State& state = TheState();
    // The bytes are copied before the real unmap, since the pointer is invalid after it. They go
    // to the buffer noted when it was mapped, whatever is bound now.
    if (target == GL_ARRAY_BUFFER && state.mapping.pointer != nullptr) {
        std::vector<uint8_t>& copy = state.buffers[state.mapping.buffer];
        if (state.mapping.offset + state.mapping.length <= copy.size())
            std::memcpy(copy.data() + state.mapping.offset, state.mapping.pointer,
                        state.mapping.length);
        // Without this, a later unmap would read through the old pointer.
        state.mapping = Mapping{};
    }
    return CENSUS_NEXT(glUnmapBuffer)(target);
}
void glBindVertexArrayHook(GLuint array) {
    TheState().vertexArray = array;
    CENSUS_NEXT(glBindVertexArray)(array);
}
void glVertexAttribPointerHook(GLuint index, GLint size, GLenum type, GLboolean normalized,
                               GLsizei stride, const void* pointer) {
    State& state = TheState();
    Attribute& attribute = state.vertexArrays[state.vertexArray][index];
    // Taken now, because a later glBindBuffer does not change attributes already set up.
    attribute.buffer = state.arrayBuffer;
    attribute.size = size;
    attribute.type = type;
    attribute.stride = stride;
    attribute.offset = reinterpret_cast<uintptr_t>(pointer);
    CENSUS_NEXT(glVertexAttribPointer)(index, size, type, normalized, stride, pointer);
}
void glEnableVertexAttribArrayHook(GLuint index) {
    State& state = TheState();
    // Held apart from the pointer settings, so enabling may come before or after
    // glVertexAttribPointer.
    state.vertexArrays[state.vertexArray][index].enabled = true;
    CENSUS_NEXT(glEnableVertexAttribArray)(index);
}
void glDisableVertexAttribArrayHook(GLuint index) {
    State& state = TheState();
    state.vertexArrays[state.vertexArray][index].enabled = false;
    CENSUS_NEXT(glDisableVertexAttribArray)(index);
}

}  // namespace

bool StartRecording() {
    bool hooked = true;
// Hook stands to the left of &&, so the remaining hooks are still set after one fails; the result
// is true only if all succeeded.
#define CENSUS_HOOK(name) hooked = Hook(#name, reinterpret_cast<const void*>(&name##Hook)) && hooked
    CENSUS_HOOK(glDrawArrays);
    CENSUS_HOOK(glLineWidth);
    CENSUS_HOOK(glUseProgram);
    CENSUS_HOOK(glGetUniformLocation);
    CENSUS_HOOK(glUniform1i);
    CENSUS_HOOK(glUniform1f);
    CENSUS_HOOK(glUniform2f);
    CENSUS_HOOK(glUniform3f);
    CENSUS_HOOK(glUniform4f);
    CENSUS_HOOK(glUniform4fv);
    CENSUS_HOOK(glBindBuffer);
    CENSUS_HOOK(glBufferData);
    CENSUS_HOOK(glBufferSubData);
    CENSUS_HOOK(glMapBufferRange);
    CENSUS_HOOK(glUnmapBuffer);
    CENSUS_HOOK(glBindVertexArray);
    CENSUS_HOOK(glVertexAttribPointer);
    CENSUS_HOOK(glEnableVertexAttribArray);
    CENSUS_HOOK(glDisableVertexAttribArray);
#undef CENSUS_HOOK
    return hooked;
}

// Switches only the writing of lines. The hooks go on tracking state.
void CaptureDraws(bool capture) {
    TheState().capture = capture;
}
// A reference to the live text: later draws and ClearRecordedDraws change what it shows, so copy
// it to keep it.
const std::string& RecordedDraws() {
    return TheState().lines;
}
// Drops the text but keeps the shadow state, which the next recorded draw still needs.
void ClearRecordedDraws() {
    TheState().lines.clear();
}

}  // namespace ffhost::census
