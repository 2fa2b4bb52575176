#include "app/option_table.h"

#include <algorithm>
#include <utility>

#include "app/command_line.h"

namespace ebs {

namespace {

constexpr size_t kIndent = 2;
constexpr size_t kGap = 2;  // between the widest option and its help

std::string Shown(const OptionRow& row) {
    std::string shown = row.name;
    if (row.argument != nullptr) shown += std::string(" ") + row.argument;
    return shown;
}

}  // namespace

OptionHandler SetFlag(bool* flag) {
    return [flag](const std::string&, std::string*) { return *flag = true; };
}

OptionHandler KeepValue(std::string* value) {
    return [value](const std::string& text, std::string*) {
        *value = text;
        return true;
    };
}

OptionHandler AppendValue(std::vector<std::string>* values) {
    return [values](const std::string& text, std::string*) {
        values->push_back(text);
        return true;
    };
}

OptionHandler OneInput(std::string* input) {
    return [input](const std::string& arg, std::string* error) {
        if (input->empty()) {
            *input = arg;
            return true;
        }
        *error = "more than one input: \"" + *input + "\" and \"" + arg + "\"";
        return false;
    };
}

OptionTable::OptionTable(std::string usage, std::string intro, std::string closing)
    : usage_(std::move(usage)), intro_(std::move(intro)), closing_(std::move(closing)) {
    unknown_ = [](const std::string& arg) { return "unknown option \"" + arg + "\" (see --help)"; };
}

void OptionTable::Add(OptionRow row) {
    rows_.push_back(std::move(row));
}

void OptionTable::OnOperand(OptionHandler handle) {
    operand_ = std::move(handle);
}

void OptionTable::OnUnknown(std::function<std::string(const std::string&)> message) {
    unknown_ = std::move(message);
}

const OptionRow* OptionTable::Find(const std::string& arg) const {
    for (const OptionRow& row : rows_) {
        if (arg == row.name || (row.alias != nullptr && arg == row.alias)) return &row;
    }
    return nullptr;
}

bool OptionTable::Parse(int argc, char** argv, std::string* error) const {
    CommandLine line(argc, argv, error);
    while (line.Next()) {
        const std::string& arg = line.Arg();
        const OptionRow* row = Find(arg);
        if (row == nullptr) {
            const bool option = arg.size() > 1 && arg[0] == '-';
            if (option || !operand_) {
                *error = unknown_(arg);
                return false;
            }
            if (!operand_(arg, error)) return false;
            continue;
        }
        std::string value;
        if (row->argument != nullptr) {
            if (!line.Value(&value)) return false;
        } else {
            bool given = false;
            if (!line.Flag(&given)) return false;
        }
        if (row->handle && !row->handle(value, error)) return false;
    }
    return true;
}

std::string OptionTable::Help() const {
    size_t width = 0;
    for (const OptionRow& row : rows_)
        if (row.help != nullptr) width = std::max(width, Shown(row).size());
    const std::string under(kIndent + width + kGap, ' ');

    std::string text = usage_ + "\n\n" + intro_ + "\nOptions:\n";
    for (const OptionRow& row : rows_) {
        if (row.help == nullptr) continue;
        const std::string shown = Shown(row);
        text += std::string(kIndent, ' ') + shown + std::string(width + kGap - shown.size(), ' ');
        for (const char* c = row.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += under;
        }
        text += '\n';
    }
    if (!closing_.empty()) text += "\n" + closing_;
    return text;
}

}  // namespace ebs
