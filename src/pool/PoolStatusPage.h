#pragma once
// The FastCGI pool's status page, in the three forms its readers want: plain
// text for a person with curl, JSON for scripts, and the Prometheus text
// exposition format (0.0.4) for a scraper.
//
// Which form a request gets, and whether it lists the workers: StatusFormat.h.
//
// Texts that come from outside (a request's path, the pool's address) can
// break no form: in text, control bytes, backslashes and bytes that are not
// UTF-8 are written as \xNN; in JSON, control bytes and bytes that are not
// UTF-8 as \u00NN (the latter read as Latin-1); in Prometheus only the address
// appears, as a label value escaped by the format's rules, with whatever is not
// printable UTF-8 replaced by U+FFFD.
#include <string>
#include <string_view>

#include "pool/PoolSnapshot.h"
#include "pool/StatusFormat.h"

namespace nemvo::pool {

struct TStatusPage {
  std::string contentType;
  std::string body;
};

// `full` lists the workers (text and JSON only). Seconds are written with six
// decimals, counts as integers; an unknown listen queue (-1) is "unknown" in
// text, null in JSON and left out of Prometheus.
TStatusPage RenderPoolStatus(const TPoolSnapshot& snapshot, TStatusFormat format, bool full);

}  // namespace nemvo::pool
