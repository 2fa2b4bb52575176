// Fuzzing of the parameter-file reader that --params, presets and "Save values" use: any bytes
// are read without a crash or an exception, and what is read is written back (the keys a build
// does not know kept as they were) as a file that reads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/parameter_file.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
    std::fprintf(stderr, "params_fuzzer: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ebs::ParameterInfo> table(2);
    table[0].name = "Speed";
    table[0].type = ffgl::kTypeStandard;
    table[1].name = "Alert Text";
    table[1].type = ffgl::kTypeText;
    std::vector<ebs::ParameterSetting> values(2);
    values[0].value = 0.5f;
    values[1].isText = true;
    values[1].text = "SHELTER";
    try {
        std::vector<std::string> assignments;
        std::string error;
        if (!ebs::ParseParameterText(text, &assignments, &error)) return 0;
        const std::string written = ebs::ParameterFileText(table, values, text);
        if (!ebs::ParseParameterText(written, &assignments, &error)) {
            Broken(("a file it wrote does not read: " + error).c_str());
        }
    } catch (const std::exception& failure) {
        Broken(failure.what());
    }
    return 0;
}
