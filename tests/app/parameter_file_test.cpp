#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/parameter_file.h"

namespace fs = std::filesystem;

namespace {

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
    EXPECT_EQ(assignments,
              (std::vector<std::string>{"Speed=0.25", "Show Seal=on", "Alert Text=A=B"}));
    // Written through a temporary: nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ParameterFile, NamesTheFileInEachFailure) {
    const std::string missing = (dir_ / "missing.json").string();
    const std::string broken = (dir_ / "broken.json").string();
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
    EXPECT_FALSE(ebs::WriteParameterFile((dir_ / "no" / "such.json").string(), {}, {}, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_NE(error.find("such.json"), std::string::npos) << error;
}

}  // namespace
