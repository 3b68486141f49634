/*
 * Writes the configuration file's form findings on standard error once for each state of the file
 * in a process. NoticeConfiguration takes the file's stat identity and compares it with the one
 * kept in a function-local static. Only when they differ does it store the new identity and run
 * the form check.
 */
#include "admin/ConfigurationNotice.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "admin/ConfigurationCheck.h"
#include "platform/StandardStreams.h"

namespace nemvo {

namespace {

struct FileIdentity {
  int error = 0;  // of stat: the file missing or out of reach
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileIdentity& other) const {
    return error == other.error && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  // A failed stat keeps only errno and leaves every other field zero, so a file that stays missing
  // compares equal and is not checked again.
  if (stat(path.c_str(), &st) != 0) return {.error = errno};
  return {.device = st.st_dev, .inode = st.st_ino, .size = st.st_size, .modified = st.st_mtim, .changed = st.st_ctim};
}

// The identity last looked at; requests run one at a time in a process.
std::optional<FileIdentity>& LastSeen() {
  static std::optional<FileIdentity> seen;
  return seen;
}

}  // namespace

void NoticeConfiguration(const std::string& path) {
  const FileIdentity identity = IdentityOf(path);
  std::optional<FileIdentity>& seen = LastSeen();
  if (seen && *seen == identity) return;
  seen = identity;
  std::string lines;
  for (const TConfigFinding& finding : CheckConfiguration(path, TConfigCheck::kForm))
    lines += "nemvoweb: " + finding.text + "\n";
  // All the lines go out in one write, and nothing is written when there are no findings.
  if (!lines.empty()) platform::WriteStandardError(lines);
}

}  // namespace nemvo
