// Fuzzing of the slice-manifest door: the bytes of an OUT.slice.json that --join reads. Every
// refusal must say why in a printable line (fuzz_check.h); a manifest read must be written back
// as one that reads the same.
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz_check.h"
#include "slice_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ebs::SliceManifest manifest;
        std::string error;
        if (!ebs::ParseManifest(text, &manifest, &error)) {
            fuzz::CheckMessage("ParseManifest", error);
            return 0;
        }
        // What was read is UTF-8, so it can be written.
        if (!ebs::CheckManifestTexts(manifest, &error)) fuzz::Fail("CheckManifestTexts", error);
        ebs::SliceManifest again;
        if (!ebs::ParseManifest(ebs::ManifestText(manifest), &again, &error)) {
            fuzz::Fail("manifest_fuzzer", "a manifest it wrote does not read: " + error);
        }
        if (ebs::ManifestText(again) != ebs::ManifestText(manifest)) {
            fuzz::Fail("manifest_fuzzer", "a manifest written back reads differently");
        }
    } catch (const std::exception& failure) {
        fuzz::Fail("manifest_fuzzer", std::string("threw: ") + failure.what());
    }
    return 0;
}
