#include "plugin/zan_ebs.h"

FFResult ZanEBS::InitGL(const ffgl::FFGLViewportStruct* viewport) {
    currentViewport = *viewport;
    return ffgl::kSuccess;
}

FFResult ZanEBS::ReleaseGL() {
    return ffgl::kSuccess;
}
