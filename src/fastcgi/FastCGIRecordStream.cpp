/*
 * Buffers input in one vector, with fStart..fEnd the bytes not yet taken, and output in one string
 * that gathers records until a flush. Receive makes room for the front record and reads once
 * without waiting; Front and DropFront then hand out whole records and leave any following bytes
 * buffered. On output, AppendStream keeps the last stream record open and grows its length field
 * in place, while AppendRecord closes it. Flush sends everything within the pace, and
 * FlushAvailable sends only what the socket takes now; both leave no open record.
 */
#include "fastcgi/FastCGIRecordStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nemvo::fastcgi {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd`: true when they (or the end, or an error) came.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n > 0) return true;
    if (n == 0) return false;
    // A poll error other than an interruption reports ready, so that the caller's next read or
    // write surfaces the error.
    if (errno != EINTR) return true;  // the next read or write says what is wrong
  }
}

}  // namespace

// The stream owns its descriptor; a negative one means there is none to close.
TFastCGIRecordStream::~TFastCGIRecordStream() {
  if (fFd >= 0) close(fFd);
}

TFastCGIRecordStream::TReceived TFastCGIRecordStream::Receive(size_t* count) {
  if (count) *count = 0;
  const size_t have = fEnd - fStart;
  // Room for the record at the front once its header says how big it is.
  size_t need = kUsualInput;
  // Once the header is in, the need is the record's full size, at most 8 + 65535 + 255 = 65798
  // bytes, so the whole record fits at the front.
  if (have >= fastcgi::kHeaderSize) need = std::max(need, TFastCGIRecordHeader::Decode(fIn.data() + fStart).RecordSize());
  // A larger buffer gets the untaken bytes at its front; otherwise they are moved to the front
  // when the record would not fit after fStart or the buffer's tail is used up.
  if (fIn.size() < need) {
    std::vector<unsigned char> larger(need);
    if (have > 0) std::memcpy(larger.data(), fIn.data() + fStart, have);
    fIn.swap(larger);
    fStart = 0;
    fEnd = have;
  } else if (fStart > 0 && (fIn.size() - fStart < need || fEnd == fIn.size())) {
    std::memmove(fIn.data(), fIn.data() + fStart, have);
    fStart = 0;
    fEnd = have;
  }
  // The buffer holds at least the front record's size, so when it is full, a whole record is
  // waiting to be taken.
  if (fEnd == fIn.size()) return TReceived::Full;
  for (;;) {
    const ssize_t n = recv(fFd, fIn.data() + fEnd, fIn.size() - fEnd, 0);
    if (n > 0) {
      fEnd += size_t(n);
      if (count) *count = size_t(n);
      return TReceived::Bytes;
    }
    // The room checked above is never zero here, so a zero result can only mean that the peer has
    // closed its side.
    if (n == 0) return TReceived::Ended;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? TReceived::Nothing : TReceived::Failed;
  }
}

bool TFastCGIRecordStream::Front(TFastCGIRecordHeader& header, std::string_view& content) const {
  if (fEnd - fStart < fastcgi::kHeaderSize) return false;
  header = TFastCGIRecordHeader::Decode(fIn.data() + fStart);
  if (fEnd - fStart < header.RecordSize()) return false;
  content = std::string_view(reinterpret_cast<const char*>(fIn.data() + fStart + fastcgi::kHeaderSize),
                             header.contentLength);
  return true;
}

// Nothing happens until the front record has come whole, so a partial record is never dropped.
void TFastCGIRecordStream::DropFront() {
  TFastCGIRecordHeader header;
  std::string_view content;
  if (!Front(header, content)) return;
  fStart += header.RecordSize();
  // Resetting an empty window to zero lets the next Receive read at the front without moving any
  // bytes.
  if (fStart == fEnd) fStart = fEnd = 0;
}

void TFastCGIRecordStream::Trim() {
  // Shrunk only when nothing is buffered, since the swap discards the old buffer's contents.
  if (fStart == fEnd && fIn.size() > kUsualInput) std::vector<unsigned char>(kUsualInput).swap(fIn);
}

void TFastCGIRecordStream::DropBuffered() { fStart = fEnd = 0; }

bool TFastCGIRecordStream::WaitReadable(int timeoutMs) const { return WaitFor(fFd, POLLIN, timeoutMs); }

void TFastCGIRecordStream::AppendHeader(uint8_t type, uint16_t id, size_t length) {
  TFastCGIRecordHeader header;
  header.type = type;
  header.requestId = id;
  header.contentLength = uint16_t(length);
  unsigned char bytes[fastcgi::kHeaderSize];
  header.Encode(bytes);
  fOut.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void TFastCGIRecordStream::AppendStream(uint8_t type, uint16_t id, std::string_view content) {
  // A stream's closing empty record goes out alone, through AppendRecord, which also closes the
  // open record.
  if (content.empty()) {
    AppendRecord(type, id, content);
    return;
  }
  while (!content.empty()) {
    if (fOpenAt != kNone && fOpenType == type && fOpenId == id) {
      auto* length = reinterpret_cast<unsigned char*>(fOut.data() + fOpenAt + 4);
      // The open record's current content length is read back from its header bytes 4 and 5.
      const size_t now = size_t(length[0] << 8 | length[1]);
      // The take is the room left in the record: with 65000 bytes already there and 1000 to add,
      // 535 go in and the other 465 start a new record.
      const size_t take = std::min(fastcgi::kMaxContent - now, content.size());
      if (take > 0) {
        fOut.append(content.data(), take);
        // fOut may have moved: the length is found anew.
        length = reinterpret_cast<unsigned char*>(fOut.data() + fOpenAt + 4);
        length[0] = uint8_t((now + take) >> 8);
        length[1] = uint8_t(now + take);
        content.remove_prefix(take);
        continue;
      }
    }
    // A new record takes up to 65535 bytes and stays open for the next append to the same stream.
    const size_t take = std::min(fastcgi::kMaxContent, content.size());
    fOpenAt = fOut.size();
    fOpenType = type;
    fOpenId = id;
    AppendHeader(type, id, take);
    fOut.append(content.data(), take);
    content.remove_prefix(take);
  }
}

void TFastCGIRecordStream::AppendRecord(uint8_t type, uint16_t id, std::string_view content) {
  fOpenAt = kNone;
  AppendHeader(type, id, content.size());
  fOut.append(content);
}

// Sends what it can of fOut from `sent` on, retrying interrupted calls:
// kBlocked when the socket takes no more for now, kFailed when the peer is
// gone.
TFastCGIRecordStream::TSend TFastCGIRecordStream::SendSome(size_t& sent) {
  while (true) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE signal to the
    // process.
    const ssize_t n = send(fFd, fOut.data() + sent, fOut.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      return TSend::kSent;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? TSend::kBlocked : TSend::kFailed;
  }
}

bool TFastCGIRecordStream::Flush(TFastCGITransferPace& pace) {
  size_t sent = 0;
  bool ok = true;
  while (ok && sent < fOut.size()) {
    const size_t before = sent;
    switch (SendSome(sent)) {
      case TSend::kSent:
        pace.Moved(int64_t(sent - before));
        break;
      case TSend::kBlocked:
        // A poll timeout of 0 from the pace ends the flush as failed; otherwise the time spent
        // waiting for writability is reported back to the pace.
        if (const int timeout = pace.PollTimeout(); timeout != 0) {
          const auto start = Clock::now();
          WaitFor(fFd, POLLOUT, timeout);
          pace.Waited(Clock::now() - start);
        } else {
          ok = false;
        }
        break;
      case TSend::kFailed:
        ok = false;
        break;
    }
  }
  // Cleared on failure too, so the unsent bytes are dropped, and no record stays open for
  // appending.
  fOut.clear();
  fOpenAt = kNone;
  return ok;
}

bool TFastCGIRecordStream::FlushAvailable(size_t keepAtMost) {
  size_t sent = 0;
  TSend result = TSend::kSent;
  // Sends until everything is gone, the socket blocks, or it fails.
  while (sent < fOut.size() && (result = SendSome(sent)) == TSend::kSent) {
  }
  // Only the bytes sent are removed; the rest stays pending for the next call.
  fOut.erase(0, sent);
  // A record appended to later would be one already partly sent.
  fOpenAt = kNone;
  return result != TSend::kFailed && fOut.size() <= keepAtMost;
}

void TFastCGIRecordStream::ShutdownOutput() { shutdown(fFd, SHUT_WR); }

void TFastCGIRecordStream::Shutdown() {
  // The peer sees the end now and both buffers are freed, but the descriptor is closed only by the
  // destructor.
  shutdown(fFd, SHUT_RDWR);
  fIn.clear();
  fIn.shrink_to_fit();
  fStart = fEnd = 0;
  fOut.clear();
}

}  // namespace nemvo::fastcgi
