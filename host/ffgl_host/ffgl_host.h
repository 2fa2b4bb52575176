// Our FFGL 2.1 host: loads a plug-in by path, calls plugMain through typed wrappers, owns a
// headless GL context, input textures and an output framebuffer, and checks after every GL call
// that the plug-in gave the context back in the default state.
//
// A full cycle, as a test writes it:
//
//   #include "ffgl_host/ffgl_host.h"
//
//   ffhost::GLContext context;                   // first, so it is destroyed last
//   ASSERT_TRUE(context.Create()) << context.Error();
//
//   ffhost::PluginLibrary plugin;
//   ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
//   plugin.InstallLogCapture();                  // lines land in ffhost::CapturedLog()
//   EXPECT_EQ(plugin.GetNumParameters().Low(), 13u);
//
//   ffhost::InputTexture input;                  // 64 x 48 picture in a 128 x 64 texture
//   ASSERT_TRUE(input.Create(64, 48, 128, 64, ffhost::Rgba8{255, 0, 255, 255}));
//   input.Upload(pixels.data());                 // 64 * 48 * 4 bytes, top row first
//   ffhost::RenderTarget output;
//   ASSERT_TRUE(output.Create(64, 48));
//
//   ffhost::Instance instance(plugin);
//   ffhost::CheckedAnswer made = instance.Instantiate(64, 48);
//   ASSERT_FALSE(made.answer.Failed());
//   EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
//   plugin.SetParameterFloat(instance.Handle(), 4, 1.0f);
//
//   ffhost::CheckedAnswer frame = instance.ProcessFrame(input, output);
//   EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
//   EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
//   std::vector<uint8_t> picture = output.ReadPixels();   // RGBA8, row 0 at the top
//
//   EXPECT_TRUE(instance.Deinstantiate().violations.empty());
//
// Raw GL calls in a test come from "ffgl_host/gl.h" (never GLEW). Every object here needs the context
// current, destructors included, so declare the context before them.
#pragma once

#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_resources.h"
#include "ffgl_host/gl_state.h"
#include "ffgl_host/instance.h"
#include "ffgl_host/plugin_library.h"
