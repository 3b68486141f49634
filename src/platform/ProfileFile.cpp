#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/AsciiText.h"
#include "platform/CaseFolding.h"

namespace nemvo::platform {

namespace {

std::string_view Trim(std::string_view s) { return platform::Trim(s, kLineBlanks); }

// The whole file, or false when it cannot be read. Only regular files are
// read: a FIFO or a device named by mistake must not block or run forever.
bool ReadWholeFile(const std::string& fileName, std::string& contents) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    contents.clear();
    contents.reserve(size_t(st.st_size));
    char chunk[8192];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        contents.append(chunk, size_t(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

std::string Cut(std::string_view value, size_t bufferSize) {
  size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
  return std::string(value.substr(0, limit));
}

// Calls `entry(key, value, lineNumber)` for each name=value line of the first
// section named `wantedSection` (trimmed), in file order, until it returns
// false; returns whether that section was found.
template <class Entry>
bool WalkSection(std::string_view contents, std::string_view wantedSection, Entry entry) {
  std::string_view rest(contents);
  // Files saved by some editors start with a UTF-8 byte order mark; it is not
  // part of the first line.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

  bool inSection = false, found = false;
  int lineNumber = 0;
  while (!rest.empty()) {
    ++lineNumber;
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }

    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        // The first matching section wins: a later header ends the search.
        if (inSection) break;
        inSection = AnsiSameText(Trim(line.substr(1, close - 1)), wantedSection);
        found = found || inSection;
        continue;
      }
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!entry(Trim(line.substr(0, eq)), value, lineNumber)) break;
  }
  return found;
}

}  // namespace

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& fileName, size_t bufferSize) {
  std::string contents;
  if (!ReadWholeFile(fileName, contents)) return Cut(defaultValue, bufferSize);

  const std::string_view wantedKey = Trim(key);
  std::optional<std::string> result;
  WalkSection(contents, Trim(section), [&](std::string_view name, std::string_view value, int) {
    if (!AnsiSameText(name, wantedKey)) return true;
    result = Cut(value, bufferSize);
    return false;
  });
  return result ? std::move(*result) : Cut(defaultValue, bufferSize);
}

ProfileSection ReadProfileSection(std::string_view section, const std::string& fileName, size_t bufferSize) {
  ProfileSection read;
  std::string contents;
  errno = 0;
  if (!ReadWholeFile(fileName, contents)) {
    read.error = errno != 0 ? errno : EINVAL;  // not a regular file
    return read;
  }
  read.found = WalkSection(contents, Trim(section), [&](std::string_view name, std::string_view value, int line) {
    read.entries.push_back({std::string(name), Cut(value, bufferSize), line});
    return true;
  });
  return read;
}

void FlushProfileFile(const std::string&) {}

}  // namespace nemvo::platform
