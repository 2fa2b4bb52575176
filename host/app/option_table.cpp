/*
 * Walks a command line through a table of rows and prints the help from the same rows. Parse finds
 * the row for an argument, fetches a value if the row names one, and calls the row's handler,
 * which writes straight to the variable whose pointer it captured; those variables must therefore
 * outlive the table's use. Handlers run in argument order and the first refusal ends the walk, so
 * targets set before it keep their new values. Rows and the operand handler are to be added before
 * Parse is called.
 */
#include "app/option_table.h"

#include <algorithm>
#include <utility>

#include "app/command_line.h"
#include "app/outside_text.h"
#include "app/values.h"

namespace ebs {

namespace {

constexpr size_t kIndent = 2;
constexpr size_t kGap = 2;  // between the widest option and its help

// Help both measures and prints this text, so no listed row can be wider than the column computed
// for it and the padding cannot go below zero.
std::string Shown(const OptionRow& row) {
    std::string shown = row.name;
    if (row.argument != nullptr) shown += std::string(" ") + row.argument;
    return shown;
}

}  // namespace

OptionHandler SetFlag(bool* flag) {
    // The assignment's own value, true, doubles as the handler's success.
    return [flag](const std::string&, const std::string&, std::string*) { return *flag = true; };
}

OptionHandler KeepValue(std::string* value) {
    return [value](const std::string&, const std::string& text, std::string*) {
        *value = text;
        return true;
    };
}

OptionHandler AppendValue(std::vector<std::string>* values) {
    return [values](const std::string&, const std::string& text, std::string*) {
        values->push_back(text);
        return true;
    };
}

OptionHandler OneInput(std::string* input) {
    return [input](const std::string&, const std::string& arg, std::string* error) {
        // An empty string stands for no input so far, so the caller must hand in an empty one or
        // the first operand is refused as a second.
        if (input->empty()) {
            *input = arg;
            return true;
        }
        *error = "more than one input: " + Quote(*input) + " and " + Quote(arg);
        return false;
    };
}

bool Refuse(const std::string& option, const std::string& what, const std::string& value,
            std::string* error) {
    *error = option + " takes " + what + ", not " + Quote(value);
    return false;
}

bool ReadCount(const std::string& option, const std::string& text, long long low, long long high,
               const char* what, long long* value, std::string* error) {
    if (ParseCount(text, low, high, value)) return true;
    // With 80, 1000 and "a whole number" the text 70 gives: --hdr-white takes a whole number from
    // 80 to 1000, not "70".
    return Refuse(
        option, std::string(what) + " from " + std::to_string(low) + " to " + std::to_string(high),
        text, error);
}

namespace {

OptionHandler TimeAbove(double* seconds, bool positive) {
    return [=](const std::string& option, const std::string& text, std::string* error) {
        // Parsed into a local first, so a refused text leaves *seconds, often a default, as it
        // was.
        double parsed = 0.0;
        // Zero is where the two kinds part: a text parsed as 0.0 passes for Time but is refused
        // for Duration.
        if (!ParseTime(text, &parsed) || (positive && parsed <= 0.0)) {
            return Refuse(option, "a time such as 2.5, 2.5s or 1:30", text, error);
        }
        *seconds = parsed;
        return true;
    };
}

}  // namespace

OptionHandler Time(double* seconds) {
    return TimeAbove(seconds, false);
}

OptionHandler Duration(double* seconds) {
    return TimeAbove(seconds, true);
}

OptionRow HdrWhiteOption(double* nits) {
    return {"--hdr-white", nullptr, "NITS",
            "the luminance of SDR white in HDR (PQ, HLG) inputs, in cd/m2\n"
            "(80-1000, default 203, the common grading level)",
            [nits](const std::string& option, const std::string& text, std::string* error) {
                long long value = 0;
                // The range is checked on a whole number, which is widened to double only once
                // accepted; a refusal leaves the default in *nits.
                if (!ReadCount(option, text, kMinHdrWhite, kMaxHdrWhite, "a whole number", &value,
                               error)) {
                    return false;
                }
                *nits = static_cast<double>(value);
                return true;
            }};
}

OptionHandler Rate(double* fps) {
    return [fps](const std::string& option, const std::string& text, std::string* error) {
        if (ParseFps(text, fps)) return true;
        // The limit is cast to a whole number because to_string would print a double with six
        // decimals.
        return Refuse(option,
                      "a number or a ratio such as 30000/1001 above 0 and up to " +
                          std::to_string(static_cast<long long>(kMaxFps)),
                      text, error);
    };
}

OptionHandler Size(uint32_t* width, uint32_t* height) {
    return [=](const std::string& option, const std::string& text, std::string* error) {
        if (ParseSize(text, width, height)) return true;
        return Refuse(option, "WxH with each side from 1 to " + std::to_string(kMaxSide), text,
                      error);
    };
}

OptionHandler OutputName(std::string* name) {
    return [name](const std::string& option, const std::string& text, std::string* error) {
        if (!text.empty()) {
            *name = text;
            return true;
        }
        *error = option + " needs a name, not \"\"";
        return false;
    };
}

std::string ChoiceText(const std::vector<const char*>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "or", the others with commas: three names give "a, b or c",
        // two give "a or b", and a single one stands alone.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

OptionTable::OptionTable(std::string usage, std::string intro, std::string closing)
    : usage_(std::move(usage)), intro_(std::move(intro)), closing_(std::move(closing)) {
    // A default is set here because Parse calls unknown_ without testing it, and calling an empty
    // std::function throws.
    unknown_ = [](const std::string& arg) {
        return "unknown option " + Quote(arg) + " (see --help)";
    };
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

// The whole spelling must match, and of two rows with the same name the one added first wins. The
// pointer leads into rows_, so a later Add may invalidate it.
const OptionRow* OptionTable::Find(const std::string& arg) const {
    for (const OptionRow& row : rows_) {
        if (arg == row.name || (row.alias != nullptr && arg == row.alias)) return &row;
    }
    return nullptr;
}

bool OptionTable::Parse(int argc, char** argv, std::string* error) const {
    CommandLine line(argc, argv, error);
    bool operandsOnly = false;  // after "--", as every Unix program reads it
    while (line.Next()) {
        const std::string& arg = line.Arg();
        if (!operandsOnly && arg == "--") {
            operandsOnly = true;
            continue;
        }
        // After "--" no row is looked up, so even "--size" is handled as an operand.
        const OptionRow* row = operandsOnly ? nullptr : Find(arg);
        if (row == nullptr) {
            // A lone "-" has size 1 and so counts as an operand, while "-x" is an unknown option.
            // Without an operand handler both end in the unknown message.
            const bool option = !operandsOnly && arg.size() > 1 && arg[0] == '-';
            if (option || !operand_) {
                *error = unknown_(arg);
                return false;
            }
            if (!operand_("", arg, error)) return false;
            continue;
        }
        std::string value;
        if (row->argument != nullptr) {
            if (!line.Value(&value)) return false;
        } else {
            // The answer in given is not used: the call is there to refuse a flag that was given a
            // value, and the handler gets an empty text.
            bool given = false;
            if (!line.Flag(&given)) return false;
        }
        // A row without a handler is accepted and does nothing.
        if (row->handle && !row->handle(row->name, value, error)) return false;
    }
    return true;
}

std::string OptionTable::Help() const {
    // Rows kept out of the help do not widen the column either.
    size_t width = 0;
    for (const OptionRow& row : rows_)
        if (row.help != nullptr) width = std::max(width, Shown(row).size());
    const std::string under(kIndent + width + kGap, ' ');

    std::string text = usage_ + "\n\n" + intro_ + "\nOptions:\n";
    for (const OptionRow& row : rows_) {
        if (row.help == nullptr) continue;
        const std::string shown = Shown(row);
        // With width 16, "--size WxH" takes 10 characters and gets 8 spaces, so its help starts
        // after 2 + 10 + 8 = 20 columns, the same indent as under gives the lines that follow.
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
