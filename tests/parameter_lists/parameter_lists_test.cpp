// Every place outside the face tests that lists the parameters, held to the expected record
// (tests/support/expected_parameters.h): the effect's layout, the README's table, the Windows
// README's table, Kdenlive's panel for the frei0r filter, the names tools/test_release.sh looks
// for in the zip, and the names the fuzz seeds are aimed at. A parameter added to the record and
// missing from one of the lists, a row whose type or default went stale, or a name that is no
// parameter fails the test of that place, named in the message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_parameters.h"
#include "plugin/parameter_layout.h"

namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream file(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A parameter's row as a table for users shows it. An empty type or default is not compared
// (a list of names alone).
struct Row {
    std::string name, type, fallback;
};

// How the tables for users name a type and a default.
std::string TypeWord(uint32_t type) {
    switch (type) {
        case expected::kTypeBoolean:
            return "switch";
        case expected::kTypeStandard:
            return "slider";
        case expected::kTypeOption:
            return "option";
        case expected::kTypeText:
            return "text";
    }
    return "type " + std::to_string(type);
}
std::string DefaultWord(const expected::Parameter& p) {
    switch (p.type) {
        case expected::kTypeBoolean:
            return p.defaultValue >= 0.5f ? "on" : "off";
        case expected::kTypeOption:
            return expected::kStyles[static_cast<int>(p.defaultValue)].name;
        case expected::kTypeText:
            return "empty";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(p.defaultValue));
    return text;
}

std::vector<Row> ExpectedRows() {
    std::vector<Row> rows;
    for (const expected::Parameter& p : expected::kParameters)
        rows.push_back({p.name, TypeWord(p.type), DefaultWord(p)});
    return rows;
}

// One failure for each row for no parameter, each stale type or default and, when the place
// lists `every` parameter, each parameter missing and each row out of the record's order; every
// one naming `where`.
void ExpectRows(const std::string& where, bool every, const std::vector<Row>& found) {
    const std::vector<Row> wanted = ExpectedRows();
    ASSERT_FALSE(found.empty()) << where << ": no parameter table found";
    const auto index = [](const std::vector<Row>& rows, const std::string& name) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return static_cast<int>(i);
        return -1;
    };
    for (const Row& w : wanted) {
        if (every && index(found, w.name) < 0)
            ADD_FAILURE() << where << ": no row for \"" << w.name << "\"";
    }
    int last = -1;
    for (const Row& f : found) {
        const int at = index(wanted, f.name);
        if (at < 0) {
            ADD_FAILURE() << where << ": a row for \"" << f.name << "\", which is no parameter";
            continue;
        }
        const Row& w = wanted[static_cast<size_t>(at)];
        if (every) {
            EXPECT_GT(at, last) << where << ": \"" << f.name << "\" out of the host's order";
            last = at;
        }
        if (!f.type.empty()) {
            EXPECT_EQ(f.type, w.type) << where << ": the type of \"" << f.name << "\"";
        }
        if (!f.fallback.empty()) {
            EXPECT_EQ(f.fallback, w.fallback) << where << ": the default of \"" << f.name << "\"";
        }
    }
}

// README.md: a Markdown table headed "| name | type | default | what it does |".
std::vector<Row> MarkdownRows(const std::string& text) {
    std::vector<Row> rows;
    bool inTable = false;
    for (const std::string& line : Lines(text)) {
        if (!inTable) {
            inTable = line.rfind("| name | type | default |", 0) == 0;
            continue;
        }
        if (line.rfind("|---", 0) == 0) continue;
        if (line.rfind("| ", 0) != 0) break;
        std::vector<std::string> cells;
        std::istringstream stream(line.substr(1));
        for (std::string cell; std::getline(stream, cell, '|');)
            cells.push_back(Trimmed(cell));
        cells.resize(3);
        rows.push_back({cells[0], cells[1], cells[2]});
    }
    return rows;
}

// The Windows README: a fixed-width table under a "Parameter  Type  Default ..." heading, its
// columns marked by a line of dashes; a row's further lines start with spaces.
std::vector<Row> FixedWidthRows(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    std::vector<Row> rows;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("Parameter ", 0) != 0 || lines[i + 1].rfind("---", 0) != 0) continue;
        std::vector<size_t> starts;  // of the columns, from the dashes
        const std::string& dashes = lines[i + 1];
        for (size_t c = 0; c < dashes.size(); ++c)
            if (dashes[c] == '-' && (c == 0 || dashes[c - 1] == ' ')) starts.push_back(c);
        if (starts.size() < 3) break;
        const auto cell = [&starts](const std::string& line, size_t column) {
            if (starts[column] >= line.size()) return std::string();
            return Trimmed(line.substr(starts[column], starts[column + 1] - starts[column]));
        };
        for (size_t r = i + 2; r < lines.size() && !Trimmed(lines[r]).empty(); ++r)
            if (lines[r][0] != ' ')
                rows.push_back({cell(lines[r], 0), cell(lines[r], 1), cell(lines[r], 2)});
        break;
    }
    return rows;
}

// The value of attribute="..." in an XML element's text; empty when it has none.
std::string Attribute(const std::string& element, const std::string& attribute) {
    const std::string start = " " + attribute + "=\"";
    const size_t at = element.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    return element.substr(from, element.find('"', from) - from);
}

// Kdenlive's effect description: a <parameter type=... name=... default=...> element each, a
// list's default its element number, a slider's scaled by its factor.
std::vector<Row> KdenliveRows(const std::string& text) {
    std::vector<Row> rows;
    for (size_t at = text.find("<parameter "); at != std::string::npos;
         at = text.find("<parameter ", at + 1)) {
        const std::string element = text.substr(at, text.find('>', at) - at);
        const std::string type = Attribute(element, "type");
        const std::string fallback = Attribute(element, "default");
        Row row{Attribute(element, "name"), "kdenlive type " + type, fallback};
        if (type == "list") {
            row.type = "option";
            const int style = std::atoi(fallback.c_str());
            row.fallback = style >= 0 && style < static_cast<int>(expected::kAlertStyleElementCount)
                               ? expected::kStyles[style].name
                               : "element " + fallback;
        } else if (type == "animated") {
            row.type = "slider";
            char scaled[32];
            std::snprintf(
                scaled, sizeof scaled, "%g",
                std::atof(fallback.c_str()) / std::atof(Attribute(element, "factor").c_str()));
            row.fallback = scaled;
        } else if (type == "bool") {
            row.type = "switch";
            row.fallback = fallback == "1" ? "on" : fallback == "0" ? "off" : fallback;
        } else if (type == "keywords") {
            row.type = "text";
            row.fallback = fallback.empty() ? "empty" : fallback;
        }
        rows.push_back(row);
    }
    return rows;
}

// tools/test_release.sh: the quoted names of its loop "for name in ...; do" after the comment
// that says every parameter has its row.
std::vector<Row> ReleaseScriptNames(const std::string& text) {
    std::vector<Row> rows;
    const size_t comment = text.find("# Every parameter the plug-in registers");
    if (comment == std::string::npos) return rows;
    const size_t loop = text.find("for name in ", comment);
    const size_t end = text.find("; do", loop);
    if (loop == std::string::npos || end == std::string::npos) return rows;
    const std::string list = text.substr(loop, end - loop);
    for (size_t open = list.find('"'); open != std::string::npos;) {
        const size_t close = list.find('"', open + 1);
        if (close == std::string::npos) break;
        rows.push_back({list.substr(open + 1, close - open - 1), "", ""});
        open = list.find('"', close + 1);
    }
    return rows;
}

// tests/fuzz/make_corpus.sh: its quoted texts that begin with a capital, which are the names of
// the parameters its seeds set and read.
std::vector<Row> SeedNames(const std::string& text) {
    std::vector<Row> rows;
    for (size_t open = text.find('"'); open != std::string::npos;) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string quoted = text.substr(open + 1, close - open - 1);
        if (!quoted.empty() && quoted[0] >= 'A' && quoted[0] <= 'Z')
            rows.push_back({quoted, "", ""});
        open = text.find('"', close + 1);
    }
    return rows;
}

struct Listing {
    const char* test;  // the test's name
    const char* file;  // under the source folder
    bool every;        // lists every parameter, in the host's order
    std::vector<Row> (*rows)(const std::string& text);
};
const Listing kListings[] = {
    {"Readme", "README.md", true, MarkdownRows},
    {"WindowsReadme", "packaging/windows/README.txt.in", true, FixedWidthRows},
    {"KdenlivePanel", "host/frei0r/kdenlive/frei0r_zanebs_alert.xml", true, KdenliveRows},
    {"ReleaseTest", "tools/test_release.sh", true, ReleaseScriptNames},
    {"FuzzSeeds", "tests/fuzz/make_corpus.sh", false, SeedNames},
};

void PrintTo(const Listing& listing, std::ostream* out) {
    *out << listing.file;
}

class ParameterList : public ::testing::TestWithParam<Listing> {};

TEST_P(ParameterList, HasEveryParameterOfTheRecordAsItIs) {
    const Listing& listing = GetParam();
    const std::string text = ReadSource(listing.file);
    ASSERT_FALSE(text.empty()) << "cannot read " << listing.file;
    ExpectRows(listing.file, listing.every, listing.rows(text));
}

INSTANTIATE_TEST_SUITE_P(Documents, ParameterList, ::testing::ValuesIn(kListings),
                         [](const ::testing::TestParamInfo<Listing>& info) {
                             return std::string(info.param.test);
                         });

// The layout the effect registers from, row for row; the face tests see the same through
// plugMain, this names the row.
TEST(ParameterLayout, HasEveryParameterOfTheRecordAsItIs) {
    ASSERT_EQ(uint32_t{kParamCount}, expected::kParameterCount);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const expected::Parameter& e = expected::kParameters[i];
        const ParamRow& row = kParams[i];
        SCOPED_TRACE("src/plugin/parameter_layout.h, row " + std::to_string(i) + " (" + e.name +
                     ")");
        EXPECT_STREQ(row.name, e.name);
        EXPECT_EQ(row.type, e.type);
        EXPECT_EQ(row.defaultValue, e.defaultValue);
        EXPECT_EQ(row.rangeMin, e.min);
        EXPECT_EQ(row.rangeMax, e.max);
    }
}

}  // namespace
