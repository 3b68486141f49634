#pragma once
// The record of refused logins per client, in a block of memory that every
// process answering logins shares (LoginThrottle.h maps it). The caller holds
// the block's lock around each call.
//
// A client's refusals make it wait; its attempts in flight do not: they are
// no refusals yet. They are bounded, though, so that a guesser's parallel
// connections cannot slip past the limit together: a client gets as many at
// once as it has refusals left before it must wait (one at least), and the
// rest wait for one of those to end. An attempt whose process was killed
// gives its place back once it has been in flight longer than any login may
// take.
//
// Nothing in the block is trusted beyond the lock: a record that fails its
// check (a writer killed half-way) is treated as free, and no record makes a
// client wait longer than the settings allow from now. Times are seconds of
// the machine's boot clock; the block carries the boot's identity, and a
// block of another boot (a record kept on disk) starts anew.
//
// The table also follows what the Firebird server counts for its own guard,
// which sees every visitor as the web server's one address: a failing login
// is held 8 s when its user name has failed 3 times with gaps under 8 s, or
// when 16 logins of anyone failed within 8 s (a right password is never
// held). A held login holds the process answering it, so many guessers from
// many addresses would hold them all. Clients the site does not know share a
// budget of attempts that keeps those counts below the guard; beyond it they
// wait (but for one at a time of those without refusals, which may be the
// administrator on a new browser, with a short deadline), while clients the
// site knows (a device cookie, DeviceCookie.h) go on and have their own
// record, apart from their address's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "admin/ClientAddress.h"
#include "admin/LoginOutcome.h"

namespace nemvo {

struct TLoginThrottleSettings {
  // Refusals from one client that are let through before it must wait; 0
  // turns the throttle off.
  int64_t failures = 3;
  // The first wait, in seconds; each further refusal doubles it, up to
  // backoffMax.
  int64_t backoff = 10;
  int64_t backoffMax = 600;
  // Seconds after the last refusal (and the end of any wait) when a
  // client's refusals are forgotten.
  int64_t window = 900;
  // Whether clients unknown to the site share a budget that keeps the
  // database server's guard from holding.
  bool serverGuard = true;
  // Refusals of all the clients of one IPv6 /48 before the whole network
  // must wait; 0: no such limit.
  int64_t networkFailures = 12;
  // Seconds an attempt may be in flight before it is taken for one whose
  // process died.
  int64_t attemptLimit = 40;
};

// Who a login comes from, as the table counts it.
struct TLoginParty {
  // The client's address (ClientAddress.h).
  TClientKey client{};
  // The /48 of an IPv6 client, when it has one.
  std::optional<TClientKey> network;
  // A device cookie's identity, when the login presents a valid one for
  // the name it posts: then it is counted by it alone.
  std::optional<std::string_view> device;
};

// What Admit answers.
struct TLoginAdmission {
  // 0: the attempt may go on (or wait for a place, `busy`); else the
  // seconds it must wait.
  int64_t wait = 0;
  // The wait is for the refusals of others (the server's guard), not for
  // the client's own.
  bool forOthers = false;
  // The wait is for the refusals of the client's /48.
  bool forNetwork = false;
  // The client's attempts in flight fill its places: it is to ask again
  // shortly, once one has ended. No refusal.
  bool busy = false;
  // The database server would hold a failure of this login now: its
  // connection gets a short deadline.
  bool serverHolds = false;
  // Let through beyond the budget of clients unknown to the site (one at a
  // time, of those without refusals): Settle is to be told.
  bool overBudget = false;
};

class TLoginThrottleTable {
 public:
  static constexpr size_t kSets = 512;
  static constexpr size_t kWays = 8;
  static constexpr size_t kRecordSize = 64;
  static constexpr size_t kHeaderSize = 192;
  static constexpr size_t kSize = kHeaderSize + kSets * kWays * kRecordSize;

  // `block` is kSize bytes or more; a block that does not hold a table yet
  // (all zeros, or anything else), or holds one of another boot than
  // `boot` (BootClock.h), gets a new one, hashed with a seed from `newSeed`
  // (asked only then).
  TLoginThrottleTable(std::span<std::byte> block, const TLoginThrottleSettings& settings, uint64_t (*newSeed)(),
                      int64_t boot = 0);

  // Whether an attempt from `party` with the user name `user` may go on at
  // `now` (seconds). One that may is in flight until it is settled.
  TLoginAdmission Admit(const TLoginParty& party, std::string_view user, int64_t now);
  // The end, at `now`, of an attempt that Admit let through at `admitted`.
  // Deferred: the database server held it past its short deadline (a
  // failure, on the server's count, but none of the client's).
  // `overBudget` as Admit said.
  void Settle(const TLoginParty& party, std::string_view user, TLoginOutcome outcome, int64_t admitted,
              int64_t now, bool overBudget = false);

  // Two boot identities that differ by this many seconds or less are one
  // boot: the wall clock's corrections move it a little.
  static constexpr int64_t kBootTolerance = 30;

 private:
  struct Record;

  // The wait after `failures` refusals of a client let `limit` through.
  int64_t Backoff(int64_t failures, int64_t limit) const;
  // The record keys of a user name (letter case folded as the server does
  // for names it stores) and of a device cookie, apart from every client's.
  TClientKey NameKey(std::string_view user) const;
  TClientKey DeviceKey(std::string_view device) const;
  // Failed logins of anyone (or of clients unknown to the site) within the
  // server's window, and the seconds until they are fewer than `limit`.
  int64_t ServerWideHeldFor(int64_t now, int64_t limit, bool untrustedOnly) const;
  void CountServerWide(int64_t second, int delta, bool untrusted);
  // Whether a client's refusals are past remembering at `now`.
  bool Forgotten(const Record& record, int64_t now) const;
  // The record of `client`, read, checked and brought to `now`: whether it
  // has one. `slot` receives its place, or the place a new record of it
  // should take.
  bool Find(const TClientKey& client, int64_t now, Record& record, size_t& slot) const;
  bool Read(size_t slot, Record& record) const;
  void Write(size_t slot, const Record& record);
  // Writes the record, or frees its place when nothing is left in it.
  void Keep(size_t slot, const Record& record);
  // A refusal of a client (or network) with `limit` refusals let through.
  void CountRefusal(Record& record, int64_t limit, int64_t now) const;

  std::span<std::byte> fBlock;
  TLoginThrottleSettings fSettings;
  uint64_t fSeed = 0;
};

}  // namespace nemvo
