/*
 * Compares the current OpenGL context with a fixed default state, or writes that state back.
 * Constant tables drive both directions: the check queries each row and appends a line of text per
 * departure to one shared list, and the reset walks the same rows and sets them, so a new row
 * reaches both. Program, active texture, vertex array, write masks, polygon mode and framebuffers
 * have no row and are coded separately on each side, so a change there must be made twice. The
 * check leaves errors raised by its own queries in the GL flags for the caller to drain; the reset
 * drains them itself.
 */
#include "ffgl_host/gl_state.h"

#include <cstdio>

#include "ffgl_host/gl.h"

namespace ffhost {

namespace {

// glGetError keeps at most one flag per error kind, so a handful of reads empties it; the cap
// only guards against a lost context that keeps answering an error.
constexpr int kMaxErrorReads = 64;

struct NamedEnum {
    GLenum value;
    const char* name;
};

// Covers the blend, comparison, winding, polygon mode and error values that the messages print. A
// value without a row is still reported, only as a number: GL_SRC1_COLOR comes out as "0x88F9".
constexpr NamedEnum kEnumNames[] = {
    {GL_ZERO, "GL_ZERO"},
    {GL_ONE, "GL_ONE"},
    {GL_SRC_COLOR, "GL_SRC_COLOR"},
    {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
    {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
    {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
    {GL_DST_ALPHA, "GL_DST_ALPHA"},
    {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
    {GL_DST_COLOR, "GL_DST_COLOR"},
    {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
    {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
    {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
    {GL_ONE_MINUS_CONSTANT_COLOR, "GL_ONE_MINUS_CONSTANT_COLOR"},
    {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
    {GL_ONE_MINUS_CONSTANT_ALPHA, "GL_ONE_MINUS_CONSTANT_ALPHA"},
    {GL_FUNC_ADD, "GL_FUNC_ADD"},
    {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
    {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
    {GL_MIN, "GL_MIN"},
    {GL_MAX, "GL_MAX"},
    {GL_NEVER, "GL_NEVER"},
    {GL_LESS, "GL_LESS"},
    {GL_EQUAL, "GL_EQUAL"},
    {GL_LEQUAL, "GL_LEQUAL"},
    {GL_GREATER, "GL_GREATER"},
    {GL_NOTEQUAL, "GL_NOTEQUAL"},
    {GL_GEQUAL, "GL_GEQUAL"},
    {GL_ALWAYS, "GL_ALWAYS"},
    {GL_CW, "GL_CW"},
    {GL_CCW, "GL_CCW"},
    {GL_POINT, "GL_POINT"},
    {GL_LINE, "GL_LINE"},
    {GL_FILL, "GL_FILL"},
    {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
    {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
    {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
    {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
    {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
    {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
    {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
};

// The binding query answers for the active texture unit only, so both users of this table select
// each unit in turn and walk all the rows again.
constexpr GLTextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY,
     "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
};

constexpr GLBufferTarget kBufferTargets[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
    {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     "GL_TRANSFORM_FEEDBACK_BUFFER"},
    {GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING, "GL_COPY_READ_BUFFER"},
    {GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER_BINDING, "GL_COPY_WRITE_BUFFER"},
};

// The binding name is the same one the generic table uses; asked through glGetIntegeri_v with an
// index it answers for that indexed point instead.
constexpr GLIndexedBufferTarget kIndexedBufferTargets[] = {
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, GL_MAX_UNIFORM_BUFFER_BINDINGS,
     "GL_UNIFORM_BUFFER"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     GL_MAX_TRANSFORM_FEEDBACK_BUFFERS, "GL_TRANSFORM_FEEDBACK_BUFFER"},
};

// Every row expects the capability off at present; the check and the reset also handle a row that
// expects it on.
constexpr GLSwitch kSwitches[] = {
    {GL_BLEND, false, "GL_BLEND"},
    {GL_DEPTH_TEST, false, "GL_DEPTH_TEST"},
    {GL_CULL_FACE, false, "GL_CULL_FACE"},
    {GL_SCISSOR_TEST, false, "GL_SCISSOR_TEST"},
};

// Declared ahead of its definition because the setters below read current state through it, and
// the settings table needs the setters' addresses.
GLint Integer(GLenum name);

// One of the four blend factors, the others kept.
template <GLenum kFactor>
void SetBlendFactor(int32_t value) {
    // The order is that of glBlendFuncSeparate's parameters, since factors[i] is passed on by
    // position.
    const GLenum queries[] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA,
                              GL_BLEND_DST_ALPHA};
    GLint factors[4];
    // GL sets all four factors in one call, so the three that are not kFactor are read back and
    // passed again unchanged. For GL_BLEND_DST_RGB with GL_ZERO, slot 1 becomes GL_ZERO and slots
    // 0, 2 and 3 keep what the context holds. Running the four table rows one after another
    // therefore ends at ONE, ZERO, ONE, ZERO.
    for (int i = 0; i < 4; ++i)
        factors[i] = queries[i] == kFactor ? value : Integer(queries[i]);
    glBlendFuncSeparate(static_cast<GLenum>(factors[0]), static_cast<GLenum>(factors[1]),
                        static_cast<GLenum>(factors[2]), static_cast<GLenum>(factors[3]));
}

// RGB and alpha equations share one GL call, so the alpha equation is read back and passed again;
// the alpha setter below mirrors this.
void SetBlendEquationRgb(int32_t value) {
    glBlendEquationSeparate(static_cast<GLenum>(value),
                            static_cast<GLenum>(Integer(GL_BLEND_EQUATION_ALPHA)));
}

void SetBlendEquationAlpha(int32_t value) {
    glBlendEquationSeparate(static_cast<GLenum>(Integer(GL_BLEND_EQUATION_RGB)),
                            static_cast<GLenum>(value));
}

void SetDepthFunc(int32_t value) {
    glDepthFunc(static_cast<GLenum>(value));
}

void SetFrontFace(int32_t value) {
    glFrontFace(static_cast<GLenum>(value));
}

// Each row's setter must change only the value its query reads. The reset runs the rows in
// sequence, and a setter that disturbed a neighbour would undo an earlier row.
constexpr GLEnumSetting kEnumSettings[] = {
    {GL_BLEND_SRC_RGB, GL_ONE, "blend source RGB factor", &SetBlendFactor<GL_BLEND_SRC_RGB>},
    {GL_BLEND_DST_RGB, GL_ZERO, "blend destination RGB factor", &SetBlendFactor<GL_BLEND_DST_RGB>},
    {GL_BLEND_SRC_ALPHA, GL_ONE, "blend source alpha factor", &SetBlendFactor<GL_BLEND_SRC_ALPHA>},
    {GL_BLEND_DST_ALPHA, GL_ZERO, "blend destination alpha factor",
     &SetBlendFactor<GL_BLEND_DST_ALPHA>},
    {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "blend equation RGB", &SetBlendEquationRgb},
    {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "blend equation alpha", &SetBlendEquationAlpha},
    {GL_DEPTH_FUNC, GL_LESS, "depth function", &SetDepthFunc},
    {GL_FRONT_FACE, GL_CCW, "front face", &SetFrontFace},
};

// Taking the array by reference lets the compiler deduce its length, so the count follows the
// table: kSwitches gives 4. The view only points at the table, which has to outlive it.
template <class Entry, size_t kCount>
GLStateTable<Entry> View(const Entry (&table)[kCount]) {
    return {table, kCount};
}

// For names that answer a single value; one that answers more, such as GL_COLOR_WRITEMASK, would
// write past the local. GL leaves the variable alone when it rejects a query, so a failed query
// returns 0, which reads as "nothing bound", and leaves an error flag behind.
GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLint IndexedInteger(GLenum name, GLuint index) {
    GLint value = 0;
    glGetIntegeri_v(name, index, &value);
    return value;
}

std::string Number(GLint value) {
    return std::to_string(value);
}

// Works on whichever binding it is asked for, because draw and read framebuffers can differ. With
// 0 bound and 5 expected for "draw" the entry reads "draw framebuffer 0 is bound, expected the
// host's framebuffer 5".
void CheckFramebuffer(GLenum binding, const char* what, GLint expected,
                      std::vector<std::string>* found) {
    const GLint bound = Integer(binding);
    if (bound != expected) {
        found->push_back(std::string(what) + " framebuffer " + Number(bound) +
                         " is bound, expected the host's framebuffer " + Number(expected));
    }
}

void CheckTextures(std::vector<std::string>* found) {
    // Read before the loop, which changes the active unit. The unit enums are consecutive, so the
    // difference from GL_TEXTURE0 is the unit number: GL_TEXTURE3 is reported as "GL_TEXTURE0 +
    // 3".
    const GLint activeTexture = Integer(GL_ACTIVE_TEXTURE);
    if (activeTexture != GL_TEXTURE0) {
        found->push_back("active texture is GL_TEXTURE0 + " + Number(activeTexture - GL_TEXTURE0) +
                         ", expected GL_TEXTURE0");
    }
    // The combined limit spans the units of all shader stages, so a texture left on a high unit is
    // found too. The cost is one query per unit and target: 48 units and 11 targets make 528.
    const GLint units = Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        for (const GLTextureTarget& target : kTextureTargets) {
            const GLint texture = Integer(target.binding);
            if (texture != 0) {
                found->push_back("texture " + Number(texture) + " is bound to " + target.name +
                                 " on unit " + Number(unit));
            }
        }
    }
    // Back to the unit that was found, even if it was the wrong one: the check reports and does
    // not repair.
    glActiveTexture(activeTexture);
}

// One glBindBufferBase call can give two entries, since it fills the generic point as well. Buffer
// 7 left on uniform index 2 is listed once for GL_UNIFORM_BUFFER and once for its index 2.
void CheckBuffers(std::vector<std::string>* found) {
    for (const GLBufferTarget& target : kBufferTargets) {
        const GLint buffer = Integer(target.binding);
        if (buffer != 0) {
            found->push_back("buffer " + Number(buffer) + " is bound to " + target.name);
        }
    }
    for (const GLIndexedBufferTarget& target : kIndexedBufferTargets) {
        const GLint count = Integer(target.count);
        for (GLint index = 0; index < count; ++index) {
            const GLint buffer = IndexedInteger(target.binding, index);
            if (buffer != 0) {
                found->push_back("buffer " + Number(buffer) + " is bound to " + target.name +
                                 " index " + Number(index));
            }
        }
    }
}

void CheckVertexArray(std::vector<std::string>* found) {
    const GLint vertexArray = Integer(GL_VERTEX_ARRAY_BINDING);
    if (vertexArray != 0) {
        found->push_back("vertex array " + Number(vertexArray) + " is bound, expected 0");
        // The element array query answers for the vertex array that is bound, so 0 has to be bound
        // before asking about its own buffer.
        glBindVertexArray(0);
    }
    // Vertex array 0's own element array binding, whichever vertex array was left bound.
    const GLint elements = Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    if (elements != 0) {
        found->push_back("buffer " + Number(elements) +
                         " is bound to GL_ELEMENT_ARRAY_BUFFER of vertex array 0");
    }
    if (vertexArray != 0) glBindVertexArray(vertexArray);
}

void CheckFixedFunction(std::vector<std::string>* found) {
    for (const GLSwitch& item : kSwitches) {
        // The message states what was found, the opposite of what the row expects: a row with
        // enabled false yields " is enabled".
        if ((glIsEnabled(item.capability) == GL_TRUE) != item.enabled) {
            found->push_back(std::string(item.name) +
                             (item.enabled ? " is disabled" : " is enabled"));
        }
    }
    for (const GLEnumSetting& item : kEnumSettings) {
        const GLint value = Integer(item.query);
        if (value != item.expected) {
            found->push_back(std::string(item.what) + " is " + GLEnumName(value) + ", expected " +
                             GLEnumName(item.expected));
        }
    }
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    if (depthMask != GL_TRUE) found->push_back("depth mask is off, expected on");

    // Front and back; a core context keeps both equal, but read both to be sure.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    // This query may write two values, hence an array and not Integer().
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    for (GLint mode : polygonMode) {
        if (mode != GL_FILL) {
            found->push_back("polygon mode is " + GLEnumName(mode) + ", expected GL_FILL");
            // One entry is enough; without the break the same wrong mode on front and back would
            // be listed twice.
            break;
        }
    }

    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    // Answers four values in red, green, blue, alpha order, which kChannels must follow.
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    constexpr const char* kChannels[] = {"red", "green", "blue", "alpha"};
    for (int channel = 0; channel < 4; ++channel) {
        if (colourMask[channel] != GL_TRUE) {
            found->push_back(std::string("colour mask ") + kChannels[channel] +
                             " is off, expected on");
        }
    }
}

}  // namespace

// This and the four accessors below expose the very arrays the check and the reset walk. They have
// static storage, so a returned view stays valid for the whole run.
GLStateTable<GLTextureTarget> DefaultTextureTargets() {
    return View(kTextureTargets);
}
GLStateTable<GLBufferTarget> DefaultBufferTargets() {
    return View(kBufferTargets);
}
GLStateTable<GLIndexedBufferTarget> DefaultIndexedBufferTargets() {
    return View(kIndexedBufferTargets);
}
GLStateTable<GLSwitch> DefaultSwitches() {
    return View(kSwitches);
}
GLStateTable<GLEnumSetting> DefaultEnumSettings() {
    return View(kEnumSettings);
}

// The first match wins and the enum's kind is not considered, so 0 is printed as GL_ZERO and 1 as
// GL_ONE whatever setting they came from.
std::string GLEnumName(uint32_t value) {
    for (const NamedEnum& item : kEnumNames) {
        if (item.value == value) return item.name;
    }
    // Room enough for "0x", the eight digits of the largest 32-bit value and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::vector<std::string> CheckDefaultState(uint32_t hostFramebuffer) {
    std::vector<std::string> found;
    // Without a context the queries below would have nothing to answer from, so this becomes the
    // only entry.
    if (glGetString(GL_VERSION) == nullptr) {
        found.push_back("no OpenGL context is current");
        return found;
    }
    const GLint program = Integer(GL_CURRENT_PROGRAM);
    if (program != 0) found.push_back("program " + Number(program) + " is current, expected 0");
    CheckTextures(&found);
    CheckBuffers(&found);
    CheckVertexArray(&found);
    CheckFixedFunction(&found);
    // Converted once because GL answers bindings as signed integers.
    const GLint expected = static_cast<GLint>(hostFramebuffer);
    CheckFramebuffer(GL_DRAW_FRAMEBUFFER_BINDING, "draw", expected, &found);
    CheckFramebuffer(GL_READ_FRAMEBUFFER_BINDING, "read", expected, &found);
    return found;
}

void ResetToDefaultState(uint32_t hostFramebuffer) {
    glUseProgram(0);
    const GLint units = Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        for (const GLTextureTarget& target : kTextureTargets)
            glBindTexture(target.target, 0);
    }
    // The loop leaves the last unit active.
    glActiveTexture(GL_TEXTURE0);
    // Must come before the element array unbind, which acts on the bound vertex array. In the
    // other order a plug-in's vertex array would lose its element buffer and vertex array 0 would
    // keep its own.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (const GLBufferTarget& target : kBufferTargets)
        glBindBuffer(target.target, 0);
    // Binding 0 to an index also sets the generic point to 0, so the loop above is not undone.
    for (const GLIndexedBufferTarget& target : kIndexedBufferTargets) {
        const GLint count = Integer(target.count);
        for (GLint index = 0; index < count; ++index)
            glBindBufferBase(target.target, static_cast<GLuint>(index), 0);
    }
    for (const GLSwitch& item : kSwitches) {
        if (item.enabled) {
            glEnable(item.capability);
        } else {
            glDisable(item.capability);
        }
    }
    for (const GLEnumSetting& item : kEnumSettings)
        item.set(item.expected);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL_FRAMEBUFFER sets the draw and read bindings together, the two the check compares
    // separately.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    // Last, so that errors raised by the calls above are dropped along with older ones.
    DrainGLErrors();
}

// Stops at the first GL_NO_ERROR or after kMaxErrorReads reads, so the list never holds more than
// 64 entries. Reading clears the flags: a second call reports only what has happened since.
std::vector<std::string> DrainGLErrors() {
    std::vector<std::string> errors;
    for (int i = 0; i < kMaxErrorReads; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        errors.push_back(GLEnumName(error));
    }
    return errors;
}

}  // namespace ffhost
