// Who may use the trace channel, and what another account can do to the
// programs through it: objects that another account made first and holds a
// lease on, objects more open than configured, a group of readers, tracing
// switched off, and a bus error sent at a FastCGI worker. Every program
// answers and ends within the bound whatever the objects' owner does.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>

#include "db/IBErrors.h"
#include "db/trace/TraceTesting.h"
#include "main/FastCGIPool.h"

namespace nemvo::testing {
namespace {

using Ready = TForkedProcess::Ready;

// On the old code each leased object held an open for the lease-break time
// (45 s): a run cut off here fails the case instead of waiting minutes.
constexpr auto kLeaseCutOff = std::chrono::milliseconds(10000);

// A group that exists on every Debian system and that nobody is no member
// of; a reader is made a member for its own run only (setpriv --groups).
constexpr const char* kGroup = "staff";

// The channel's six objects made by the calling account (nobody), each with
// a read lease that ignores the kernel's requests to break it.
void LeaseEveryObject(const std::string& name, const Ready& ready) {
  signal(SIGIO, SIG_IGN);
  const auto names = TTraceChannel::ObjectNames(name);
  std::vector<int> leased;
  for (const std::string* object : {&names.memory, &names.mutex, &names.writeEvent, &names.writeFinishedEvent,
                                    &names.readEvent, &names.readFinishedEvent}) {
    const std::string path = "/" + *object;
    const off_t size = object == &names.memory ? off_t(TTraceChannel::MemorySize) : off_t(TTraceChannel::ControlSize);
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, size) != 0) _exit(4);
    close(fd);
    fd = shm_open(path.c_str(), O_RDONLY, 0);  // a read lease needs no writer, itself included
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) _exit(5);
    leased.push_back(fd);
  }
  ready();
  for (;;) pause();
}

// setpriv's arguments that run `command` as `account` (with the group
// nogroup), with `group` as a supplementary group or none.
std::vector<std::string> AsAccount(const std::string& account, const std::string& group,
                                   std::vector<std::string> command) {
  std::vector<std::string> args = {"--reuid=" + account, "--regid=nogroup"};
  args.push_back(group.empty() ? "--clear-groups" : "--groups=" + group);
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TraceAccessTest : public TraceTest {
 protected:
  // The test's channel gone from /dev/shm, so that whoever comes next makes it.
  void RemoveChannel() {
    fChannel.reset();
    platform::RemoveSharedChannel(TTraceChannel::ObjectNames(fName));
  }
  bool AnyObjectLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
      if (entry.path().filename().string().starts_with(fName + ".")) return true;
    return false;
  }
  // Answered as ever, within the bound, with the login line and, when
  // `report` is not empty, one line (the program's only one about the
  // channel) that holds it.
  void ExpectAnsweredAndReported(const TimedRun& timed, const std::string& report) {
    EXPECT_FALSE(timed.run.timedOut);
    EXPECT_EQ(timed.run.exitCode, 0);
    EXPECT_EQ(timed.run.out, Failed(kShownMessage));
    EXPECT_LT(timed.elapsed, kExitBound);
    EXPECT_EQ(Count(timed.run.err, AttachErrorLine()), 1u) << timed.run.err;
    if (report.empty()) {
      EXPECT_EQ(timed.run.err, AttachErrorLine());
    } else {
      EXPECT_EQ(Count(timed.run.err, "\n"), 2u) << timed.run.err;
      EXPECT_EQ(Count(timed.run.err, "nemvoweb: " + report), 1u) << timed.run.err;
    }
  }
};

TEST_F(TraceAccessTest, ObjectsLeasedByAnotherAccountHoldNoProgramUp) {
  RemoveChannel();
  TForkedProcess owner([&](const Ready& ready) { LeaseEveryObject(fName, ready); }, TForkedProcess::AsNobody);
  ASSERT_TRUE(owner.IsReady());
  const std::string report = "the trace channel " + fName + " is held by another process (a lease on /dev/shm/" + fName;

  // The CGI program, each run afresh.
  for (int i = 0; i < 2; ++i) ExpectAnsweredAndReported(ErroringRequest(kAttachMessages, kLeaseCutOff), report);

  // A FastCGI worker: answers every request within the bound, and says it
  // once in the pool's log.
  {
    FastCGIPool pool(NEMVO_WEB_PROGRAM, {.workers = 1, .env = ErroringEnvironment()});
    const std::string body = "u=nemvo&p=secret";
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      CGIRun run = RunFastCGI(pool, Request("POST", "/main", body), body, {.timeout = kLeaseCutOff});
      EXPECT_LT(Clock::now() - start, kExitBound);
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.out, Failed(kShownMessage));
    }
    std::chrono::milliseconds took{};
    EXPECT_EQ(pool.Stop(kLeaseCutOff, &took), 0);
    EXPECT_LT(took, kExitBound);
    EXPECT_EQ(Count(pool.Log(), report), 1u) << pool.Log();
  }

  // The reader's repair by hand: refused at once, and told why.
  const auto start = Clock::now();
  TChildProcess reset(NEMVO_TRACE_TOOL, {"--channel", fName, "--reset"});
  reset.Finish();
  EXPECT_LT(Clock::now() - start, kExitBound);
  EXPECT_EQ(reset.Result().exitCode, 1);
  EXPECT_EQ(Count(reset.Result().err, "nemvo-trace: " + report), 1u) << reset.Result().err;

  // Once the owner is gone (its leases with it), and the objects too, the
  // channel works again.
  owner.Kill();
  platform::RemoveSharedChannel(TTraceChannel::ObjectNames(fName));
  fChannel = TTraceChannel::Open(fName);
  auto reader = StartReader();
  ReaderReceivesAndEnds(*reader, "after the leases");
}

TEST_F(TraceAccessTest, GroupMembersReadOthersAreRefusedClearly) {
  ProgramConfig::WriteSection("DBSuporte=127.0.0.1:/nonexistent/nemvo-trace.fdb\nSQLTraceGroup=" + std::string(kGroup) +
                              "\n");
  RemoveChannel();
  // A member (the account daemon, made one for its run) comes first: it
  // makes the objects for the group, as the configuration file (readable
  // here) says.
  TChildProcess member("/usr/bin/setpriv", AsAccount("daemon", kGroup, {NEMVO_TRACE_TOOL, "--channel", fName}));
  const std::string readerSlots = "/dev/shm/" + TTraceChannel::ObjectNames(fName).readFinishedEvent;
  const auto deadline = Clock::now() + 10s;
  while (access(readerSlots.c_str(), F_OK) != 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  fChannel = TTraceChannel::Open(fName, {true, kGroup});
  while (fChannel->LiveReaderCount() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fChannel->LiveReaderCount(), 1);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/" + TTraceChannel::ObjectNames(fName).memory).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_uid, 1u);  // daemon's
  EXPECT_EQ(st.st_gid, getgrnam(kGroup)->gr_gid);

  // Somebody who is no member is told what to ask for, at once; the program
  // answers as ever, whoever reads.
  const std::string refusal = "nemvo-trace: no access to the trace channel " + fName + " (objects of group " + kGroup +
                              ", mode 0660): ask to be added to that group\n";
  for (const std::string& group : {std::string(), std::string("nogroup")}) {
    SCOPED_TRACE(group.empty() ? "no group" : group);
    const auto start = Clock::now();
    TChildProcess stranger("/usr/bin/setpriv", AsAccount("nobody", group, {NEMVO_TRACE_TOOL, "--channel", fName}));
    stranger.Finish();
    EXPECT_LT(Clock::now() - start, kExitBound);
    EXPECT_EQ(stranger.Result().exitCode, 1);
    EXPECT_EQ(stranger.Result().err, refusal);
    EXPECT_EQ(stranger.Output(), "");
  }
  ExpectAnsweredAndReported(ErroringRequest(), "");
  ReaderReceivesAndEnds(member, "for the group");
}

// The reader's options written either way; the group it is told makes the
// objects the group's.
TEST_F(TraceAccessTest, ReaderTakesOptionsWithTheirValueAttachedOrAfter) {
  const std::vector<std::vector<std::string>> forms = {{"--group=" + std::string(kGroup), "--channel=" + fName},
                                                       {"--group", kGroup, "--channel", fName}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form[0]);
    RemoveChannel();
    std::vector<std::string> args = form;
    args.push_back("--reset");
    TChildProcess reset(NEMVO_TRACE_TOOL, args);
    reset.Finish();
    EXPECT_EQ(reset.Result().exitCode, 0) << reset.Result().err;
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + TTraceChannel::ObjectNames(fName).memory).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, getgrnam(kGroup)->gr_gid);
  }
  TChildProcess version(NEMVO_TRACE_TOOL, {"--version"});
  version.Finish();
  EXPECT_EQ(version.Result().exitCode, 0);
  EXPECT_TRUE(version.Output().starts_with("nemvo-trace ")) << version.Output();
}

TEST_F(TraceAccessTest, ObjectsMoreOpenThanConfiguredAreNotUsed) {
  // Left open to every account (by an earlier configuration, or made so by
  // another account before the programs came): nobody writes there, and
  // each program says so once.
  ProgramConfig::WriteSection("DBSuporte=127.0.0.1:/nonexistent/nemvo-trace.fdb\nSQLTraceGroup=" + std::string(kGroup) +
                              "\n");
  // A reader told to use objects open to all registers on them.
  auto reader = std::make_unique<TChildProcess>(NEMVO_TRACE_TOOL, std::vector<std::string>{"--channel", fName, "--group", ""});
  const auto deadline = Clock::now() + 10s;
  while (fChannel->LiveReaderCount() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(fChannel->LiveReaderCount(), 1);
  const std::string report = "the trace channel " + fName + " is not used: /dev/shm/" + fName +
                             ".SharedMem4_1: owner root, group root, mode 0666, where group " + kGroup +
                             ", mode 0660 is configured";
  for (int i = 0; i < 2; ++i) ExpectAnsweredAndReported(ErroringRequest(), report);
  EXPECT_FALSE(reader->WaitForOutput("No such file", 1s)) << reader->Output();
  reader->Signal(SIGINT);
  reader->Finish();
}

TEST_F(TraceAccessTest, TracingSwitchedOffMakesNoObject) {
  ProgramConfig::WriteSection("DBSuporte=127.0.0.1:/nonexistent/nemvo-trace.fdb\nSQLTrace=0\n");
  RemoveChannel();
  for (int i = 0; i < 2; ++i) ExpectAnsweredAndReported(ErroringRequest(), "");
  EXPECT_FALSE(AnyObjectLeft());
}

TEST_F(TraceAccessTest, WorkerLivesThroughASentBusErrorAndAShortenedObject) {
  // A bus error sent with kill carries no fault: the guard against objects
  // shortened under the worker stays in place, and the next one is lost to
  // it, not fatal.
  FastCGIPool pool(NEMVO_WEB_PROGRAM, {.workers = 1, .env = ErroringEnvironment()});
  ASSERT_EQ(pool.StartedWorkers().size(), 1u);
  const pid_t worker = pool.StartedWorkers()[0];
  auto reader = StartReader();
  const std::string body = "u=nemvo&p=secret";
  auto request = [&] {
    const auto start = Clock::now();
    CGIRun run = RunFastCGI(pool, Request("POST", "/main", body), body);
    EXPECT_LT(Clock::now() - start, kExitBound);
    EXPECT_EQ(run.out, Failed(kShownMessage));
  };
  request();
  ASSERT_TRUE(reader->WaitForOutput("No such file or directory\n", 10s)) << reader->Output();
  ASSERT_EQ(kill(worker, SIGBUS), 0);
  const int fd = shm_open(("/" + TTraceChannel::ObjectNames(fName).memory).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  for (int i = 0; i < 3; ++i) request();
  EXPECT_EQ(kill(worker, 0), 0) << "the worker died";
  EXPECT_EQ(pool.StartedWorkers().size(), 1u) << pool.Log();
  EXPECT_EQ(pool.Log().find("exited"), std::string::npos) << pool.Log();
  reader->Signal(SIGINT);
  reader->Finish();
}

}  // namespace
}  // namespace nemvo::testing
