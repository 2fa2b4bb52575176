// Fuzzing of the parameter-file door: the bytes of a --params file or a preset, read as
// ebs-render and ebs-live read them. Every refusal must say why in a printable line
// (fuzz_check.h); what is read must be written back (the keys a build does not know kept as they
// were) as a file that reads again.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/parameter_file.h"
#include "fuzz_check.h"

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
        if (!ebs::ParseParameterText(text, &assignments, &error)) {
            fuzz::CheckMessage("ParseParameterText", error);
            return 0;
        }
        const std::string written = ebs::ParameterFileText(table, values, text);
        if (!ebs::ParseParameterText(written, &assignments, &error)) {
            fuzz::Fail("params_fuzzer", "a file it wrote does not read: " + error);
        }
    } catch (const std::exception& failure) {
        fuzz::Fail("params_fuzzer", std::string("threw: ") + failure.what());
    }
    return 0;
}
