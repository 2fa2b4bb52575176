// The options a program's --help lists, and the README's table rows for them: a new option
// without a row in its program's section is found from the help alone.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace ebs_test {

// The names of the options --help shows, each at the start of an indented line ("  --out PATH").
inline std::vector<std::string> HelpOptions(const std::string& help) {
    std::vector<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        options.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return options;
}

// The README's text under "## heading", up to the next heading of that level.
inline std::string ReadmeSection(const std::string& readme, const std::string& heading) {
    const std::string start = "\n## " + heading + "\n";
    const size_t begin = readme.find(start);
    if (begin == std::string::npos) return "";
    const size_t end = readme.find("\n## ", begin + start.size());
    return readme.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Whether a table row's first cell names the option: "| `--out PATH` |" or
// "| `--fullscreen`, `--paused` |".
inline bool HasOptionRow(const std::string& section, const std::string& option) {
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string cell = line.substr(0, line.find(" |", 2));
        for (const char after : {'`', ' '}) {
            if (cell.find("`" + option + after) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace ebs_test
