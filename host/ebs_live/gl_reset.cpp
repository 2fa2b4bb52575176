/*
 * Writes a fixed list of GL state back to default values, whatever the state was before: first the
 * bindings, then the blend, depth and raster settings, then the framebuffer. Loop limits come from
 * the context, so every texture unit and indexed binding it offers is covered. A context must be
 * current. Pending errors are drained last, which also clears those raised by the reset itself.
 */
#include "gl_reset.h"

#include "ffgl_host/gl.h"

namespace ebs {

namespace {

constexpr GLenum kTextureTargets[] = {GL_TEXTURE_1D,
                                      GL_TEXTURE_2D,
                                      GL_TEXTURE_3D,
                                      GL_TEXTURE_1D_ARRAY,
                                      GL_TEXTURE_2D_ARRAY,
                                      GL_TEXTURE_RECTANGLE,
                                      GL_TEXTURE_CUBE_MAP,
                                      GL_TEXTURE_BUFFER,
                                      GL_TEXTURE_2D_MULTISAMPLE,
                                      GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
                                      GL_TEXTURE_CUBE_MAP_ARRAY};
constexpr GLenum kBufferTargets[] = {GL_ARRAY_BUFFER,         GL_UNIFORM_BUFFER,
                                     GL_PIXEL_PACK_BUFFER,    GL_PIXEL_UNPACK_BUFFER,
                                     GL_DRAW_INDIRECT_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER,
                                     GL_COPY_READ_BUFFER,     GL_COPY_WRITE_BUFFER};

GLint Integer(GLenum query) {
    // A refused query leaves this at 0, so the loop that uses it does not run.
    GLint value = 0;
    glGetIntegerv(query, &value);
    return value;
}

}  // namespace

void ResetToDefaultState() {
    glUseProgram(0);
    const GLint units = Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        for (GLenum target : kTextureTargets)
            glBindTexture(target, 0);
    }
    // The loop leaves the last unit active, and the default is unit 0.
    glActiveTexture(GL_TEXTURE0);
    // The index buffer binding belongs to the bound vertex array. Clearing it before switching to
    // array 0 would strip it from the plug-in's own array.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLenum target : kBufferTargets)
        glBindBuffer(target, 0);
    // Indexed binding points are separate from the general ones cleared above, so each needs its
    // own call.
    const GLint uniforms = Integer(GL_MAX_UNIFORM_BUFFER_BINDINGS);
    for (GLint index = 0; index < uniforms; ++index)
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), 0);
    const GLint feedbacks = Integer(GL_MAX_TRANSFORM_FEEDBACK_BUFFERS);
    for (GLint index = 0; index < feedbacks; ++index)
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(index), 0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Whatever the plug-in got wrong above is not the next call's fault either.
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace ebs
