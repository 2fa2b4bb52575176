/*
 * Runs command lines through option tables built in the tests and checks the help text, the
 * variables the rows write to, and the wording of refusals. Rows are added first, then any handler
 * for operands or unknown words, and then Parse hands the words to the rows' handlers. A handler
 * stores its value through a pointer to the test's variable, or refuses it with a message.
 */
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

    // The rows keep pointers to this object's members, so a Program must stay where it was built:
    // a copy's table would write into the original.
    Program() {
        table.Add(
            {"--out", nullptr, "PATH", "where it goes,\nover two lines", ebs::KeepValue(&out)});
        table.Add({"--size", nullptr, "WxH", "the size",
                   [this](const std::string&, const std::string& text, std::string* error) {
                       // A handler that returns false makes Parse fail with the message it wrote.
                       if (text == "bad") {
                           *error = "--size takes WxH, not \"bad\"";
                           return false;
                       }
                       size = text;
                       return true;
                   }});
        // The null help text keeps this row out of Help. It writes to the same `out` as --out,
        // whose name is a prefix of its own, so names have to match whole.
        table.Add({"--output", nullptr, "PATH", nullptr, ebs::KeepValue(&out)});
        // A null value name makes this a flag: it takes no following word, and "--log=yes" is
        // refused.
        table.Add({"--log", "-l", nullptr, "print the log", ebs::SetFlag(&log)});
    }

    // `args` is a copy because argv needs writable characters. The program name goes in before the
    // pointers are taken, since inserting moves the strings. No null pointer closes argv, so Parse
    // must go by the count.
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
    // The help column starts after 2 spaces, the widest shown option (10 characters, as in "--out
    // PATH") and 2 more, so a continuation line is indented by 14. The hidden "--output PATH"
    // would take 13 and must not widen it.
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
    // Operands may stand between options, and "x=y" reaches the operand handler whole because it
    // does not start with a dash.
    ASSERT_TRUE(program.Parse({"--out", "a.png", "in.png", "--size=64x32", "-l", "x=y"}, &error))
        << error;
    EXPECT_EQ(program.out, "a.png");
    EXPECT_EQ(program.size, "64x32");
    EXPECT_TRUE(program.log);
    EXPECT_EQ(program.inputs, (std::vector<std::string>{"in.png", "x=y"}));

    Program older;
    // --size takes the next word whatever it looks like, so "--log" is used up as its value and
    // the flag stays off.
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
        // A new Program for each row, without an operand handler, which is why "in.png" counts as
        // unknown.
        Program program;
        std::string error;
        EXPECT_FALSE(program.Parse(c.args, &error)) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": " << error;
    }
}

// Each kind of value reads what it takes and words a refusal the same way for every option.
TEST(OptionTable, TypedValuesReadTheirKindAndWordARefusalOnce) {
    enum class Fit { kFit, kFill };
    int frames = 0;
    int port = 0;
    size_t bytes = 0;
    // Starting below 0 lets the check tell a --start of 0 that was read from one that was not.
    double start = -1.0;
    double duration = -1.0;
    double fps = 0.0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string out;
    Fit fit = Fit::kFit;
    ebs::OptionTable table{"Usage: prog", "", ""};
    table.Add({"--frames", nullptr, "N", "", ebs::Count(&frames, 1, 120)});
    // The last argument replaces "a whole number" in the refusal: "--port takes a UDP port from 1
    // to 65535".
    table.Add({"--port", nullptr, "N", "", ebs::Count(&port, 1, 65535, "a UDP port")});
    // The upper bound is accepted: 1 << 40 is 1099511627776, the value given below, which 32 bits
    // could not hold.
    table.Add({"--bytes", nullptr, "N", "", ebs::Count(&bytes, 0, 1ll << 40)});
    table.Add({"--start", nullptr, "T", "", ebs::Time(&start)});
    // Reads the same forms as Time, so 1:30 gives 90 seconds, but refuses 0, which --start
    // accepts.
    table.Add({"--duration", nullptr, "T", "", ebs::Duration(&duration)});
    table.Add({"--fps", nullptr, "N", "", ebs::Rate(&fps)});
    table.Add({"--size", nullptr, "WxH", "", ebs::Size(&width, &height)});
    double white = 0.0;
    // This helper supplies the whole row, its name and its range of 80 to 1000 included.
    table.Add(ebs::HdrWhiteOption(&white));
    table.Add({"--out", nullptr, "PATH", "", ebs::OutputName(&out)});
    table.Add({"--fit", nullptr, "MODE", "",
               ebs::Choice(&fit, {{"fit", Fit::kFit}, {"fill", Fit::kFill}})});
    const auto parse = [&table](std::vector<std::string> args, std::string* error) {
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return table.Parse(static_cast<int>(argv.size()), argv.data(), error);
    };

    std::string error;
    ASSERT_TRUE(parse({"--frames",      "120",        "--port", "9000",        "--bytes",
                       "1099511627776", "--start",    "0",      "--duration",  "1:30",
                       "--fps",         "30000/1001", "--size", "64x32",       "--out",
                       "a.mp4",         "--fit",      "fill",   "--hdr-white", "100"},
                      &error))
        << error;
    EXPECT_EQ(frames, 120);
    EXPECT_EQ(port, 9000);
    EXPECT_EQ(bytes, size_t{1} << 40);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(duration, 90.0);
    // 30000/1001, about 29.97, has no exact double, so this comparison allows a few units of
    // rounding where the others are exact.
    EXPECT_DOUBLE_EQ(fps, 30000.0 / 1001.0);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    EXPECT_EQ(out, "a.mp4");
    EXPECT_EQ(fit, Fit::kFill);
    EXPECT_EQ(white, 100.0);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--frames", "121"}, "--frames takes a whole number from 1 to 120, not \"121\""},
        {{"--frames", "0"}, "--frames takes a whole number from 1 to 120, not \"0\""},
        {{"--frames", "-3"}, "--frames takes a whole number from 1 to 120, not \"-3\""},
        {{"--port", "65536"}, "--port takes a UDP port from 1 to 65535, not \"65536\""},
        {{"--start", "soon"}, "--start takes a time such as 2.5, 2.5s or 1:30, not \"soon\""},
        {{"--duration", "0"}, "--duration takes a time such as 2.5, 2.5s or 1:30, not \"0\""},
        {{"--fps", "0"},
         "--fps takes a number or a ratio such as 30000/1001 above 0 and up to 1000, not \"0\""},
        {{"--size", "64"}, "--size takes WxH with each side from 1 to 8192, not \"64\""},
        {{"--out", ""}, "--out needs a name, not \"\""},
        {{"--fit", "crop"}, "--fit takes fit or fill, not \"crop\""},
        {{"--hdr-white", "79"}, "--hdr-white takes a whole number from 80 to 1000, not \"79\""},
        {{"--hdr-white", "1001"}, "--hdr-white takes a whole number from 80 to 1000, not \"1001\""},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parse(c.args, &error)) << c.args[0];
        // `error` carries over from the row before, so an exact match also shows that a refusal
        // replaces the old message and does not add to it.
        EXPECT_EQ(error, c.message);
    }
}

TEST(OptionTable, SaysUnknownOptionsItsOwnWayWhenTold) {
    Program program;
    // The returned text becomes the whole message, without the usual "(see --help)".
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
    // The second operand ends the parse: the first input is kept, and the --log after it is not
    // reached.
    EXPECT_FALSE(program.Parse({"a.png", "b.png", "--log"}, &error));
    EXPECT_EQ(error, "more than one input: \"a.png\" and \"b.png\"");
    EXPECT_EQ(input, "a.png");
    EXPECT_FALSE(program.log);
}

}  // namespace
