// Fuzzing of the command-line door: the input split on NUL bytes into the arguments after the
// program's name, parsed as ebs-render's and as ebs-live's command line (parsed only; nothing is
// run). Every refusal must say why in a printable line (fuzz_check.h).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "live_options.h"
#include "options.h"

namespace {

// Parses args as the command line of program with parse; checks the refusal's message.
template <typename Options, typename Parse>
void ParseAs(const char* program, const std::vector<std::string>& args, Parse parse) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Options options;
    std::string error;
    if (!parse(static_cast<int>(words.size()), argv.data(), &options, &error))
        fuzz::CheckMessage(program, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        args.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0)
                args.emplace_back();
            else
                args.back() += static_cast<char>(data[i]);
        }
    }
    ParseAs<ebs::Options>("ebs-render", args, ebs::ParseOptions);
    ParseAs<ebs::LiveOptions>("ebs-live", args, ebs::ParseLiveOptions);
    return 0;
}
