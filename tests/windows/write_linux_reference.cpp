// Writes what the Linux build of the plug-in answers and draws, for the Windows build to be
// compared with under Wine: face.txt (one line per answer, see face_description.h) and one raw
// RGBA file per kept frame of every frame case (top row first).
//
// Usage: write_linux_reference PLUGIN.so OUT_DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "face_description.h"
#include "frame_cases.h"
#include "ffgl_host/ffgl_host.h"

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "write_linux_reference: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: write_linux_reference PLUGIN.so OUT_DIR");
    const std::string outDir = argv[2];

    ffhost::GLContext context;
    if (!context.Create()) return Fail(context.Error());
    ffhost::PluginLibrary plugin;
    if (!plugin.Load(argv[1])) return Fail(plugin.Error());

    // Contract breaks are reported, not fatal: the Linux tests own them, and the reference is
    // still what this build draws.
    std::vector<std::string> violations;
    std::string face;
    for (const std::string& line : wincheck::DescribeFace(plugin, &violations))
        face += line + "\n";
    if (!WriteFile(outDir + "/face.txt", face.data(), face.size()))
        return Fail("cannot write " + outDir + "/face.txt");

    size_t files = 0;
    for (const wincheck::FrameCase& frameCase : wincheck::FrameCases()) {
        wincheck::RenderedCase rendered = wincheck::RenderCase(plugin, frameCase);
        if (!rendered.error.empty())
            return Fail(frameCase.name + std::string(": ") + rendered.error);
        violations.insert(violations.end(), rendered.violations.begin(), rendered.violations.end());
        for (size_t i = 0; i < rendered.frames.size(); ++i) {
            const std::string path =
                outDir + "/" + wincheck::FrameFileName(frameCase, frameCase.frames[i].number);
            if (!WriteFile(path, rendered.frames[i].data(), rendered.frames[i].size()))
                return Fail("cannot write " + path);
            ++files;
        }
    }
    for (const std::string& line : violations)
        std::fprintf(stderr, "write_linux_reference: host contract (Linux build): %s\n",
                     line.c_str());
    std::printf("Linux reference: %s, %zu frames, GL %s on %s\n", outDir.c_str(), files,
                context.Version().c_str(), context.Renderer().c_str());
    return 0;
}
