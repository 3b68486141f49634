// The directory an account's shared state lives in by default: what another
// account could have put in its place first.
#include "platform/PrivateDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/TempDirectory.h"

namespace nemvo::platform {
namespace {

using testing::TempDirectory;

// Uses lstat, so a symbolic link is reported as the link itself and not as its target. The mask
// keeps the permission, set-id and sticky bits. If lstat fails, the test fails and the zeroed stat
// gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateDirectory, MadeForTheAccountAloneOrRefused) {
  TempDirectory dir;
  std::string error;
  // Absent: made 0700, whatever the umask.
  const std::string fresh = dir.PathOf("fresh");
  // With the umask cleared, a directory made with looser bits would keep them, so a 0700 result
  // shows that the mode is set explicitly rather than left to the mask.
  const mode_t old = umask(0);
  EXPECT_TRUE(EnsurePrivateDirectory(fresh, error)) << error;
  umask(old);
  EXPECT_EQ(ModeOf(fresh), 0700u);
  // The account's own, made looser (systemd makes a runtime directory 0755
  // unless told): closed.
  const std::string loose = dir.PathOf("loose");
  std::filesystem::create_directory(loose);
  // chmod runs after creation because create_directory's mode is trimmed by the umask, which could
  // leave the directory less open than 0777.
  chmod(loose.c_str(), 0777);
  EXPECT_TRUE(EnsurePrivateDirectory(loose, error)) << error;
  EXPECT_EQ(ModeOf(loose), 0700u);

  struct Row {
    const char* name;
    const char* path;
    void (*make)(const std::string& path);
    const char* reason;
  };
  // Each row puts something in the way at the path, or nothing when the parent is missing, and
  // names a fragment the error message must contain.
  const Row rows[] = {
      {"a link to a directory", "link",
       [](const std::string& path) { std::filesystem::create_directory_symlink("/tmp", path); },
       "is no directory"},
      {"a file", "file", [](const std::string& path) { std::ofstream(path) << "x"; }, "is no directory"},
      {"under a missing directory", "missing/dir", [](const std::string&) {}, "No such file or directory"},
  };
  for (const Row& row : rows) {
    const std::string path = dir.PathOf(row.path);
    row.make(path);
    // Cleared so that a message left by an earlier row cannot satisfy this row's find.
    error.clear();
    EXPECT_FALSE(EnsurePrivateDirectory(path, error)) << row.name;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
}

TEST(PrivateDirectory, AnotherAccountsDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a directory as another account";
  TempDirectory dir;
  const std::string taken = dir.PathOf("taken");
  std::filesystem::create_directory(taken);
  chmod(taken.c_str(), 0700);
  // The directory is handed to a user id other than the test's, and the error must name that id
  // back.
  ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(EnsurePrivateDirectory(taken, error));
  EXPECT_NE(error.find("belongs to user id 65534"), std::string::npos) << error;
}

TEST(PrivateDirectory, TheServicesDirectoriesWhenSystemdGivesThem) {
  struct Row {
    const char* runtime;
    const char* state;
    std::string wantRuntime;
    std::string wantState;
  };
  // The expected fallback is keyed by the effective user id, so it differs from one account to
  // another.
  const std::string fallback = "/dev/shm/nemvoweb." + std::to_string(geteuid());
  // The rows show that a ':'-separated list yields its first entry, that an unset STATE_DIRECTORY
  // follows the runtime directory, and that a relative or empty value falls back to the
  // shared-memory path.
  const Row rows[] = {
      {nullptr, nullptr, fallback, fallback},
      {"/run/nemvoweb", "/var/lib/nemvoweb", "/run/nemvoweb", "/var/lib/nemvoweb"},
      {"/run/a:/run/b", nullptr, "/run/a", "/run/a"},
      {"relative", "", fallback, fallback},
  };
  for (const Row& row : rows) {
    // Overwrite is 1 so a value left by the previous row is replaced, and a null value unsets the
    // variable, as for an absent variable.
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("RUNTIME_DIRECTORY", row.runtime);
    set("STATE_DIRECTORY", row.state);
    EXPECT_EQ(PrivateRuntimeDirectory(), row.wantRuntime) << (row.runtime ? row.runtime : "(unset)");
    EXPECT_EQ(PrivateStateDirectory(), row.wantState) << (row.state ? row.state : "(unset)");
  }
  // Unset afterwards so later tests in the same process do not inherit these values.
  unsetenv("RUNTIME_DIRECTORY");
  unsetenv("STATE_DIRECTORY");
}

}  // namespace
}  // namespace nemvo::platform
