#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/option_table.h"

namespace {

// A small program: two valued options, a flag with a second spelling, a hidden older spelling
// and a positional input.
struct Program {
    std::string out;
    std::string size;
    bool log = false;
    std::vector<std::string> inputs;
    ebs::OptionTable table{"Usage: prog [options] [INPUT]", "Does one thing.\n",
                           "Closing words.\n"};

    Program() {
        table.Add(
            {"--out", nullptr, "PATH", "where it goes,\nover two lines", ebs::KeepValue(&out)});
        table.Add({"--size", nullptr, "WxH", "the size",
                   [this](const std::string& text, std::string* error) {
                       if (text == "bad") {
                           *error = "--size takes WxH, not \"bad\"";
                           return false;
                       }
                       size = text;
                       return true;
                   }});
        table.Add({"--output", nullptr, "PATH", nullptr, ebs::KeepValue(&out)});
        table.Add({"--log", "-l", nullptr, "print the log", ebs::SetFlag(&log)});
    }

    bool Parse(std::vector<std::string> args, std::string* error) {
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return table.Parse(static_cast<int>(argv.size()), argv.data(), error);
    }
};

TEST(OptionTable, PrintsTheHelpFromItsRows) {
    Program program;
    EXPECT_EQ(program.table.Help(),
              "Usage: prog [options] [INPUT]\n"
              "\n"
              "Does one thing.\n"
              "\n"
              "Options:\n"
              "  --out PATH  where it goes,\n"
              "              over two lines\n"
              "  --size WxH  the size\n"
              "  --log       print the log\n"
              "\n"
              "Closing words.\n");
}

TEST(OptionTable, HandsEachRowItsValueInEitherSpelling) {
    Program program;
    program.table.OnOperand(ebs::AppendValue(&program.inputs));
    std::string error;
    ASSERT_TRUE(program.Parse({"--out", "a.png", "in.png", "--size=64x32", "-l", "x=y"}, &error))
        << error;
    EXPECT_EQ(program.out, "a.png");
    EXPECT_EQ(program.size, "64x32");
    EXPECT_TRUE(program.log);
    EXPECT_EQ(program.inputs, (std::vector<std::string>{"in.png", "x=y"}));

    Program older;
    ASSERT_TRUE(older.Parse({"--output=b.png", "--size", "--log"}, &error)) << error;
    EXPECT_EQ(older.out, "b.png");
    EXPECT_EQ(older.size, "--log");  // a value may start with a dash
    EXPECT_FALSE(older.log);
}

TEST(OptionTable, RefusesWhatNoRowTakes) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--colour", "red"}, "unknown option \"--colour\" (see --help)"},
        {{"--colour=red"}, "unknown option \"--colour\" (see --help)"},
        {{"-x"}, "unknown option \"-x\" (see --help)"},
        {{"in.png"}, "unknown option \"in.png\" (see --help)"},  // no operand handler
        {{"--out"}, "--out needs a value"},
        {{"--log", "--out"}, "--out needs a value"},
        {{"--log=yes"}, "--log takes no value"},
        {{"-l=yes"}, "-l=yes"},  // "=" splits only "--" options: an unknown word
        {{"--size", "bad"}, "--size takes WxH, not \"bad\""},
    };
    for (const auto& c : cases) {
        Program program;
        std::string error;
        EXPECT_FALSE(program.Parse(c.args, &error)) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": " << error;
    }
}

TEST(OptionTable, SaysUnknownOptionsItsOwnWayWhenTold) {
    Program program;
    program.table.OnUnknown([](const std::string& arg) { return "no such option " + arg; });
    std::string error;
    EXPECT_FALSE(program.Parse({"--colour"}, &error));
    EXPECT_EQ(error, "no such option --colour");
}

TEST(OptionTable, StopsAtASecondInput) {
    Program program;
    std::string input;
    program.table.OnOperand(ebs::OneInput(&input));
    std::string error;
    EXPECT_FALSE(program.Parse({"a.png", "b.png", "--log"}, &error));
    EXPECT_EQ(error, "more than one input: \"a.png\" and \"b.png\"");
    EXPECT_EQ(input, "a.png");
    EXPECT_FALSE(program.log);
}

}  // namespace
