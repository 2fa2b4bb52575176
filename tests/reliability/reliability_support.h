// What the reliability tests need beyond the host library: a float render target that shows NaN
// and infinite pixels, a census of the GL names alive in the context, and the process's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expected_parameters.h"
#include "ffgl_host/ffgl_host.h"

namespace reliability {

// One frame of `instance` into `target` through plugMain, checked the way Instance checks its
// own calls: the answer, GL errors, the default state with the target's framebuffer bound.
ffhost::CheckedAnswer RenderInto(const ffhost::PluginLibrary& library, ffgl::FFInstanceID instance,
                                 const ffhost::InputTexture& input,
                                 const ffhost::RenderTarget& target);

// The count of channels that are NaN or infinite; 0 for a sane picture.
size_t CountNonFinite(const std::vector<float>& rgba);

// Every program, shader, buffer, vertex array, texture and framebuffer name the context knows,
// found by asking glIs* for every name up to a bound past the highest one in use.
struct GLNames {
    std::vector<uint32_t> programs, shaders, buffers, vertexArrays, textures, framebuffers;
    bool operator==(const GLNames& other) const;
    std::string Describe() const;
};
GLNames TakeGLCensus();

// Kilobytes from /proc/self/status: the resident set now, and its peak so far.
long ResidentKb();
long PeakResidentKb();

// An input picture with every channel varying across it, so a wrong sample shows.
void FillTestPicture(ffhost::InputTexture& texture);

}  // namespace reliability
