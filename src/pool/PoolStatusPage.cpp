/*
 * Renders a TPoolSnapshot as a status page in one of three formats: aligned text, one JSON object,
 * or the Prometheus text exposition. Text and JSON share one ordered list of typed fields built by
 * PoolFields and WorkerFields, and each has its own visitor that turns a variant value into
 * output, so a figure added to that list shows in both. Login outcomes and the answer-time
 * histogram come after those fields, always as cumulative counts built from the snapshot's
 * per-bucket counts. Worker details appear only when `full` is asked for, and never in the
 * Prometheus page.
 */
#include "pool/PoolStatusPage.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <variant>
#include <vector>

#include "base/JSONEscape.h"
#include "base/PrometheusEscape.h"
#include "base/TerminalEscape.h"
#include "base/UTCTime.h"

namespace nemvo::pool {

namespace {

constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kJSONType = "application/json";
// The content type of the Prometheus text exposition format.
constexpr std::string_view kPrometheusType = "text/plain; version=0.0.4; charset=utf-8";
// Begins every Prometheus metric name.
constexpr std::string_view kPrefix = "nemvoweb_";
// Text keys are padded to this column; longer ones get one blank.
constexpr size_t kKeyColumn = 34;

// ---- Numbers

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  // 24 characters hold any 64-bit integer: at most 20 digits and a sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Finite values only, six decimals (a microsecond).
void AppendSeconds(std::string& out, double seconds) {
  char buffer[400];  // the largest double in fixed notation fits
  // Fixed notation with precision 6 rounds to the microsecond, e.g. 1.5 gives "1.500000"; callers
  // test finiteness first.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

// A bucket's bound as short as it reads back exactly: "0.005", "1", "2.5".
std::string BoundText(double bound) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, bound);
  return std::string(buffer, result.ptr);
}

// Cumulative counts per bucket, +Inf last, as histograms are read.
std::vector<uint64_t> CumulativeAnswers(const TPoolSnapshot& snapshot) {
  std::vector<uint64_t> cumulative;
  uint64_t sum = 0;
  // Running sum: counts {2, 0, 3, …} become {2, 2, 5, …}, so the last entry, the +Inf bucket, is
  // the total number of answers, which every format uses as the count.
  for (const uint64_t count : snapshot.answerCounts) cumulative.push_back(sum += count);
  return cumulative;
}

// ---- The pool's figures, in the order text and JSON show them

struct TUnknown {};
// TSeconds and TEpochTime wrap plain numbers so the visitors can tell them from counts: seconds
// get six decimals, an epoch time becomes a UTC time in text and stays an integer in JSON.
struct TSeconds {
  double value;
};
struct TEpochTime {
  int64_t seconds;
};
using TValue = std::variant<TUnknown, int64_t, uint64_t, TSeconds, TEpochTime, std::string_view>;

struct TField {
  std::string_view key;  // as text shows it; JSON has "_" for the blanks
  TValue value;
};

// This order is the order of text lines and JSON keys. A negative listenQueue becomes TUnknown,
// shown as "unknown" or null. The string_views point into `s`, so the list must not outlive the
// snapshot.
std::vector<TField> PoolFields(const TPoolSnapshot& s) {
  return {
      {"address", std::string_view(s.address)},
      {"start time", TEpochTime{s.startTime}},
      {"uptime seconds", TSeconds{s.uptimeSeconds}},
      {"listen queue", s.listenQueue >= 0 ? TValue(s.listenQueue) : TValue(TUnknown{})},
      {"listen backlog", int64_t(s.listenBacklog)},
      {"busy workers", int64_t(s.busyWorkers)},
      {"idle workers", int64_t(s.idleWorkers)},
      {"total workers", int64_t(s.totalWorkers)},
      {"min workers", int64_t(s.minWorkers)},
      {"max workers", int64_t(s.maxWorkers)},
      {"workers started", s.workersStarted},
      {"workers replaced", s.workersReplaced},
      {"workers recycled", s.workersRecycled},
      {"requests", s.requests},
      {"requests refused", s.requestsRefused},
      {"requests timed out", s.requestsTimedOut},
      {"slow requests", s.slowRequests},
      {"longest request seconds", TSeconds{s.longestRequestSeconds}},
      {"longest request path", std::string_view(s.longestRequestPath)},
  };
}

// "state" is derived from busy rather than stored.
std::vector<TField> WorkerFields(const TWorkerSnapshot& w) {
  return {
      {"pid", int64_t(w.pid)},
      {"state", std::string_view(w.busy ? "busy" : "idle")},
      {"phase", std::string_view(w.phase)},
      {"requests", w.requests},
      {"request seconds", TSeconds{w.requestSeconds}},
      {"path", std::string_view(w.path)},
  };
}

// ---- Text

void AppendTextLine(std::string& out, std::string_view key, const TValue& value) {
  // Pads to kKeyColumn counting the colon: "requests" (8) plus ':' is 9, so 25 blanks put the
  // value at column 34; a key of 33 or more characters gets a single blank.
  out += key;
  out += ':';
  const size_t keyEnd = out.size();
  out.append(key.size() + 1 < kKeyColumn ? kKeyColumn - key.size() - 1 : 1, ' ');
  // Remembered so that an empty value can be detected after the visit.
  const size_t valueStart = out.size();
  struct {
    std::string& out;
    void operator()(TUnknown) { out += "unknown"; }
    void operator()(int64_t v) { AppendInteger(out, v); }
    void operator()(uint64_t v) { AppendInteger(out, v); }
    void operator()(TSeconds v) {
      if (std::isfinite(v.value)) AppendSeconds(out, v.value);
      else out += "unknown";
    }
    void operator()(TEpochTime v) { out += UTCTimeText(v.seconds); }
    // String values are escaped for terminals before they are shown.
    void operator()(std::string_view v) { AppendTerminalSafe(out, v); }
  } write{out};
  std::visit(write, value);
  // An empty string, such as an idle worker's path, drops the padding too, leaving "path:".
  if (out.size() == valueStart) out.resize(keyEnd);  // no blanks at the end of a line
  out += '\n';
}

// Pool fields, then one line per login outcome, the answers' total and summed seconds, and one
// cumulative line per bucket ending in "le +Inf"; each worker follows after a line of stars, only
// when full is set.
std::string RenderText(const TPoolSnapshot& snapshot, bool full) {
  std::string out;
  for (const TField& field : PoolFields(snapshot)) AppendTextLine(out, field.key, field.value);
  for (size_t i = 0; i < snapshot.logins.size(); ++i)
    AppendTextLine(out, std::string("logins ") + TPoolSnapshot::kLoginOutcomes[i], snapshot.logins[i]);
  const std::vector<uint64_t> cumulative = CumulativeAnswers(snapshot);
  // cumulative always has 13 entries, so back() exists and is the total.
  AppendTextLine(out, "login database answers", cumulative.back());
  AppendTextLine(out, "login database seconds", TSeconds{snapshot.answerSecondsSum});
  for (size_t i = 0; i < cumulative.size(); ++i) {
    // Index 12, past the 12 bounds, is the implied +Inf bucket.
    const std::string bound = i < TPoolSnapshot::kAnswerBuckets.size() ? BoundText(TPoolSnapshot::kAnswerBuckets[i]) : "+Inf";
    AppendTextLine(out, "login database answers le " + bound, cumulative[i]);
  }
  if (full) {
    for (const TWorkerSnapshot& worker : snapshot.workers) {
      out += "\n************************\n";
      for (const TField& field : WorkerFields(worker)) AppendTextLine(out, field.key, field.value);
    }
  }
  return out;
}

// ---- JSON

void AppendJSONKey(std::string& out, std::string_view key) {
  // Blanks become underscores, so "listen queue" is the key "listen_queue"; nothing else is
  // escaped, as every key is a fixed name or a bound's text.
  out += '"';
  for (const char c : key) out += c == ' ' ? '_' : c;
  out += "\":";
}

void AppendJSONValue(std::string& out, const TValue& value) {
  struct {
    std::string& out;
    void operator()(TUnknown) { out += "null"; }
    void operator()(int64_t v) { AppendInteger(out, v); }
    void operator()(uint64_t v) { AppendInteger(out, v); }
    // JSON has no NaN or infinity, so such seconds become null.
    void operator()(TSeconds v) {
      if (std::isfinite(v.value)) AppendSeconds(out, v.value);
      else out += "null";
    }
    // JSON gives the raw epoch seconds, where text shows a formatted time.
    void operator()(TEpochTime v) { AppendInteger(out, v.seconds); }
    void operator()(std::string_view v) { AppendJSONString(out, v); }
  } write{out};
  std::visit(write, value);
}

void AppendJSONFields(std::string& out, const std::vector<TField>& fields) {
  for (const TField& field : fields) {
    // A comma precedes every field except one written right after '{', so callers must have just
    // opened an object or written a value.
    if (out.back() != '{') out += ',';
    AppendJSONKey(out, field.key);
    AppendJSONValue(out, field.value);
  }
}

// Pool fields, a "logins" object keyed by outcome, a "login_database_seconds" object with count,
// sum and cumulative buckets keyed by bound, then, with full, a "workers" array; one newline ends
// it.
std::string RenderJSON(const TPoolSnapshot& snapshot, bool full) {
  std::string out = "{";
  AppendJSONFields(out, PoolFields(snapshot));
  out += ",\"logins\":{";
  for (size_t i = 0; i < snapshot.logins.size(); ++i) {
    if (i > 0) out += ',';
    AppendJSONKey(out, TPoolSnapshot::kLoginOutcomes[i]);
    AppendInteger(out, snapshot.logins[i]);
  }
  const std::vector<uint64_t> cumulative = CumulativeAnswers(snapshot);
  // The first "}" closes the logins object.
  out += "},\"login_database_seconds\":{\"count\":";
  AppendInteger(out, cumulative.back());
  out += ",\"sum\":";
  AppendJSONValue(out, TSeconds{snapshot.answerSecondsSum});
  out += ",\"buckets\":{";
  for (size_t i = 0; i < cumulative.size(); ++i) {
    if (i > 0) out += ',';
    AppendJSONKey(out, i < TPoolSnapshot::kAnswerBuckets.size() ? BoundText(TPoolSnapshot::kAnswerBuckets[i]) : "+Inf");
    AppendInteger(out, cumulative[i]);
  }
  // Closes the buckets object and then login_database_seconds.
  out += "}}";
  if (full) {
    out += ",\"workers\":[";
    for (const TWorkerSnapshot& worker : snapshot.workers) {
      // A comma goes before every worker but the first, which follows the '[' just written.
      if (out.back() != '[') out += ',';
      out += '{';
      AppendJSONFields(out, WorkerFields(worker));
      out += '}';
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

// ---- Prometheus

void AppendFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  // HELP and TYPE lines precede a family's samples; every help text here is fixed and holds no
  // backslash or newline, so it goes unescaped.
  out += "# HELP ";
  out += kPrefix;
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += kPrefix;
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// A sample's name and labels ("" for none, else `{a="b"}` already escaped)
// up to the blank before its value.
void AppendSampleName(std::string& out, std::string_view name, std::string_view labels = {}) {
  out += kPrefix;
  out += name;
  out += labels;
  out += ' ';
}

template <typename Integer>
void AppendIntegerSample(std::string& out, std::string_view name, Integer value, std::string_view labels = {}) {
  AppendSampleName(out, name, labels);
  AppendInteger(out, value);
  out += '\n';
}

void AppendSecondsSample(std::string& out, std::string_view name, double seconds) {
  AppendSampleName(out, name);
  // Prometheus spells non-finite values NaN, +Inf and -Inf, so unlike text and JSON they are kept
  // rather than shown as unknown.
  if (std::isnan(seconds)) out += "NaN";
  else if (std::isinf(seconds)) out += seconds > 0 ? "+Inf" : "-Inf";
  else AppendSeconds(out, seconds);
  out += '\n';
}

// Builds a label set with the value escaped for Prometheus, e.g. Label("state", "busy") gives
// {state="busy"}.
std::string Label(std::string_view name, std::string_view value) {
  std::string label = "{";
  label += name;
  label += "=\"";
  AppendPrometheusLabelValue(label, value);
  label += "\"}";
  return label;
}

// No per-worker figures and no longest request path here; the address rides as a label on a
// constant sample of 1.
std::string RenderPrometheus(const TPoolSnapshot& s) {
  std::string out;
  AppendFamily(out, "pool_info", "gauge", "The FastCGI pool, by the address it listens on as given.");
  AppendIntegerSample(out, "pool_info", 1, Label("address", s.address));
  AppendFamily(out, "start_time_seconds", "gauge", "When the pool started, in seconds since the epoch.");
  AppendIntegerSample(out, "start_time_seconds", s.startTime);
  // An unknown queue length leaves out the family altogether rather than report -1.
  if (s.listenQueue >= 0) {
    AppendFamily(out, "listen_queue_connections", "gauge", "Connections waiting for a worker to take them.");
    AppendIntegerSample(out, "listen_queue_connections", s.listenQueue);
  }
  AppendFamily(out, "listen_backlog_connections", "gauge",
               "The most connections the listen queue holds, as asked of the kernel.");
  AppendIntegerSample(out, "listen_backlog_connections", s.listenBacklog);
  // One family with two samples told apart by the state label; the total is not given separately.
  AppendFamily(out, "workers", "gauge", "Workers running, by whether a request is in hand.");
  AppendIntegerSample(out, "workers", s.busyWorkers, Label("state", "busy"));
  AppendIntegerSample(out, "workers", s.idleWorkers, Label("state", "idle"));
  AppendFamily(out, "workers_min", "gauge", "The fewest workers the pool keeps.");
  AppendIntegerSample(out, "workers_min", s.minWorkers);
  AppendFamily(out, "workers_max", "gauge", "The most workers the pool runs.");
  AppendIntegerSample(out, "workers_max", s.maxWorkers);
  AppendFamily(out, "workers_started_total", "counter", "Workers started, the first ones included.");
  AppendIntegerSample(out, "workers_started_total", s.workersStarted);
  AppendFamily(out, "workers_replaced_total", "counter",
               "Workers that ended otherwise than asked (killed, crashed, timed out) and were replaced.");
  AppendIntegerSample(out, "workers_replaced_total", s.workersReplaced);
  AppendFamily(out, "workers_recycled_total", "counter", "Workers ended after serving their share of requests.");
  AppendIntegerSample(out, "workers_recycled_total", s.workersRecycled);
  AppendFamily(out, "requests_total", "counter", "Requests answered or given up, status and ping included.");
  AppendIntegerSample(out, "requests_total", s.requests);
  AppendFamily(out, "requests_refused_total", "counter", "Requests a worker refused before the request cycle.");
  AppendIntegerSample(out, "requests_refused_total", s.requestsRefused);
  AppendFamily(out, "requests_timed_out_total", "counter", "Requests the pool ended after the request time-out.");
  AppendIntegerSample(out, "requests_timed_out_total", s.requestsTimedOut);
  AppendFamily(out, "slow_requests_total", "counter", "Requests logged as slow.");
  AppendIntegerSample(out, "slow_requests_total", s.slowRequests);
  AppendFamily(out, "longest_request_seconds", "gauge", "How long the oldest request in hand has run; 0 when none.");
  AppendSecondsSample(out, "longest_request_seconds", s.longestRequestSeconds);
  AppendFamily(out, "logins_total", "counter", "Logins, by outcome.");
  for (size_t i = 0; i < s.logins.size(); ++i)
    AppendIntegerSample(out, "logins_total", s.logins[i], Label("outcome", TPoolSnapshot::kLoginOutcomes[i]));

  const std::vector<uint64_t> cumulative = CumulativeAnswers(s);
  AppendFamily(out, "login_database_seconds", "histogram", "How long the database server took to answer a login.");
  // Buckets carry cumulative counts labelled by le, the last le="+Inf"; the _sum and _count
  // samples follow, and _count equals the +Inf bucket.
  for (size_t i = 0; i < cumulative.size(); ++i) {
    const std::string bound = i < TPoolSnapshot::kAnswerBuckets.size() ? BoundText(TPoolSnapshot::kAnswerBuckets[i]) : "+Inf";
    AppendIntegerSample(out, "login_database_seconds_bucket", cumulative[i], Label("le", bound));
  }
  AppendSecondsSample(out, "login_database_seconds_sum", s.answerSecondsSum);
  AppendIntegerSample(out, "login_database_seconds_count", cumulative.back());
  return out;
}

}  // namespace

// Any value other than JSON or Prometheus, Text included, falls through to the text page; the
// Prometheus page ignores full.
TStatusPage RenderPoolStatus(const TPoolSnapshot& snapshot, TStatusFormat format, bool full) {
  switch (format) {
    case TStatusFormat::JSON:
      return {std::string(kJSONType), RenderJSON(snapshot, full)};
    case TStatusFormat::Prometheus:
      return {std::string(kPrometheusType), RenderPrometheus(snapshot)};
    case TStatusFormat::Text:
      break;
  }
  return {std::string(kTextType), RenderText(snapshot, full)};
}

}  // namespace nemvo::pool
