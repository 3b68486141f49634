#include "admin/LoginThrottleTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace nemvo {
namespace {

TClientKey Client(uint8_t last, uint8_t third = 0) {
  TClientKey key{};
  key[10] = key[11] = 0xff;
  key[12] = 192;
  key[13] = 0;
  key[14] = third;
  key[15] = last;
  return key;
}

uint64_t Seed() { return 42; }

TLoginParty Unknown(const TClientKey& client) {
  TLoginParty party;
  party.client = client;
  return party;
}
// A browser with a device cookie of the identity `device`.
TLoginParty Known(const TClientKey& client, std::string_view device) {
  TLoginParty party = Unknown(client);
  party.device = device;
  return party;
}
TLoginParty InNetwork(const TClientKey& client, const TClientKey& network) {
  TLoginParty party = Unknown(client);
  party.network = network;
  return party;
}

// A block that stays, as the shared file does, between the tables that
// each process makes over it for one call.
class Block {
 public:
  explicit Block(TLoginThrottleSettings settings = {}) : fSettings(settings), fBytes(TLoginThrottleTable::kSize) {}

  TLoginThrottleTable Table(int64_t boot = 0) {
    return TLoginThrottleTable({fBytes.data(), fBytes.size()}, fSettings, &Seed, boot);
  }
  // Under the user name `user` (each test's own unless it says).
  int64_t Admit(const TClientKey& client, int64_t now, const std::string& user = "admin") {
    return Table().Admit(Unknown(client), user, now).wait;
  }
  TLoginAdmission AdmitWhy(const TClientKey& client, int64_t now, const std::string& user) {
    return Table().Admit(Unknown(client), user, now);
  }
  TLoginAdmission AdmitParty(const TLoginParty& party, int64_t now, const std::string& user = "admin") {
    return Table().Admit(party, user, now);
  }
  void Settle(const TClientKey& client, TLoginOutcome outcome, int64_t now, const std::string& user = "admin",
              int64_t admitted = -1) {
    Table().Settle(Unknown(client), user, outcome, admitted < 0 ? now : admitted, now);
  }
  void SettleParty(const TLoginParty& party, TLoginOutcome outcome, int64_t now, const std::string& user = "admin",
                   bool overBudget = false) {
    Table().Settle(party, user, outcome, now, now, overBudget);
  }
  // One whole attempt: the wait it was told, or 0 when it reached the
  // database and ended as `outcome`.
  int64_t Attempt(const TClientKey& client, int64_t now, TLoginOutcome outcome = TLoginOutcome::Refused,
                  const std::string& user = "admin") {
    return AttemptParty(Unknown(client), now, outcome, user);
  }
  int64_t AttemptParty(const TLoginParty& party, int64_t now, TLoginOutcome outcome = TLoginOutcome::Refused,
                       const std::string& user = "admin") {
    const TLoginAdmission admission = AdmitParty(party, now, user);
    if (admission.busy) return -1;
    if (admission.wait == 0) SettleParty(party, outcome, now, user);
    return admission.wait;
  }
  std::vector<std::byte>& Bytes() { return fBytes; }

 private:
  TLoginThrottleSettings fSettings;
  std::vector<std::byte> fBytes;
};

TEST(LoginThrottleTable, RefusalsPastTheLimitWaitADoublingBackoffThatEndsByItself) {
  Block block;  // 3 refusals, 10 s doubling to 600 s, forgotten after 900 s
  const TClientKey guesser = Client(1);
  int64_t t = 1000;
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  // The third refusal brought the first wait.
  EXPECT_EQ(block.Attempt(guesser, t), 10);
  EXPECT_EQ(block.Attempt(guesser, t + 9), 1);
  // Waiting out each wait lets one attempt through; each refusal doubles it.
  const int64_t waits[] = {20, 40, 80, 160, 320, 600, 600};
  t += 10;
  for (const int64_t wait : waits) {
    EXPECT_EQ(block.Attempt(guesser, t), 0) << "after a wait, at " << t;
    EXPECT_EQ(block.Admit(guesser, t), wait) << "at " << t;
    t += wait;
  }
  // Remembered for the window after the end of the last wait: one more
  // refusal brings the longest wait at once...
  t += 900;
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Admit(guesser, t), 600);
  // ...and forgotten once it is over.
  t += 600 + 901;
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Attempt(guesser, t), 0);
  EXPECT_EQ(block.Admit(guesser, t), 10);
}

TEST(LoginThrottleTable, OnlyRefusalsCount) {
  struct Row {
    const char* name;
    TLoginOutcome outcome;
    bool waitsAfterward;
  };
  const Row rows[] = {
      {"accepted logins", TLoginOutcome::Accepted, false},
      {"errors (server unreachable, template missing)", TLoginOutcome::Error, false},
      {"refusals", TLoginOutcome::Refused, true},
  };
  for (const Row& row : rows) {
    Block block;
    for (int i = 0; i < 10 && block.Admit(Client(7), 100) == 0; ++i) block.Settle(Client(7), row.outcome, 100);
    EXPECT_EQ(block.Admit(Client(7), 100) > 0, row.waitsAfterward) << row.name;
  }
}

TEST(LoginThrottleTable, AttemptsInFlightWaitForAPlaceAndAreNoRefusals) {
  // Eight right logins of one office at once: as many go as the client has
  // refusals left, the others are to ask again, told of no refusal.
  Block block;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(block.AdmitWhy(Client(1), 50, "admin").wait, 0);
  TLoginAdmission fourth = block.AdmitWhy(Client(1), 50, "admin");
  EXPECT_TRUE(fourth.busy);
  EXPECT_EQ(fourth.wait, 0);
  // One ends accepted: its place is the fourth's.
  block.Settle(Client(1), TLoginOutcome::Accepted, 50);
  EXPECT_FALSE(block.AdmitWhy(Client(1), 50, "admin").busy);
  for (int i = 0; i < 3; ++i) block.Settle(Client(1), TLoginOutcome::Accepted, 50);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block.Attempt(Client(1), 50, TLoginOutcome::Accepted), 0);
  // A guesser's four connections: three wrong passwords in flight, the
  // fourth waits for them and then for its refusals, not past the limit.
  Block guessed;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(guessed.Admit(Client(2), 10), 0);
  EXPECT_TRUE(guessed.AdmitWhy(Client(2), 10, "admin").busy);
  for (int i = 0; i < 3; ++i) guessed.Settle(Client(2), TLoginOutcome::Refused, 10);
  EXPECT_EQ(guessed.Admit(Client(2), 10), 10);
  // Once a client has refusals, it has fewer places: one at least.
  Block once;
  once.Attempt(Client(3), 0);
  once.Attempt(Client(3), 0);
  EXPECT_EQ(once.Admit(Client(3), 0), 0);
  EXPECT_TRUE(once.AdmitWhy(Client(3), 0, "admin").busy);
  // A process killed in flight gives its place back once no login could
  // still be running.
  Block killed({.failures = 1, .attemptLimit = 40});
  ASSERT_EQ(killed.Admit(Client(4), 0), 0);
  EXPECT_TRUE(killed.AdmitWhy(Client(4), 40, "admin").busy);
  EXPECT_FALSE(killed.AdmitWhy(Client(4), 41, "admin").busy);
}

TEST(LoginThrottleTable, AnAcceptedLoginGivesBackWhatItsAttemptTook) {
  // One old typo, then right logins now and then: the typo is forgotten
  // when the window after it ends, not after the last right login.
  Block block;
  ASSERT_EQ(block.Attempt(Client(1), 0), 0);
  for (int64_t t = 100; t <= 800; t += 100) ASSERT_EQ(block.Attempt(Client(1), t, TLoginOutcome::Accepted), 0);
  EXPECT_EQ(block.Attempt(Client(1), 901), 0);
  EXPECT_EQ(block.Attempt(Client(1), 901), 0);
  EXPECT_EQ(block.Admit(Client(1), 901), 0) << "the typo still counted";
  // Nor does an error or a right login leave the name's count of the
  // server's guard any later than it was.
  Block name;
  for (uint8_t c = 1; c <= 2; ++c) name.Attempt(Client(c), 0);
  name.Attempt(Client(3), 7, TLoginOutcome::Error);
  EXPECT_EQ(name.Attempt(Client(4), 8), 0);
  EXPECT_EQ(name.Attempt(Client(5), 8), 0) << "the name's count went on from the error's time";
}

TEST(LoginThrottleTable, ARefusalThatTookLongWaitsFromItsEnd) {
  // The database server's own guard may hold a refusal for seconds.
  Block block;
  block.Attempt(Client(1), 0);
  block.Attempt(Client(1), 0);
  EXPECT_EQ(block.Admit(Client(1), 0), 0);
  block.Settle(Client(1), TLoginOutcome::Refused, 8);
  EXPECT_EQ(block.Admit(Client(1), 8), 10);
}

TEST(LoginThrottleTable, ClientsAreKeptApart) {
  // (Under names of their own: three failures of one name are the server's
  // guard's business, below.)
  Block block;
  for (int i = 0; i < 3; ++i) block.Attempt(Client(1), 0, TLoginOutcome::Refused, "one");
  EXPECT_EQ(block.Admit(Client(1), 0, "two"), 10);
  EXPECT_EQ(block.Attempt(Client(2), 0, TLoginOutcome::Accepted, "two"), 0);
  EXPECT_EQ(block.Attempt(Client(1, 1), 0, TLoginOutcome::Refused, "three"), 0);
}

TEST(LoginThrottleTable, OffWhenFailuresIsZero) {
  Block block({.failures = 0});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(block.Attempt(Client(1), 0), 0);
  // No record was written: an off switch leaves the others' records alone.
  const std::vector<std::byte>& bytes = block.Bytes();
  EXPECT_TRUE(std::all_of(bytes.begin() + TLoginThrottleTable::kHeaderSize, bytes.end(),
                          [](std::byte b) { return b == std::byte{0}; }));
}

TEST(LoginThrottleTable, ManyClientsCannotGrowItAndPushOutTheForgottenFirst) {
  Block block;
  // One guesser waiting; then far more clients than the table has places,
  // each refused once, long after the guesser's refusals are forgotten.
  for (int i = 0; i < 3; ++i) block.Attempt(Client(1), 0);
  const int64_t later = 2000;
  for (int i = 0; i < 3 * int(TLoginThrottleTable::kSets * TLoginThrottleTable::kWays); ++i)
    block.Attempt(Client(uint8_t(i), uint8_t(1 + i / 256 % 200)), later);
  EXPECT_EQ(block.Bytes().size(), TLoginThrottleTable::kSize);
  // A client still waiting is pushed out last: a burst of others passing by
  // once each does not free the guesser.
  Block busy;
  for (int i = 0; i < 3; ++i) busy.Attempt(Client(1), 0);
  for (int i = 0; i < 200; ++i) busy.Attempt(Client(uint8_t(i), 7), 1);
  EXPECT_GT(busy.Admit(Client(1), 1), 0);
}

TEST(LoginThrottleTable, WhatADeadOrConfusedWriterLeftNeverLocksAnyoneOut) {
  struct Row {
    const char* name;
    void (*spoil)(std::vector<std::byte>&);
  };
  const Row rows[] = {
      {"every byte 0xff", [](std::vector<std::byte>& b) { std::fill(b.begin(), b.end(), std::byte{0xff}); }},
      {"records torn half-way",
       [](std::vector<std::byte>& b) {
         for (size_t i = TLoginThrottleTable::kHeaderSize; i < b.size(); i += TLoginThrottleTable::kRecordSize) b[i + 20] ^= std::byte{0x5a};
       }},
      {"header gone", [](std::vector<std::byte>& b) { std::memset(b.data(), 0, 8); }},
  };
  for (const Row& row : rows) {
    Block block;
    for (int i = 0; i < 3; ++i) block.Attempt(Client(1), 0);
    ASSERT_EQ(block.Admit(Client(1), 0), 10);
    row.spoil(block.Bytes());
    EXPECT_EQ(block.Admit(Client(1), 0), 0) << row.name;
    EXPECT_EQ(block.Admit(Client(2), 0), 0) << row.name;
  }
}

TEST(LoginThrottleTable, AWaitWrittenBeyondTheSettingsIsHeldToThem) {
  // A record from a run with a longer ceiling (or a wrong clock) counts for
  // no more than today's ceiling from now.
  Block lenient({.failures = 3, .backoff = 10, .backoffMax = 100000});
  int64_t t = 0;
  // A guesser that waits out every wait and is refused again, under a name
  // of each attempt's own.
  int64_t told = 0;
  for (int i = 0; i < 100 && told <= 10000; ++i) {
    told = lenient.Attempt(Client(1), t, TLoginOutcome::Refused, "n" + std::to_string(i));
    t += told;
  }
  ASSERT_GT(told, 10000);
  t -= told;
  std::vector<std::byte> bytes = lenient.Bytes();
  TLoginThrottleTable strict({bytes.data(), bytes.size()}, {.failures = 3, .backoff = 10, .backoffMax = 60}, &Seed);
  const int64_t wait = strict.Admit(Unknown(Client(1)), "admin", t).wait;
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 60);
}

TEST(LoginThrottleTable, UnknownClientsWaitWhileTheServerWouldHoldAFailureOfAName) {
  // The server holds a name's 4th failure with gaps under 8 s.
  Block block;
  for (uint8_t c = 1; c <= 3; ++c) ASSERT_EQ(block.Attempt(Client(c), 0, TLoginOutcome::Refused, "admin"), 0);
  // A client refused lately waits for the name's failures to age (letter
  // case is the server's: one name), not for its own.
  const TLoginAdmission admission = block.AdmitWhy(Client(1), 2, "Admin");
  EXPECT_EQ(admission.wait, 7);
  EXPECT_TRUE(admission.forOthers);
  // Another name is not held.
  EXPECT_EQ(block.Attempt(Client(1), 2, TLoginOutcome::Refused, "other"), 0);
  // Nine seconds after the name's last failure the server counts anew.
  EXPECT_EQ(block.Admit(Client(2), 9, "admin"), 0);
  // Fresh addresses share that budget: beyond it, one at a time goes on
  // with a short deadline (it may be the administrator on a new browser),
  // the botnet's other new addresses wait.
  Block held;
  for (uint8_t c = 1; c <= 3; ++c) held.Attempt(Client(c), 0, TLoginOutcome::Refused, "admin");
  const TLoginAdmission lane = held.AdmitWhy(Client(30), 1, "admin");
  EXPECT_EQ(lane.wait, 0);
  EXPECT_TRUE(lane.overBudget);
  EXPECT_TRUE(lane.serverHolds);
  EXPECT_EQ(held.Admit(Client(40), 1, "admin"), 8);
  held.SettleParty(Unknown(Client(30)), TLoginOutcome::Deferred, 2, "admin", true);
  EXPECT_EQ(held.Admit(Client(31), 2, "admin"), 0) << "the lane is free again";
  held.SettleParty(Unknown(Client(31)), TLoginOutcome::Accepted, 2, "admin", true);
  // A browser the site knows goes on, told the server would hold its
  // failure (a short deadline); when it logs in, the server forgets the
  // name's failures.
  held.Attempt(Client(1), 2, TLoginOutcome::Refused, "admin");
  held.Attempt(Client(2), 2, TLoginOutcome::Refused, "admin");
  held.Attempt(Client(3), 2, TLoginOutcome::Refused, "admin");
  const TLoginParty known = Known(Client(41), "device-1");
  ASSERT_TRUE(held.AdmitWhy(Client(40), 2, "admin").overBudget);
  ASSERT_EQ(held.Admit(Client(41), 2, "admin"), 9);
  const TLoginAdmission knownAdmission = held.AdmitParty(known, 2, "admin");
  EXPECT_EQ(knownAdmission.wait, 0);
  EXPECT_TRUE(knownAdmission.serverHolds);
  held.SettleParty(known, TLoginOutcome::Accepted, 2, "ADMIN");
  EXPECT_EQ(held.Admit(Client(1), 2, "admin"), 0);
}

TEST(LoginThrottleTable, AdministratorsLoggingInAtOnceAreNoAttack) {
  // Six clients without a cookie log in with one name at once: no budget
  // is spent before anything failed...
  Block block;
  for (uint8_t c = 1; c <= 6; ++c) {
    const TLoginAdmission admission = block.AdmitWhy(Client(c), 0, "admin");
    EXPECT_EQ(admission.wait, 0) << int(c);
    EXPECT_FALSE(admission.overBudget) << int(c);
  }
  for (uint8_t c = 1; c <= 6; ++c) block.Settle(Client(c), TLoginOutcome::Accepted, 0);
  // ...but once the name has failed, attempts in flight may all fail too.
  block.Attempt(Client(7), 1);
  block.Attempt(Client(8), 1);
  ASSERT_EQ(block.Admit(Client(9), 1), 0);
  EXPECT_TRUE(block.AdmitWhy(Client(10), 1, "admin").overBudget);
}

TEST(LoginThrottleTable, UnknownClientsWaitWhileTheServerWouldHoldEveryFailure) {
  // Twelve clients refused under as many names within the server's window.
  Block block;
  for (uint8_t c = 1; c <= 12; ++c)
    ASSERT_EQ(block.Attempt(Client(c), 0, TLoginOutcome::Refused, "name" + std::to_string(c)), 0);
  const TLoginAdmission admission = block.AdmitWhy(Client(1), 3, "fresh");
  EXPECT_EQ(admission.wait, 5);  // until second 0 has left the window
  EXPECT_TRUE(admission.forOthers);
  EXPECT_TRUE(block.AdmitWhy(Client(40), 3, "fresh").overBudget) << "the one at a time without refusals";
  EXPECT_EQ(block.Admit(Client(41), 3, "fresh"), 5) << "another without refusals";
  block.SettleParty(Unknown(Client(40)), TLoginOutcome::Accepted, 3, "fresh", true);
  // A browser the site knows goes on; once the server is near its hold,
  // with a short deadline.
  for (int i = 0; i < 4; ++i) {
    const std::string device = "device-" + std::to_string(i);
    const TLoginParty known = Known(Client(41), device);
    const TLoginAdmission admission = block.AdmitParty(known, 3, "fresh");
    EXPECT_EQ(admission.wait, 0);
    EXPECT_EQ(admission.serverHolds, i == 3) << i;
    block.SettleParty(known, TLoginOutcome::Refused, 3, "fresh");
  }
  EXPECT_EQ(block.Admit(Client(1), 8, "fresh"), 0);
  // Attempts that end otherwise give their count back, when they were let
  // through: with them, the window holds 12 failures again.
  Block other;
  for (uint8_t c = 1; c <= 11; ++c)
    other.Attempt(Client(c), 0, TLoginOutcome::Refused, "name" + std::to_string(c));
  for (uint8_t c = 20; c < 30; ++c) EXPECT_EQ(other.Attempt(Client(c), 0, TLoginOutcome::Accepted, "ok"), 0);
  EXPECT_EQ(other.Admit(Client(1), 1, "fresh"), 0);
  other.Settle(Client(1), TLoginOutcome::Refused, 1, "fresh");
  EXPECT_EQ(other.Admit(Client(2), 1, "fresh2"), 7);
}

TEST(LoginThrottleTable, ServerGuardSwitchedOff) {
  Block block({.serverGuard = false});
  for (uint8_t c = 1; c <= 20; ++c) ASSERT_EQ(block.Attempt(Client(c), 0, TLoginOutcome::Refused, "admin"), 0);
  EXPECT_EQ(block.Attempt(Client(1), 1, TLoginOutcome::Refused, "admin"), 0);
}


TEST(LoginThrottleTable, ARecordOfAnotherBootStartsAnew) {
  // A record kept on disk across a reboot: the boot clock starts again
  // from 0, and the old record's times would all lie ahead.
  Block block;
  const int64_t firstBoot = 1'700'000'000;
  auto admit = [&](int64_t boot, int64_t now) { return block.Table(boot).Admit(Unknown(Client(1)), "admin", now).wait; };
  auto refuse = [&](int64_t boot, int64_t now) {
    TLoginThrottleTable table = block.Table(boot);
    ASSERT_EQ(table.Admit(Unknown(Client(1)), "admin", now).wait, 0);
    table.Settle(Unknown(Client(1)), "admin", TLoginOutcome::Refused, now, now);
  };
  for (int i = 0; i < 3; ++i) refuse(firstBoot, 5000);
  ASSERT_EQ(admit(firstBoot, 5000), 10);
  // The wall clock's corrections move the identity a little: same boot.
  EXPECT_EQ(admit(firstBoot + TLoginThrottleTable::kBootTolerance, 5001), 9);
  // Rebooted an hour later: nothing of the old boot counts.
  const int64_t secondBoot = firstBoot + 3600;
  refuse(secondBoot, 20);
  refuse(secondBoot, 20);
  EXPECT_EQ(admit(secondBoot, 20), 0) << "an old refusal counted again";
}

TEST(LoginThrottleTable, TimesAheadOfNowCountForNothing) {
  // Whatever the identity could not tell apart: no record's last failure
  // lies ahead, and no wait is longer than the ceiling from now.
  Block block;
  for (int i = 0; i < 5; ++i) block.Attempt(Client(1), 100000);
  ASSERT_GT(block.Admit(Client(1), 100000), 0);
  EXPECT_EQ(block.Attempt(Client(1), 30), 0);
  EXPECT_EQ(block.Attempt(Client(1), 30), 0) << "the old refusals counted again";
  EXPECT_EQ(block.Attempt(Client(1), 30), 0);
  EXPECT_EQ(block.Admit(Client(1), 30), 10) << "after three refusals of this boot";
}

TEST(LoginThrottleTable, AnIPv6NetworkIsCappedAsAWhole) {
  // The /64s of one /48 each have their refusals; together they have the
  // network's, and then every /64 of it waits.
  TClientKey network{};
  network[0] = 0x20;
  network[15] = 48;
  auto party = [&](uint8_t subnet) {
    TClientKey client{};
    client[0] = 0x20;
    client[7] = subnet;
    return InNetwork(client, network);
  };
  Block block({.networkFailures = 6});
  for (uint8_t subnet = 1; subnet <= 3; ++subnet)
    for (int i = 0; i < 2; ++i) ASSERT_EQ(block.AttemptParty(party(subnet), 100, TLoginOutcome::Refused, "n" + std::to_string(subnet)), 0);
  const TLoginAdmission admission = block.AdmitParty(party(9), 100, "n9");
  EXPECT_EQ(admission.wait, 10);
  EXPECT_TRUE(admission.forNetwork);
  EXPECT_FALSE(admission.forOthers);
  // Another network, and an IPv4 client, go on.
  TLoginParty other = party(1);
  other.network->at(1) = 1;
  other.client[1] = 1;
  EXPECT_EQ(block.AdmitParty(other, 100, "n10").wait, 0);
  EXPECT_EQ(block.Admit(Client(1), 100, "n11"), 0);
  Block off({.networkFailures = 0});
  for (uint8_t subnet = 1; subnet <= 10; ++subnet)
    EXPECT_EQ(off.AttemptParty(party(subnet), 100, TLoginOutcome::Refused, "m" + std::to_string(subnet)), 0);
}

TEST(LoginThrottleTable, AKnownBrowsersFailuresCountAgainstItAlone) {
  Block block;
  const TLoginParty known = Known(Client(1), "device-a");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(block.AttemptParty(known, 0, TLoginOutcome::Refused, "admin"), 0);
  // That browser waits...
  EXPECT_EQ(block.AdmitParty(known, 0).wait, 10);
  // ...its address does not, nor another browser of the same name, nor the
  // name's budget for browsers the site does not know.
  EXPECT_EQ(block.Attempt(Client(1), 0, TLoginOutcome::Accepted), 0);
  EXPECT_EQ(block.AttemptParty(Known(Client(1), "device-b"), 0, TLoginOutcome::Accepted), 0);
  Block name;
  for (int i = 0; i < 3; ++i) name.AttemptParty(known, 0, TLoginOutcome::Refused, "admin");
  EXPECT_EQ(name.Admit(Client(2), 1, "admin"), 0);
  // Their logins in flight are no failures (mostly right ones): many at once
  // move neither the budget nor what the server would hold.
  Block busy;
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(busy.AdmitParty(Known(Client(uint8_t(10 + i)), "device-" + std::to_string(i)), 0).wait, 0);
  EXPECT_FALSE(busy.AdmitParty(Known(Client(20), "device-x"), 0).serverHolds);
  EXPECT_EQ(busy.AdmitWhy(Client(21), 0, "admin").wait, 0);
  EXPECT_FALSE(busy.AdmitWhy(Client(22), 0, "admin").overBudget);
  // They count in what the server holds, though: the next failure of the
  // name would be held.
  EXPECT_TRUE(name.AdmitParty(Known(Client(3), "device-c"), 1, "admin").serverHolds);
}

}  // namespace
}  // namespace nemvo
