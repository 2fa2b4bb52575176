/*
 * Checks the round trip between a plug-in's parameters and a JSON object: a table and its values
 * go out as text, and that text comes back as "Name=value" strings in the order of its keys. The
 * table and the values are paired by index, so each test sizes both vectors alike. Tests on the
 * ParameterFile fixture go through real files and look at paths, links, modes and leftovers, while
 * the ParamsFile ones call the text functions directly. Failures are reported as a false result
 * plus a message, and the tests compare the message's wording.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/parameter_file.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own. The process id in the name keeps test processes
// running side by side apart, and TearDown removes the directory before the next test in the same
// process makes it again. The tests that count directory entries rely on that.
class ParameterFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("app_tests_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(ParameterFile, WrittenValuesReadBackAsAssignments) {
    std::vector<ebs::ParameterInfo> table(3);
    table[0].name = "Speed";
    table[0].type = ffgl::kTypeStandard;
    table[1].name = "Show Seal";
    table[1].type = ffgl::kTypeBoolean;
    table[2].name = "Alert Text";
    table[2].type = ffgl::kTypeText;
    std::vector<ebs::ParameterSetting> values(3);
    values[0].value = 0.25f;
    values[1].value = 1.0f;
    values[2].isText = true;
    values[2].text = "A=B";
    const std::string path = (dir_ / "look.json").string();
    std::string error;
    ASSERT_TRUE(ebs::WriteParameterFile(path, table, values, &error)) << error;

    std::vector<std::string> assignments;
    ASSERT_TRUE(ebs::ReadParameterFile(path, &assignments, &error)) << error;
    // The text "A=B" goes into its assignment unescaped, so in "Alert Text=A=B" the first equals
    // sign ends the name and the second belongs to the value.
    EXPECT_EQ(assignments,
              (std::vector<std::string>{"Speed=0.25", "Show Seal=true", "Alert Text=A=B"}));
    // Written through a temporary: nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ParameterFile, NamesTheFileInEachFailure) {
    const std::string missing = (dir_ / "missing.json").string();
    const std::string broken = (dir_ / "broken.json").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(broken) << "{\"Speed\": ";
    const std::string notObject = (dir_ / "list.json").string();
    std::ofstream(notObject) << "[1, 2]";
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {missing, "cannot read the parameter file"},
        {broken, "is not valid JSON"},
        {notObject, "is not a JSON object"},
        {dir_.string(), "the parameter file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> assignments;
        std::string error;
        EXPECT_FALSE(ebs::ReadParameterFile(c.path, &assignments, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }

    std::string error;
    // The directory "no" doesn't exist and the writer has to fail rather than create it. The table
    // and values are empty, so no parameter can be the cause of the failure.
    EXPECT_FALSE(ebs::WriteParameterFile((dir_ / "no" / "such.json").string(), {}, {}, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_NE(error.find("such.json"), std::string::npos) << error;
}

// A preset as a show keeps it: behind a link into a bank of presets, with the mode the user gave
// it, and sometimes locked read-only.
TEST_F(ParameterFile, SavingWritesThroughLinksKeepsTheModeAndRefusesAReadOnlyFile) {
    std::vector<ebs::ParameterInfo> table(1);
    table[0].name = "Speed";
    table[0].type = ffgl::kTypeStandard;
    std::vector<ebs::ParameterSetting> values(1);
    values[0].value = 0.75f;
    // Built by the text function itself, so the check below asks for the file to hold exactly
    // those bytes, whatever the layout of the JSON.
    const std::string expected = ebs::ParameterFileText(table, values);

    fs::create_directories(dir_ / "bank");
    const fs::path banked = dir_ / "bank" / "show.json";
    std::ofstream(banked) << "{\"Speed\": 0.1}";
    // Group read without others' read differs from the mode new files commonly get, so a
    // replacement file that didn't take over the old mode would show up.
    fs::permissions(banked, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "current.json";
    // A relative target is resolved from the directory that holds the link, not from the working
    // directory. The write has to follow again.json to current.json and then to bank/show.json.
    fs::create_symlink(fs::path("bank") / "show.json", link);  // relative, as ln -s makes them
    const fs::path second = dir_ / "again.json";
    fs::create_symlink(link, second);  // a link to the link
    std::string error;
    ASSERT_TRUE(ebs::WriteParameterFile(second.string(), table, values, &error)) << error;
    // Renaming a finished temporary onto the path as given would turn the link into a plain file
    // and leave the banked preset with its old text. Both links must therefore still be links, and
    // the new text must be in the bank.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(second));
    std::ifstream in(banked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              expected);
    EXPECT_EQ(fs::status(banked).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(banked.string() + ".part"));

    // Read-only is refused even for root, and the file is left as it was.
    const fs::path locked = dir_ / "locked.json";
    std::ofstream(locked) << "{\"Speed\": 0.1}";
    // Set after the content is written, since an ordinary user couldn't open the file for writing
    // once the owner's write permission is gone.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(ebs::WriteParameterFile(locked.string(), table, values, &error));
    EXPECT_NE(error.find("\"" + locked.string() + "\": the file is read-only"), std::string::npos)
        << error;
    std::ifstream still(locked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(still), std::istreambuf_iterator<char>()),
              "{\"Speed\": 0.1}");
    EXPECT_EQ(fs::status(locked).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(locked.string() + ".part"));
}

// JSON holds only UTF-8: a text that is not is refused before anything is written, naming the
// parameter, and the file keeps what it held.
TEST_F(ParameterFile, ATextThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    std::vector<ebs::ParameterInfo> table(2);
    table[0].name = "Speed";
    table[0].type = ffgl::kTypeStandard;
    table[1].name = "Alert Text";
    table[1].type = ffgl::kTypeText;
    std::vector<ebs::ParameterSetting> values(2);
    values[1].isText = true;
    // The bad byte has offset 8 counted from zero; the message below counts from one and says byte
    // 9.
    values[1].text = "SHELTER \xff";
    const fs::path path = dir_ / "show.json";
    std::ofstream(path) << "{\"Speed\": 0.1}";
    std::string error;
    EXPECT_FALSE(ebs::WriteParameterFile(path.string(), table, values, &error));
    EXPECT_EQ(error, "cannot write \"" + path.string() +
                         "\": the text of \"Alert Text\" is not UTF-8 (byte 9), which a JSON file "
                         "cannot hold");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "{\"Speed\": 0.1}");
    // The one entry is show.json itself, so the refusal left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The third argument is the text the file held before. Table parameters come first with their new
// values, then the old keys the table lacks, in their old order and with values of any JSON type.
// The old "speed" is dropped because it matches "Speed" without regard to case; kept, it would
// give the same parameter twice.
TEST(ParamsFile, KeepsTheNamesThePluginDoesNotHaveAsTheyWereWritten) {
    std::vector<ebs::ParameterInfo> table(1);
    table[0].name = "Speed";
    table[0].type = ffgl::kTypeStandard;
    std::vector<ebs::ParameterSetting> values(1);
    values[0].value = 0.5f;
    // Parsed as ordered_json because the plain json type sorts its keys, which would hide the
    // order being checked.
    const nlohmann::ordered_json written = nlohmann::ordered_json::parse(ebs::ParameterFileText(
        table, values, R"({"sparkle": [1, 2], "speed": 0.1, "Old Knob": "on"})"));
    EXPECT_EQ(written.dump(), R"({"Speed":0.5,"sparkle":[1,2],"Old Knob":"on"})");
    // What cannot be read as a parameter file keeps nothing.
    EXPECT_EQ(ebs::ParameterFileText(table, values, "{\"Speed\": "),
              ebs::ParameterFileText(table, values));
}

// The text of a parameter file, read and written without a file.
TEST(ParamsFile, TurnsEachKeyIntoAnAssignmentInOrder) {
    std::vector<std::string> assignments;
    std::string error;
    ASSERT_TRUE(ebs::ParseParameterText(
        R"({"Speed": 0.5, "Show Seal": false, "Show Ticker": true, "Alert Style": "EBS Classic",
            "Alert Text": "A=B", "Hue Shift": 1})",
        &assignments, &error))
        << error;
    EXPECT_EQ(assignments, (std::vector<std::string>{"Speed=0.5", "Show Seal=false",
                                                     "Show Ticker=true", "Alert Style=EBS Classic",
                                                     "Alert Text=A=B", "Hue Shift=1"}));
}

// An assignment holds one number, boolean or text, so null, arrays and nested objects are refused
// with the key named. A top level that isn't an object is refused too, even when it is valid JSON.
TEST(ParamsFile, RefusesWhatIsNotAnObjectOfValues) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"Speed\": ", "is not valid JSON"},
        {"[1, 2]", "is not a JSON object"},
        {"\"Speed\"", "must hold one JSON object"},
        {R"({"Speed": null})", "gives \"Speed\" a null"},
        {R"({"Speed": [0.5]})", "gives \"Speed\" a array"},
        {R"({"Speed": {"value": 0.5}})", "gives \"Speed\" a object"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> assignments;
        std::string error;
        EXPECT_FALSE(ebs::ParseParameterText(c.text, &assignments, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    }
}

TEST(ParamsFile, WritesWhatItReadsBack) {
    std::vector<ebs::ParameterInfo> table(4);
    table[0].name = "Alert Style";
    table[0].type = ffgl::kTypeOption;
    // An option is stored as a number but written by the name of the element holding that number:
    // the value 1.0 below becomes "QZT Government".
    table[0].elements = {{"EBS Classic", 0.0f}, {"QZT Government", 1.0f}};
    table[1].name = "Speed";
    table[1].type = ffgl::kTypeStandard;
    table[2].name = "Show Seal";
    table[2].type = ffgl::kTypeBoolean;
    table[3].name = "Alert Text";
    table[3].type = ffgl::kTypeText;
    std::vector<ebs::ParameterSetting> values(4);
    values[0].value = 1.0f;
    values[1].value = 0.3f;
    values[2].value = 0.0f;
    // Only the text is set here, not isText: the parameter's text type is enough for it to be
    // written. The quotes are escaped in the JSON and plain again in the assignment.
    values[3].text = "say \"hi\"";
    const std::string text = ebs::ParameterFileText(table, values);
    EXPECT_EQ(text,
              "{\n  \"Alert Style\": \"QZT Government\",\n  \"Speed\": 0.3,\n"
              "  \"Show Seal\": false,\n  \"Alert Text\": \"say \\\"hi\\\"\"\n}\n");
    std::vector<std::string> assignments;
    std::string error;
    ASSERT_TRUE(ebs::ParseParameterText(text, &assignments, &error)) << error;
    EXPECT_EQ(assignments, (std::vector<std::string>{"Alert Style=QZT Government", "Speed=0.3",
                                                     "Show Seal=false", "Alert Text=say \"hi\""}));
}

// What ebs-render's --list --json hands it: a ramp held as its text; and what a plug-in may
// report that no file could name or hold.
TEST(ParamsFile, WritesHeldTextsAndLeavesOutWhatCannotBeReadBack) {
    std::vector<ebs::ParameterInfo> table(4);
    table[0].name = "Intensity";
    table[0].type = ffgl::kTypeStandard;
    table[1].type = ffgl::kTypeStandard;  // no name
    table[2].name = "Speed";
    table[2].type = ffgl::kTypeStandard;
    table[3].name = "Alert Style";
    table[3].type = ffgl::kTypeOption;
    // All three elements hold the value 1.0. The nameless one can't be written, so the first
    // element with a name is chosen.
    table[3].elements = {{"", 1.0f}, {"QZT Government", 1.0f}, {"Other", 1.0f}};
    std::vector<ebs::ParameterSetting> values(4);
    // With isText set, the text is written as a JSON string even though Intensity is a numeric
    // parameter.
    values[0].isText = true;
    values[0].text = "0@0s,1@2s";
    values[1].value = 0.5f;
    // JSON has no way to write NaN, so Speed is left out entirely rather than given a null, which
    // the reader refuses.
    values[2].value = std::nanf("");
    values[3].value = 1.0f;
    EXPECT_EQ(ebs::ParameterFileText(table, values),
              "{\n  \"Intensity\": \"0@0s,1@2s\",\n  \"Alert Style\": \"QZT Government\"\n}\n");
}

TEST(ParamsFile, ShortestFloatReadsBackExactly) {
    // The values take in zero, a very small number and one close to the largest float. The
    // comparison is exact, because a saved value must come back as the same float.
    for (float value : {0.3f, 0.7f, 0.2f, 1.0f, 0.0f, 1e-7f, 0.123456789f, 3.4e38f}) {
        const std::string text = ebs::ShortestFloat(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
    // Reading back exactly isn't enough: nine digits would give 0.300000012, which also returns
    // the same float but isn't the shortest text that does.
    EXPECT_EQ(ebs::ShortestFloat(0.3f), "0.3");
}

}  // namespace
