// The plug-in alone, for tools/bench_render.sh: the test card processed frame after frame at one
// size, each frame finished (glFinish) but never read back. Prints the frames per second.
// Usage: plugin_alone PLUGIN WIDTH HEIGHT FRAMES
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "app/test_card.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: plugin_alone PLUGIN WIDTH HEIGHT FRAMES\n");
        return 2;
    }
    const uint32_t width = static_cast<uint32_t>(std::atoi(argv[2]));
    const uint32_t height = static_cast<uint32_t>(std::atoi(argv[3]));
    const int frames = std::atoi(argv[4]);
    ffhost::GLContext context;
    ffhost::PluginLibrary plugin;
    if (!context.Create() || !plugin.Load(argv[1])) {
        std::fprintf(stderr, "plugin_alone: no context or no plug-in\n");
        return 1;
    }
    ebs::Image card;
    card.Allocate(width, height);
    ebs::DrawTestCard(&card);
    ffhost::InputTexture input;
    ffhost::RenderTarget target;
    ffhost::Instance instance(plugin);
    if (!input.Create(width, height) || !target.Create(width, height) ||
        instance.Instantiate(width, height).answer.Failed()) {
        std::fprintf(stderr, "plugin_alone: cannot set up %ux%u\n", width, height);
        return 1;
    }
    input.Upload(card.rgba.data());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        instance.ProcessFrame(input, target);
        glFinish();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    instance.Deinstantiate();
    std::printf("%.2f\n", frames / seconds);
    return 0;
}
