/*
 * Reads a fixed-size secret from a file, first creating it from getrandom bytes when the file does
 * not exist. Creation writes and syncs the bytes under a temporary name of this process's own,
 * then hard-links that name to the key path, so a reader finds either no file or a whole one. When
 * another process linked first, the EEXIST counts as success and both read the file that was
 * linked. Before any byte is taken, the opened file's owner, link count, mode and size are
 * checked.
 */
#include "platform/SecretKeyFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace nemvo::platform {

namespace {

// Loops until every byte is written, retrying writes cut short by a signal; a failed or
// zero-length write gives false.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Fills the whole string from getrandom with flags 0, taking partial results in pieces and
// retrying on EINTR; any other failure gives false.
bool RandomBytes(std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Makes the key under a name of this process's own and links it in: false
// with `error` set when that failed for another reason than a key already
// being there.
bool MakeKey(const std::string& path, size_t size, std::string& error) {
  std::string key(size, '\0');
  if (!RandomBytes(key)) {
    error = path + ": no randomness: " + SystemErrorText(errno);
    return false;
  }
  // The pid keeps processes that make the key at once from clashing on the temporary name.
  const std::string temporary = path + ".new." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = temporary + ": " + SystemErrorText(errno);
    return false;
  }
  const bool written = WriteAll(fd, key) && fsync(fd) == 0;
  // errno is saved before close, which could change it.
  const int writeErrno = errno;
  close(fd);
  bool ok = written;
  if (!written) error = temporary + ": " + SystemErrorText(writeErrno);
  // link never replaces an existing path: EEXIST means another process's key got there first, and
  // that counts as success because the caller then reads whichever key is linked.
  if (ok && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    error = path + ": " + SystemErrorText(errno);
    ok = false;
  }
  // The temporary name is removed in every case, so a linked key is left with one name, as the
  // st_nlink check demands.
  unlink(temporary.c_str());
  return ok;
}

}  // namespace

std::optional<std::string> ReadOrMakeSecretKey(const std::string& path, size_t size, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Only a missing file leads to making one; the second open reads the key that was linked, this
  // process's or a racing one's.
  if (fd < 0 && errno == ENOENT) {
    if (!MakeKey(path, size, error)) return std::nullopt;
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) {
    // With O_NOFOLLOW a symbolic link fails with ELOOP, which is reported in words.
    error = path + ": " + (errno == ELOOP ? std::string("is a symbolic link") : SystemErrorText(errno));
    return std::nullopt;
  }
  struct stat st{};
  std::string why;
  // The checks run on the open descriptor, so they describe the very file read; the first check
  // that fails gives the reason.
  if (fstat(fd, &st) != 0)
    why = SystemErrorText(errno);
  else if (!S_ISREG(st.st_mode))
    why = "is not a plain file";
  else if (st.st_uid != geteuid())
    why = "belongs to user id " + std::to_string(st.st_uid);
  else if (st.st_nlink != 1)
    why = "has other names (hard links)";
  else if ((st.st_mode & 0077) != 0)
    why = "may be read by other accounts (its mode must be 0600)";
  else if (st.st_size != off_t(size))
    why = "is not a key of " + std::to_string(size) + " bytes";
  std::string key(size, '\0');
  if (why.empty()) {
    size_t done = 0;
    // A short or failed read stops the loop; fewer than size bytes in the end is an error.
    while (done < size) {
      const ssize_t n = read(fd, key.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    if (done != size) why = "cannot be read whole";
  }
  close(fd);
  if (!why.empty()) {
    error = path + ": " + why;
    return std::nullopt;
  }
  return key;
}

}  // namespace nemvo::platform
