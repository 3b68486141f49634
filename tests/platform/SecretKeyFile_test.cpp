/*
 * Tests ReadOrMakeSecretKey in three ways. First, the first call on a path makes a key of the
 * requested length with mode 0600 even when the umask is cleared, and later calls return the same
 * bytes. Second, six forked processes released at one moment all come back with one shared key.
 * Third, an existing path that is readable by others, a symbolic link, of the wrong size, a
 * directory, or (as root) owned by another user id is refused, with a matching reason in the
 * error.
 */
#include "platform/SecretKeyFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "support/ForkedProcess.h"
#include "support/TempDirectory.h"

namespace nemvo::platform {
namespace {

using testing::TempDirectory;

TEST(SecretKeyFile, MadeOnceForTheAccountAloneAndReadAfterwards) {
  TempDirectory dir;
  const std::string path = dir.PathOf("key");
  std::string error;
  const mode_t old = umask(0);
  // The umask is cleared so that the 0600 checked below must come from the function itself and not
  // from the mask.
  const std::optional<std::string> made = ReadOrMakeSecretKey(path, 32, error);
  umask(old);
  ASSERT_TRUE(made) << error;
  EXPECT_EQ(made->size(), 32u);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadOrMakeSecretKey(path, 32, error), made);
  // Another file, another key.
  EXPECT_NE(ReadOrMakeSecretKey(dir.PathOf("other"), 32, error), made);
  // Nothing left behind of the making.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(SecretKeyFile, ProcessesMakingItAtOnceShareOneKey) {
  TempDirectory dir;
  const std::string path = dir.PathOf("key");
  const std::string go = dir.PathOf("go");
  std::vector<std::string> outputs;
  std::vector<std::unique_ptr<testing::TForkedProcess>> makers;
  for (int i = 0; i < 6; ++i) {
    const std::string out = dir.PathOf("out" + std::to_string(i));
    outputs.push_back(out);
    // Each child signals ready, then polls every 100 microseconds until the go file exists, so all
    // six race to make the key at nearly the same moment. out is captured by value because it is a
    // per-iteration local.
    makers.push_back(std::make_unique<testing::TForkedProcess>([&path, &go, out](const auto& ready) {
      ready();
      while (access(go.c_str(), F_OK) != 0) usleep(100);
      std::string error;
      const auto key = ReadOrMakeSecretKey(path, 32, error);
      // A failure writes its message instead of a key, which adds a second distinct entry to the
      // set and fails the count check below.
      std::ofstream(out) << (key ? *key : "failed: " + error);
    }));
  }
  // Creating the go file releases every waiting child at once.
  std::ofstream(go) << "";
  for (auto& maker : makers) EXPECT_EQ(maker->Wait(), 0);
  std::set<std::string> keys;
  for (const std::string& out : outputs) {
    std::ifstream in(out);
    // The set collapses identical contents, so a single entry means all six processes returned the
    // same 32 bytes.
    keys.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.begin()->size(), 32u) << *keys.begin();
}

TEST(SecretKeyFile, AKeyOthersMayKnowIsRefused) {
  TempDirectory dir;
  struct Row {
    const char* name;
    void (*make)(const std::string& path, const std::string& directory);
    const char* reason;
  };
  const Row rows[] = {
      {"readable by others",
       [](const std::string& p, const std::string&) {
         std::ofstream(p) << std::string(32, 'k');
         // chmod runs after writing because the mode ofstream creates with depends on the umask.
         chmod(p.c_str(), 0644);
       },
       "may be read by other accounts"},
      {"a link", [](const std::string& p, const std::string& d) { std::filesystem::create_symlink(d + "/elsewhere", p); },
       "is a symbolic link"},
      {"of another size",
       [](const std::string& p, const std::string&) {
         std::ofstream(p) << "short";
         chmod(p.c_str(), 0600);
       },
       "is not a key of 32 bytes"},
      {"a directory", [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       "is not a plain file"},
  };
  for (const Row& row : rows) {
    const std::string path = dir.PathOf(row.name);
    row.make(path, dir.Path().string());
    std::string error;
    EXPECT_FALSE(ReadOrMakeSecretKey(path, 32, error)) << row.name;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
  // Only root can hand a file to another user id, so elsewhere this case is skipped without
  // notice.
  if (geteuid() == 0) {
    const std::string path = dir.PathOf("another account's");
    std::ofstream(path) << std::string(32, 'k');
    chmod(path.c_str(), 0600);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(ReadOrMakeSecretKey(path, 32, error));
    EXPECT_NE(error.find("belongs to user id 65534"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace nemvo::platform
