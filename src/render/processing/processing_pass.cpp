#include "render/processing/processing_pass.h"

#include <string>

#include "kit/scoped_bindings.h"
#include "render/processing/processing_shader.h"

namespace {

// Which programs are built: the specialised ones where they pay, else the whole program alone.
// Two test-only builds fix the choice, so that frames of the specialised programs can be held to
// the whole program's on any driver, those that never build them included.
#if defined(ZANEBS_TEST_WHOLE_PROGRAM_ONLY)
bool Specialise(const char*) {
    return false;
}
#elif defined(ZANEBS_TEST_SPECIALISED_EVERYWHERE)
bool Specialise(const char*) {
    return true;
}
#else
bool Specialise(const char* renderer) {
    return SpecialisedProgramsPay(renderer);
}
#endif
constexpr int kWholeProgram = kProcessingVariantCount - 1;

}  // namespace

bool ProcessingPass::BuildProgram() {
    specialised = Specialise(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const std::string prelude = ProcessingPrelude();
    const std::string vertex = WithLines(kProcessingVertexSource, prelude);
    for (int v = 0; v < kProcessingVariantCount; ++v) {
        if (!specialised && v != kWholeProgram) continue;
        Program& p = programs[v];
        const std::string fragment =
            WithLines(kProcessingFragmentSource, prelude + ProgramSwitches(kProcessingVariants[v]));
        if (!p.program.Build(vertex.c_str(), fragment.c_str())) {
            Release();
            return false;
        }
        for (int u = 0; u < kProcessingUniformCount; ++u)
            p.locations[u] = p.program.FindUniform(kProcessingUniforms[u].name);
    }
    return true;
}

bool ProcessingPass::CreateQuad() {
    return quad.Initialise(false);
}

void ProcessingPass::Release() {
    for (Program& p : programs) {
        p.program.Release();
        p.locations = NoLocations();
    }
    quad.Release();
    specialised = false;
}

int ProcessingPass::ProgramFor(const ProcessingInputs& in) const {
    return specialised ? VariantFor(FrameFacts(in)) : kWholeProgram;
}

void ProcessingPass::Draw(GLuint hostFramebuffer, GLuint inputTexture,
                          const ProcessingInputs& in) const {
    // The host's framebuffer stays bound for the overlay pass and for the host.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);

    const Program& p = programs[ProgramFor(in)];
    // Declared in binding order, so they are undone in reverse: texture, unit, program.
    ffglex::ScopedShaderBinding shaderBinding(p.program.GetGLID());
    // The unit must be active before the texture is bound, or the texture would land on whichever
    // unit the host left active.
    ffglex::ScopedActiveTextureUnit unitBinding(GL_TEXTURE0 + in.inputTextureUnit);
    ffglex::Scoped2DTextureBinding textureBinding(inputTexture);

    // The first member pointer that is set picks the call, and a row with none of the first three
    // must set triple. GL ignores location -1, so uniforms a variant lacks need no test.
    for (int u = 0; u < kProcessingUniformCount; ++u) {
        const ProcessingUniform& uniform = kProcessingUniforms[u];
        const GLint location = p.locations[u];
        if (uniform.integer) {
            glUniform1i(location, in.*uniform.integer);
        } else if (uniform.number) {
            glUniform1f(location, in.*uniform.number);
        } else if (uniform.pair) {
            const float* v = in.*uniform.pair;
            glUniform2f(location, v[0], v[1]);
        } else {
            const float* v = in.*uniform.triple;
            glUniform3f(location, v[0], v[1], v[2]);
        }
    }

    quad.Draw();
}
