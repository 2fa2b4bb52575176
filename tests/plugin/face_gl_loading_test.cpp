// Loading the GL entry points happens once per process, at the first instantiation; a failure
// there is final. Each case runs in a fresh process so that nothing else has loaded GL before.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/plugin_library.h"
#include "plugin/parameter_layout.h"

namespace {

void InstantiateWithoutContextThenWithOne() {
    ffhost::PluginLibrary library;
    if (!library.Load(ZANEBS_PLUGIN_PATH)) std::_Exit(10);
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(32, 32);
    // No context is current: GLEW cannot read a GL version, so loading fails.
    if (library.Instantiate(&viewport) != nullptr) std::_Exit(11);
    ffhost::GLContext context;
    if (!context.Create()) std::_Exit(12);
    // A context now exists, but the failure stands for the rest of the process.
    if (library.Instantiate(&viewport) != nullptr) std::_Exit(13);
    // Queries that need no GL still answer.
    if (library.GetNumParameters().Bits() != kParamCount) std::_Exit(14);
    std::_Exit(0);
}

void InstantiateTwiceWithAContext() {
    ffhost::PluginLibrary library;
    if (!library.Load(ZANEBS_PLUGIN_PATH)) std::_Exit(10);
    ffhost::GLContext context;
    if (!context.Create()) std::_Exit(12);
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(32, 32);
    ffgl::FFInstanceID first = library.Instantiate(&viewport);
    ffgl::FFInstanceID second = library.Instantiate(&viewport);
    if (!first || !second || first == second) std::_Exit(20);
    if (!library.DeinstantiateGL(first).Succeeded()) std::_Exit(21);
    if (!library.DeinstantiateGL(second).Succeeded()) std::_Exit(22);
    std::_Exit(0);
}

TEST(GLLoading, FailureIsFinalForTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InstantiateWithoutContextThenWithOne(), ::testing::ExitedWithCode(0), "");
}

TEST(GLLoading, LoadedOnceServesEveryInstance) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InstantiateTwiceWithAContext(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
