// The example configuration the package ships names every key the program
// reads, each with a value the program takes as written.
#include "admin/ConfigurationCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDirectory.h"

namespace nemvo {
namespace {

TEST(ConfigurationCheck, TheExampleNamesEveryKeyWithAUsableDefault) {
  std::ifstream in(NEMVO_EXAMPLE_CONFIG);
  ASSERT_TRUE(in) << NEMVO_EXAMPLE_CONFIG;
  std::stringstream text;
  text << in.rdbuf();
  // Every key set, the commented ones too.
  std::string all;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    const bool commentedKey = line.starts_with(";") && line.find('=') != std::string::npos &&
                              line.find(' ') > line.find('=');
    all += (commentedKey ? line.substr(1) : line) + "\n";
  }
  for (const std::string& key : ConfigurationKeyNames())
    EXPECT_NE(all.find("\n" + key + "="), std::string::npos) << key << " is not in the example";
  testing::TempDirectory dir;
  for (const std::string& file : {text.str(), all}) {
    const std::string path = dir.Write("Nemvo.Config", file);
    for (const TConfigFinding& finding : CheckConfiguration(path, TConfigCheck::kForm)) ADD_FAILURE() << finding.text;
  }
}

}  // namespace
}  // namespace nemvo
