// A test suite that shares one loaded copy of the built plug-in; no GL context.
#pragma once

#include <gtest/gtest.h>

#include "ffgl_host/plugin_library.h"

class LoadedPlugin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        library = new ffhost::PluginLibrary();
        ASSERT_TRUE(library->Load(ZANEBS_PLUGIN_PATH)) << library->Error();
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    static inline ffhost::PluginLibrary* library = nullptr;
};
