// The processing program: one full-frame pass that turns the host's picture into the alert.
// The uniforms it reads are set, by name, in processing_pass.cpp.
#pragma once

extern const char kProcessingVertexSource[];
extern const char kProcessingFragmentSource[];
