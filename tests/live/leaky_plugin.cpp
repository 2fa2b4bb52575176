// A minimal FFGL plug-in with no parameters that breaks the host contract on purpose: every frame
// leaves blending on. ebs-live has to name the rule and the frame.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include "kit/ffgl_records.h"

namespace {

ffgl::PluginInfoStruct g_info{2, 1, {'L', 'E', 'A', 'K'}, "Leaky Blend", 1};
int g_instance = 0;

ffgl::FFMixed Value(uint32_t value) {
    ffgl::FFMixed answer;
    answer.PointerValue = nullptr;
    answer.UIntValue = value;
    return answer;
}

ffgl::FFMixed Pointer(void* pointer) {
    ffgl::FFMixed answer;
    answer.PointerValue = pointer;
    return answer;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ffgl::FFMixed plugMain(uint32_t code,
                                                                         ffgl::FFMixed,
                                                                         ffgl::FFInstanceID) {
    switch (code) {
        case ffgl::kGetInfo:
            return Pointer(&g_info);
        case ffgl::kGetNumParameters:
            return Value(0);
        case ffgl::kInstantiateGL:
            return Pointer(&g_instance);
        case ffgl::kProcessOpenGL:
            glEnable(GL_BLEND);
            return Value(ffgl::kSuccess);
        case ffgl::kDeinstantiateGL:
            return Value(ffgl::kSuccess);
        default:
            return Value(ffgl::kFail);
    }
}
