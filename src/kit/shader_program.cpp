/*
 * Turns two GLSL sources into a linked program and sets its uniforms by name. Build compiles each
 * stage through Compile, links the results and keeps all three GL names in the object, where 0
 * means none. A failure writes a prefixed log and leaves the object empty. Every call that reaches
 * GL needs a current context, and the setters also need this program to be in use.
 */
#include "kit/shader_program.h"

#include <string>
#include <vector>

#include "kit/log.h"

namespace {

void WriteBuildLog(const char* prefix, const std::vector<char>& log) {
    std::string text(prefix);
    // Appending stops at the first zero byte, so the unused tail of the buffer stays out of the
    // message.
    text.append(log.data());
    text.push_back('\n');
    WriteDebugOutput(text.c_str());
}

std::vector<char> ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The extra byte keeps the buffer non-empty and zero-terminated even when GL reports a length
    // of 0 or less.
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log;
}

std::vector<char> ProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log;
}

// A compiled shader, or 0 with the compiler's log written out after `errorPrefix`.
GLuint Compile(GLenum stage, const char* source, const char* errorPrefix) {
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        // No shader exists to ask for a log, so an empty one is passed and only the prefix is
        // written.
        WriteBuildLog(errorPrefix, std::vector<char>(1, '\0'));
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        WriteBuildLog(errorPrefix, ShaderLog(shader));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool ShaderProgram::Build(const char* vertexSource, const char* fragmentSource) {
    // Runs before the null check, so a rebuild leaks no names and a null source also discards the
    // previous program.
    Release();
    if (!vertexSource || !fragmentSource) return false;
    vertexShader = Compile(GL_VERTEX_SHADER, vertexSource, "Vertex Shader error: ");
    // Nothing needs releasing here: Compile has deleted its own failed shader and the other names
    // are still 0.
    if (vertexShader == 0) return false;
    fragmentShader = Compile(GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error: ");
    if (fragmentShader == 0) {
        Release();
        return false;
    }
    program = glCreateProgram();
    if (program == 0) {
        Release();
        return false;
    }
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        // Link errors are reported under the fragment stage's heading.
        WriteBuildLog("Fragment Shader error: ", ProgramLog(program));
        // The log has to be read before this, because releasing deletes the program that holds it.
        Release();
        return false;
    }
    return true;
}

// Each name is zeroed once deleted, which makes a second call harmless and lets Build call this
// after a partial failure.
void ShaderProgram::Release() {
    if (program != 0) {
        glDeleteProgram(program);
        program = 0;
    }
    if (vertexShader != 0) {
        glDeleteShader(vertexShader);
        vertexShader = 0;
    }
    if (fragmentShader != 0) {
        glDeleteShader(fragmentShader);
        fragmentShader = 0;
    }
}

GLint ShaderProgram::FindUniform(const char* name) const {
    // GL also answers -1 for a name that is not an active uniform, such as one the shader never
    // uses.
    return program != 0 ? glGetUniformLocation(program, name) : -1;
}

// glUniform writes to the program in use, while the location comes from this one, so bind this
// program first. A location of -1 is silently ignored by GL, so setting an absent uniform has no
// effect. The other overloads work the same way.
void ShaderProgram::Set(const char* name, int value) const {
    glUniform1i(FindUniform(name), value);
}

void ShaderProgram::Set(const char* name, float value) const {
    glUniform1f(FindUniform(name), value);
}

void ShaderProgram::Set(const char* name, float x, float y) const {
    glUniform2f(FindUniform(name), x, y);
}

void ShaderProgram::Set(const char* name, float x, float y, float z) const {
    glUniform3f(FindUniform(name), x, y, z);
}
