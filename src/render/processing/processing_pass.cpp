#include "plugin/zan_ebs.h"

FFResult ZanEBS::RenderFrame(const ffgl::ProcessOpenGLStruct* frame) {
    if (frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return ffgl::kFail;
    AdvanceClocks();
    return ffgl::kSuccess;
}
