// Fuzzing of the slice-manifest reader that --join uses: any bytes are read without a crash or an
// exception, and a manifest read is written back as one that reads the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "slice_manifest.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
    std::fprintf(stderr, "manifest_fuzzer: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ebs::SliceManifest manifest;
        std::string error;
        if (!ebs::ParseManifest(text, &manifest, &error)) return 0;
        // What was read is UTF-8, so it can be written.
        if (!ebs::CheckManifestTexts(manifest, &error)) Broken(error.c_str());
        ebs::SliceManifest again;
        if (!ebs::ParseManifest(ebs::ManifestText(manifest), &again, &error)) Broken(error.c_str());
        if (ebs::ManifestText(again) != ebs::ManifestText(manifest)) {
            Broken("a manifest written back reads differently");
        }
    } catch (const std::exception& failure) {
        Broken(failure.what());
    }
    return 0;
}
