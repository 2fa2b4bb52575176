/*
 * Supplies the reliability tests with a checked single frame, a list of the GL names alive, this
 * process's memory figures and a picture to feed in. The GL functions here act on whatever context
 * is current in the calling thread, so one must exist before they run. A test takes one census
 * before its work and another after it, and compares the two; anything left alive in between shows
 * as a difference. Memory figures come from procfs, so they cover the whole process, driver
 * included, not one instance.
 */
#include "reliability_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ffgl_host/gl.h"

namespace reliability {

ffhost::CheckedAnswer RenderInto(const ffhost::PluginLibrary& library, ffgl::FFInstanceID instance,
                                 const ffhost::InputTexture& input,
                                 const ffhost::RenderTarget& target) {
    ffhost::FrameRecord frame;
    frame.SetHostFramebuffer(target.Framebuffer()).AddInput(input);
    ffhost::CheckedAnswer result{};
    target.Bind();
    result.answer = library.ProcessOpenGL(instance, frame.Record());
    for (const std::string& e : ffhost::DrainGLErrors())
        result.violations.push_back("GL " + e);
    // This runs while the target's framebuffer is still bound, because that binding is part of the
    // state being compared.
    for (const std::string& v : ffhost::CheckDefaultState(target.Framebuffer()))
        result.violations.push_back(v);
    // Unbinding waits until both checks have read the state the plug-in left.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
}

size_t CountNonFinite(const std::vector<float>& rgba) {
    return static_cast<size_t>(
        std::count_if(rgba.begin(), rgba.end(), [](float v) { return !std::isfinite(v); }));
}

bool GLNames::operator==(const GLNames& other) const {
    return programs == other.programs && shaders == other.shaders && buffers == other.buffers &&
           vertexArrays == other.vertexArrays && textures == other.textures &&
           framebuffers == other.framebuffers;
}

std::string GLNames::Describe() const {
    std::ostringstream out;
    const auto list = [&out](const char* kind, const std::vector<uint32_t>& names) {
        out << kind << " [";
        for (size_t i = 0; i < names.size(); ++i)
            out << (i ? " " : "") << names[i];
        out << "] ";
    };
    list("programs", programs);
    list("shaders", shaders);
    list("buffers", buffers);
    list("vertex arrays", vertexArrays);
    list("textures", textures);
    list("framebuffers", framebuffers);
    return out.str();
}

GLNames TakeGLCensus() {
    // Whether the driver hands out the lowest free name or always a higher one, every live name
    // lies below the next one it would give; a margin covers names freed out of order.
    constexpr GLuint kMargin = 256;
    GLuint next = 0;
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    GLuint buffer = 0, vertexArray = 0, texture = 0, framebuffer = 0;
    glGenBuffers(1, &buffer);
    glGenVertexArrays(1, &vertexArray);
    glGenTextures(1, &texture);
    glGenFramebuffers(1, &framebuffer);
    // The probe objects give the bound and are deleted before the scan, so they do not list
    // themselves. If the highest probe is 40, names 1 to 296 are asked for in all six kinds.
    next = std::max({program, shader, buffer, vertexArray, texture, framebuffer});
    glDeleteProgram(program);
    glDeleteShader(shader);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &framebuffer);

    GLNames names;
    for (GLuint n = 1; n <= next + kMargin; ++n) {
        if (glIsProgram(n)) names.programs.push_back(n);
        if (glIsShader(n)) names.shaders.push_back(n);
        if (glIsBuffer(n)) names.buffers.push_back(n);
        if (glIsVertexArray(n)) names.vertexArrays.push_back(n);
        if (glIsTexture(n)) names.textures.push_back(n);
        if (glIsFramebuffer(n)) names.framebuffers.push_back(n);
    }
    return names;
}

namespace {

// The field is passed with its colon; stol then skips the padding and stops at the unit, so
// "VmRSS:   5120 kB" gives 5120. A field that is not there gives -1.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::stol(line.substr(length));
    return -1;
}

}  // namespace

long ResidentKb() {
    return StatusKb("VmRSS:");
}

long PeakResidentKb() {
    return StatusKb("VmHWM:");
}

void FillTestPicture(ffhost::InputTexture& texture) {
    const ffgl::FFGLTextureStruct& record = texture.Record();
    std::vector<uint8_t> rgba(size_t{record.Width} * record.Height * 4);
    for (uint32_t y = 0; y < record.Height; ++y) {
        for (uint32_t x = 0; x < record.Width; ++x) {
            // At 64x48 no channel wraps: red ends at 252, green at 235, blue at 66 and alpha at
            // 175. A larger picture repeats values, since the casts keep the low byte.
            uint8_t* p = &rgba[(size_t{y} * record.Width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(255 - x * 3);
            p[3] = static_cast<uint8_t>(128 + y);
        }
    }
    texture.Upload(rgba.data());
}

}  // namespace reliability
