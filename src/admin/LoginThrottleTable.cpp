#include "admin/LoginThrottleTable.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/BitMix.h"

namespace nemvo {

namespace {

constexpr char kMagic[8] = {'N', 'V', 'L', 'O', 'G', 'I', 'N', '3'};
constexpr uint32_t kInUse = 0x4e564c33;
// Far beyond any limit a configuration sets; a larger count is garbage.
constexpr uint32_t kMaxCount = 1u << 20;

// The Firebird server's guard, as measured (bench/login_guard.sh): a user
// name's failures count while they come less than kServerGap seconds apart,
// and the one after kServerNameFailures is held; so is every failure once
// kServerWideHold came within kServerGap seconds. Its clock counts whole
// seconds, ours too, in another phase: a second more keeps on the safe side.
// Clients unknown to the site stop at kServerWideBudget, leaving room below
// the hold for those it knows.
constexpr int64_t kServerGap = 8;
constexpr int64_t kServerNameFailures = 3;
constexpr int64_t kServerWideHold = 16;
constexpr int64_t kServerWideBudget = 12;

// Failures per second, for the last kServerGap seconds: one bucket per
// second, by the second modulo their number; those of clients unknown to
// the site counted apart too.
struct Bucket {
  int64_t second;
  int32_t all;
  int32_t untrusted;
};
constexpr size_t kBuckets = size_t(kServerGap);
constexpr size_t kBucketsOffset = 32;
constexpr size_t kBootOffset = kBucketsOffset + kBuckets * sizeof(Bucket);

// Beyond the budget, one attempt at a time of a client without refusals
// still goes (it may be the administrator on a new browser, whose right
// password the server never holds), with the short deadline: a guess there
// costs a process that deadline, not the server's hold.
struct Lane {
  int64_t since;
  int64_t inFlight;
};
constexpr size_t kLaneOffset = kBootOffset + sizeof(int64_t);
constexpr int64_t kLaneWidth = 1;

uint64_t Hash(uint64_t seed, const void* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ULL;
  return MixBits(h);
}

}  // namespace

struct TLoginThrottleTable::Record {
  TClientKey key{};
  int64_t lastFailure = 0;
  int64_t blockedUntil = 0;
  int64_t inFlightSince = 0;
  uint32_t failures = 0;
  uint32_t inFlight = 0;
  // A user name's failures of clients unknown to the site (of `failures`);
  // its `inFlight` counts theirs alone.
  uint32_t untrustedFailures = 0;
  uint32_t inUse = 0;
  uint64_t check = 0;
};

TLoginThrottleTable::TLoginThrottleTable(std::span<std::byte> block, const TLoginThrottleSettings& settings,
                                         uint64_t (*newSeed)(), int64_t boot)
    : fBlock(block.first(kSize)), fSettings(settings) {
  static_assert(sizeof(Record) == kRecordSize);
  static_assert(kLaneOffset + sizeof(Lane) <= kHeaderSize);
  uint64_t stored[2];
  std::memcpy(stored, fBlock.data() + sizeof kMagic, sizeof stored);
  int64_t storedBoot = 0;
  std::memcpy(&storedBoot, fBlock.data() + kBootOffset, sizeof storedBoot);
  const bool sameBoot = storedBoot >= boot - kBootTolerance && storedBoot <= boot + kBootTolerance;
  if (std::memcmp(fBlock.data(), kMagic, sizeof kMagic) == 0 && stored[1] == MixBits(stored[0] ^ kInUse) &&
      sameBoot) {
    fSeed = stored[0];
    // Follows the wall clock's slow corrections, which would otherwise add
    // up over months to more than the tolerance.
    std::memcpy(fBlock.data() + kBootOffset, &boot, sizeof boot);
    return;
  }
  // New, of another boot, or left half made by a process that was killed:
  // the magic goes in last, so a table is never taken for made before it is.
  std::memset(fBlock.data(), 0, fBlock.size());
  const uint64_t seed = newSeed();
  fSeed = seed;
  const uint64_t header[2] = {seed, MixBits(seed ^ kInUse)};
  std::memcpy(fBlock.data() + sizeof kMagic, header, sizeof header);
  std::memcpy(fBlock.data() + kBootOffset, &boot, sizeof boot);
  std::memcpy(fBlock.data(), kMagic, sizeof kMagic);
}

int64_t TLoginThrottleTable::Backoff(int64_t failures, int64_t limit) const {
  const int64_t doublings = std::max<int64_t>(0, failures - limit);
  int64_t wait = std::max<int64_t>(fSettings.backoff, 0);
  for (int64_t i = 0; i < doublings && wait < fSettings.backoffMax; ++i) wait *= 2;
  return std::min(wait, fSettings.backoffMax);
}

bool TLoginThrottleTable::Forgotten(const Record& record, int64_t now) const {
  return now - std::max(record.lastFailure, record.blockedUntil) > fSettings.window;
}

bool TLoginThrottleTable::Read(size_t slot, Record& record) const {
  std::memcpy(&record, fBlock.data() + kHeaderSize + slot * kRecordSize, kRecordSize);
  return record.inUse == kInUse && record.check == Hash(fSeed, &record, offsetof(Record, check));
}

void TLoginThrottleTable::Write(size_t slot, const Record& record) {
  Record out = record;
  out.inUse = kInUse;
  out.check = Hash(fSeed, &out, offsetof(Record, check));
  std::memcpy(fBlock.data() + kHeaderSize + slot * kRecordSize, &out, kRecordSize);
}

void TLoginThrottleTable::Keep(size_t slot, const Record& record) {
  if (record.failures == 0 && record.inFlight == 0 && record.blockedUntil == 0)
    std::memset(fBlock.data() + kHeaderSize + slot * kRecordSize, 0, kRecordSize);
  else
    Write(slot, record);
}

bool TLoginThrottleTable::Find(const TClientKey& client, int64_t now, Record& record, size_t& slot) const {
  const size_t first = (Hash(fSeed, client.data(), client.size()) % kSets) * kWays;
  // Where a new record goes when the client has none: a free place, else
  // one whose client is forgotten, else the one whose client was heard of
  // longest ago, those made to wait last.
  size_t victim = first;
  int victimRank = -1;
  int64_t victimAge = 0;
  for (size_t way = 0; way < kWays; ++way) {
    const size_t candidate = first + way;
    Record r;
    int rank;
    int64_t age = 0;
    if (!Read(candidate, r)) {
      rank = 3;
    } else if (r.key == client) {
      // A time to come was written by another clock (a boot the block's
      // identity could not tell apart): the record says nothing now.
      if (r.lastFailure > now || r.inFlightSince > now) break;
      record = r;
      slot = candidate;
      // A record is held to what these settings allow from now, whatever
      // was written in it.
      record.failures = std::min(record.failures, kMaxCount);
      record.untrustedFailures = std::min(record.untrustedFailures, record.failures);
      record.blockedUntil = std::min(record.blockedUntil, now + fSettings.backoffMax);
      if (record.inFlight > kMaxCount || now - record.inFlightSince > fSettings.attemptLimit) record.inFlight = 0;
      if (record.failures > 0 && Forgotten(record, now)) {
        record.failures = record.untrustedFailures = 0;
        record.blockedUntil = 0;
      }
      return true;
    } else if (Forgotten(r, now) && r.inFlight == 0) {
      rank = 2;
    } else {
      rank = now >= r.blockedUntil ? 1 : 0;
      age = now - std::max({r.lastFailure, r.blockedUntil, r.inFlightSince});
    }
    if (rank > victimRank || (rank == victimRank && age > victimAge)) {
      victim = candidate;
      victimRank = rank;
      victimAge = age;
    }
  }
  // The client's own place when it had one (and its record was from another
  // clock), else the victim.
  slot = victim;
  for (size_t way = 0; way < kWays; ++way) {
    Record r;
    if (Read(first + way, r) && r.key == client) slot = first + way;
  }
  record = Record{};
  record.key = client;
  return false;
}

TClientKey TLoginThrottleTable::NameKey(std::string_view user) const {
  std::string folded(user);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  const uint64_t halves[2] = {Hash(fSeed, folded.data(), folded.size()), Hash(~fSeed, folded.data(), folded.size())};
  TClientKey key;
  std::memcpy(key.data(), halves, key.size());
  // A client's key has byte 8 zero (an IPv6 /64, an IPv4-mapped address);
  // a name's is odd, a device's 2 modulo 4.
  key[8] |= 1;
  return key;
}

TClientKey TLoginThrottleTable::DeviceKey(std::string_view device) const {
  const uint64_t halves[2] = {Hash(fSeed ^ 0x5a5a, device.data(), device.size()),
                              Hash(~fSeed ^ 0x5a5a, device.data(), device.size())};
  TClientKey key;
  std::memcpy(key.data(), halves, key.size());
  key[8] = uint8_t((key[8] & ~3) | 2);
  return key;
}

int64_t TLoginThrottleTable::ServerWideHeldFor(int64_t now, int64_t limit, bool untrustedOnly) const {
  Bucket buckets[kBuckets];
  std::memcpy(buckets, fBlock.data() + kBucketsOffset, sizeof buckets);
  // Per second of the window, oldest first; what a dead writer left beyond
  // reason counts for nothing.
  int64_t counts[kBuckets] = {};
  int64_t total = 0;
  for (const Bucket& b : buckets) {
    const int64_t age = now - b.second;
    const int64_t count = untrustedOnly ? b.untrusted : b.all;
    if (age < 0 || age >= kServerGap || count <= 0 || count > int64_t(kMaxCount)) continue;
    counts[kServerGap - 1 - age] = count;
    total += count;
  }
  if (total < limit) return 0;
  // Until enough of the oldest seconds have left the window.
  for (int64_t i = 0; i < kServerGap; ++i) {
    total -= counts[i];
    if (total < limit) return i + 1;
  }
  return kServerGap;
}

void TLoginThrottleTable::CountServerWide(int64_t second, int delta, bool untrusted) {
  Bucket b;
  std::byte* at = fBlock.data() + kBucketsOffset + size_t(second % kServerGap) * sizeof(Bucket);
  std::memcpy(&b, at, sizeof b);
  if (b.second != second || b.all < 0 || b.all > int32_t(kMaxCount) || b.untrusted < 0 || b.untrusted > b.all) {
    if (delta < 0) return;  // that second has left the window: nothing to take back
    b = {second, 0, 0};
  }
  b.all = std::max(0, b.all + delta);
  if (untrusted) b.untrusted = std::max(0, b.untrusted + delta);
  b.untrusted = std::min(b.untrusted, b.all);
  std::memcpy(at, &b, sizeof b);
}

void TLoginThrottleTable::CountRefusal(Record& record, int64_t limit, int64_t now) const {
  ++record.failures;
  record.lastFailure = now;
  // The wait runs from the refusal, which a slow server may have given
  // long after the attempt began.
  if (int64_t(record.failures) >= limit) record.blockedUntil = std::max(record.blockedUntil, now + Backoff(record.failures, limit));
}

namespace {

// A name's failures that the server still counts at `now`; `of` is the
// count wanted (all or untrusted).
int64_t NameFailures(int64_t lastFailure, uint32_t of, int64_t now) {
  if (now - lastFailure >= kServerGap) return 0;
  return int64_t(of);
}

// Seconds until a name's count ends, from its last failure.
int64_t NameWait(int64_t lastFailure, int64_t now) { return std::max<int64_t>(1, kServerGap + 1 - (now - lastFailure)); }

}  // namespace

TLoginAdmission TLoginThrottleTable::Admit(const TLoginParty& party, std::string_view user, int64_t now) {
  if (fSettings.failures <= 0) return {};
  const bool trusted = party.device.has_value();
  const TClientKey clientKey = trusted ? DeviceKey(*party.device) : party.client;
  Record r;
  size_t slot = 0;
  Find(clientKey, now, r, slot);
  if (now < r.blockedUntil) return {.wait = r.blockedUntil - now};
  Record net;
  size_t netSlot = 0;
  const bool byNetwork = !trusted && party.network && fSettings.networkFailures > 0;
  if (byNetwork) {
    Find(*party.network, now, net, netSlot);
    if (now < net.blockedUntil) return {.wait = net.blockedUntil - now, .forNetwork = true};
  }
  // As many at once as refusals are left before a wait, one at least.
  const auto full = [](const Record& record, int64_t limit) {
    return int64_t(record.inFlight) >= std::max<int64_t>(1, limit - int64_t(record.failures));
  };
  if (full(r, fSettings.failures) || (byNetwork && full(net, fSettings.networkFailures))) return {.busy = true};

  TLoginAdmission admission;
  Record name;
  size_t nameSlot = 0;
  if (fSettings.serverGuard) {
    Find(NameKey(user), now, name, nameSlot);
    // Attempts in flight may all fail once the name has failed lately; until
    // then they are taken for what they mostly are, right logins (several
    // administrators at once are no attack), and a burst of guesses is
    // bounded by the processes answering them.
    const int64_t nameFailures = NameFailures(name.lastFailure, name.failures, now);
    const int64_t inFlight = nameFailures > 0 ? int64_t(name.inFlight) : 0;
    const int64_t nameAll = nameFailures + inFlight;
    if (!trusted) {
      // The budget of clients unknown to the site: the failures they may
      // still bring the name and the server before either would hold.
      const int64_t nameUntrusted = NameFailures(name.lastFailure, name.untrustedFailures, now) + inFlight;
      int64_t wait = 0;
      if (nameUntrusted >= kServerNameFailures) wait = NameWait(name.lastFailure, now);
      wait = std::max(wait, ServerWideHeldFor(now, kServerWideBudget, true));
      if (wait > 0) {
        Lane lane;
        std::memcpy(&lane, fBlock.data() + kLaneOffset, sizeof lane);
        if (lane.inFlight < 0 || lane.inFlight > kLaneWidth || lane.since > now ||
            now - lane.since > fSettings.attemptLimit)
          lane = {0, 0};
        if (r.failures > 0 || lane.inFlight >= kLaneWidth) return {.wait = wait, .forOthers = true};
        lane = {now, lane.inFlight + 1};
        std::memcpy(fBlock.data() + kLaneOffset, &lane, sizeof lane);
        admission.overBudget = true;
      }
    }
    admission.serverHolds = admission.overBudget || nameAll >= kServerNameFailures ||
                            ServerWideHeldFor(now, kServerWideHold - 1, false) > 0;
  }

  ++r.inFlight;
  r.inFlightSince = now;
  Write(slot, r);
  if (byNetwork) {
    ++net.inFlight;
    net.inFlightSince = now;
    Write(netSlot, net);
  }
  if (fSettings.serverGuard && !trusted) {
    // As the server will count it if it fails. (Attempts of browsers the
    // site knows are mostly right: they count once they have failed.)
    ++name.inFlight;
    name.inFlightSince = now;
    Write(nameSlot, name);
    CountServerWide(now, +1, true);
  }
  return admission;
}

void TLoginThrottleTable::Settle(const TLoginParty& party, std::string_view user, TLoginOutcome outcome,
                                 int64_t admitted, int64_t now, bool overBudget) {
  if (fSettings.failures <= 0 || outcome == TLoginOutcome::Throttled) return;
  if (overBudget) {
    Lane lane;
    std::memcpy(&lane, fBlock.data() + kLaneOffset, sizeof lane);
    if (lane.inFlight > 0 && lane.inFlight <= kLaneWidth) {
      --lane.inFlight;
      std::memcpy(fBlock.data() + kLaneOffset, &lane, sizeof lane);
    }
  }
  const bool trusted = party.device.has_value();
  const bool refused = outcome == TLoginOutcome::Refused;
  auto settle = [&](const TClientKey& key, int64_t limit) {
    Record r;
    size_t slot = 0;
    Find(key, now, r, slot);
    if (r.inFlight > 0) --r.inFlight;
    if (refused) CountRefusal(r, limit, now);
    Keep(slot, r);
  };
  settle(trusted ? DeviceKey(*party.device) : party.client, fSettings.failures);
  if (!trusted && party.network && fSettings.networkFailures > 0) settle(*party.network, fSettings.networkFailures);
  if (!fSettings.serverGuard) return;
  Record name;
  size_t nameSlot = 0;
  Find(NameKey(user), now, name, nameSlot);
  if (!trusted && name.inFlight > 0) --name.inFlight;
  if (refused || outcome == TLoginOutcome::Deferred) {
    // As the server counts a name's failures (one held past the short
    // deadline is one too).
    if (now - name.lastFailure >= kServerGap) name.failures = name.untrustedFailures = 0;
    if (name.failures >= kServerNameFailures) {
      // This one was held: the server starts over after it.
      name.failures = name.untrustedFailures = 0;
    } else {
      ++name.failures;
      if (!trusted) ++name.untrustedFailures;
    }
    name.lastFailure = now;
  } else if (outcome == TLoginOutcome::Accepted) {
    // The server forgets a name's failures when it logs in.
    name.failures = name.untrustedFailures = 0;
  }
  Keep(nameSlot, name);
  const bool failed = refused || outcome == TLoginOutcome::Deferred;
  if (!trusted && !failed) CountServerWide(admitted, -1, true);
  if (trusted && failed) CountServerWide(now, +1, false);
}

}  // namespace nemvo
