// What most GL tests of the plug-in start from: a GL context, the built plug-in loaded, an input
// picture, a render target and an instance, made in that order and destroyed in the reverse one
// (every GL object needs the context current, its destructor included).
//
//   support::PluginHost host;
//   ASSERT_TRUE(host.Start({160, 90}));                  // no instance yet
//   ASSERT_FALSE(host.Instantiate().answer.Failed());    // one, for the picture's viewport
//   EXPECT_TRUE(host.Set(kParamIntensity, 1.0f));
//   const ffhost::CheckedAnswer frame = host.Frame();
//
// Header-only, so that ZANEBS_PLUGIN_PATH is the one of the test program that includes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ffgl_host/ffgl_host.h"

namespace support {

struct HostSetup {
    uint32_t width = 64;  // the picture, the target and the instance's viewport
    uint32_t height = 48;
    // The input texture; 0 for the picture's own size. What lies beyond the picture is `padding`.
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    ffhost::Rgba8 padding{0, 0, 0, 0};
    ffhost::Rgba8 fill{90, 120, 150, 255};
    ffhost::ContextOptions context{};
    bool floatTarget = false;  // RGBA32F, where NaN and infinite channels survive
};

class PluginHost {
  public:
    // The context, the plug-in, the input filled with `fill` and the target. The failure names
    // the step that failed.
    ::testing::AssertionResult Start(const HostSetup& wanted) {
        setup = wanted;
        if (!context.Create(setup.context))
            return ::testing::AssertionFailure() << "no GL context: " << context.Error();
        if (!plugin.Load(ZANEBS_PLUGIN_PATH))
            return ::testing::AssertionFailure() << "cannot load the plug-in: " << plugin.Error();
        const uint32_t textureWidth = setup.textureWidth ? setup.textureWidth : setup.width;
        const uint32_t textureHeight = setup.textureHeight ? setup.textureHeight : setup.height;
        if (!input.Create(setup.width, setup.height, textureWidth, textureHeight, setup.padding))
            return ::testing::AssertionFailure() << "cannot create the input texture";
        input.Fill(setup.fill);
        const bool made = setup.floatTarget ? output.CreateFloat(setup.width, setup.height)
                                            : output.Create(setup.width, setup.height);
        if (!made) return ::testing::AssertionFailure() << "cannot create the render target";
        return ::testing::AssertionSuccess();
    }

    // A new instance for the picture's viewport (the previous one, if any, goes first).
    ffhost::CheckedAnswer Instantiate() {
        instance = std::make_unique<ffhost::Instance>(plugin);
        return instance->Instantiate(setup.width, setup.height);
    }

    bool Set(uint32_t index, float value) const {
        return plugin.SetParameterFloat(instance->Handle(), index, value).Succeeded();
    }

    // One frame of the instance from the input into the target.
    ffhost::CheckedAnswer Frame() const { return instance->ProcessFrame(input, output); }

    HostSetup setup;
    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary plugin;
    ffhost::InputTexture input;
    ffhost::RenderTarget output;
    std::unique_ptr<ffhost::Instance> instance;
};

}  // namespace support
