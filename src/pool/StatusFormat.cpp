/*
 * Picks the page's form and whether it is full. The query string is split into decoded name and
 * value pairs, and the first "format" among them decides. Failing that, the Accept header is cut
 * at commas into media ranges, each turned into a form and a q in thousandths. Of those, the one
 * with the highest q wins, and the earliest on a tie. Badly encoded parts of the query are kept as
 * sent rather than failing.
 */
#include "pool/StatusFormat.h"

#include <exception>
#include <string>
#include <vector>

#include "cgi/HTTPFields.h"
#include "platform/AsciiText.h"

namespace nemvo::pool {

namespace {

// The optional blanks around an Accept header's parts.
std::string_view TrimBlanks(std::string_view text) { return platform::Trim(text, platform::kSpaceAndTab); }

// A query part as sent when it is not well encoded: the page is asked for by
// hand, and a stray "%" must not cost the answer.
std::string QueryDecoded(std::string_view part) {
  // Whatever URLDecode throws on a part it cannot decode, the raw part is kept.
  try {
    return URLDecode(part);
  } catch (const std::exception&) {
    return std::string(part);
  }
}

struct TQueryParameter {
  std::string name, value;
};

// Empty parts ("a&&b", a trailing "&") are skipped. A part without "=" gets an empty value, so
// "full" gives {"full", ""}. Name and value are decoded after the split, so an encoded "=" in
// either does not split them.
std::vector<TQueryParameter> QueryParameters(std::string_view query) {
  std::vector<TQueryParameter> parameters;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view part = query.substr(0, end);
    if (!part.empty()) {
      const size_t equals = part.find('=');
      parameters.push_back({QueryDecoded(part.substr(0, equals)),
                            equals == std::string_view::npos ? std::string() : QueryDecoded(part.substr(equals + 1))});
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return parameters;
}

// A q value (RFC 9110: "0" to "1" with at most three decimals) in
// thousandths; -1 when malformed.
int Quality(std::string_view value) {
  // "0.5" gives 500, "1." gives 1000, "1.001" gives 1001 and so -1, and "0.1234" is too long and
  // gives -1.
  if (value.empty() || (value[0] != '0' && value[0] != '1')) return -1;
  int thousandths = (value[0] - '0') * 1000;
  if (value.size() == 1) return thousandths;
  if (value[1] != '.' || value.size() > 5) return -1;
  int scale = 100;
  for (size_t i = 2; i < value.size(); ++i, scale /= 10) {
    if (value[i] < '0' || value[i] > '9') return -1;
    thousandths += (value[i] - '0') * scale;
  }
  return thousandths <= 1000 ? thousandths : -1;
}

// The form one media range of an Accept header asks for, with its q; no
// form for ranges that name none of them.
struct TAcceptedForm {
  bool named = false;
  TStatusFormat format = TStatusFormat::Text;
  // With no q parameter, a range counts as q 1 (1000).
  int quality = 1000;
};

TAcceptedForm AcceptedForm(std::string_view range) {
  TAcceptedForm accepted;
  size_t semicolon = range.find(';');
  const std::string type = platform::AsciiLowercase(TrimBlanks(range.substr(0, semicolon)));
  std::string version;
  while (semicolon != std::string_view::npos) {
    range.remove_prefix(semicolon + 1);
    semicolon = range.find(';');
    const std::string_view parameter = range.substr(0, semicolon);
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name = platform::AsciiLowercase(TrimBlanks(parameter.substr(0, equals)));
    std::string_view value = TrimBlanks(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A malformed q becomes -1, which can never beat the starting best of 0.
    if (name == "q") accepted.quality = Quality(value);
    if (name == "version") version = value;
  }
  if (type == "application/json") {
    accepted = {true, TStatusFormat::JSON, accepted.quality};
  } else if (type == "application/openmetrics-text" || (type == "text/plain" && version == "0.0.4")) {
    accepted = {true, TStatusFormat::Prometheus, accepted.quality};
  } else if (type == "text/plain" || type == "text/*" || type == "*/*") {
    accepted = {true, TStatusFormat::Text, accepted.quality};
  }
  return accepted;
}

TStatusFormat FormatAccepted(std::string_view accept) {
  // Best starts at q 0 and must be strictly beaten: q=0 ranges are never chosen, and
  // "application/json;q=0.5, text/plain;q=0.5" gives JSON. An empty header is one empty range that
  // names no form, so the page is text.
  TAcceptedForm best{false, TStatusFormat::Text, 0};
  while (true) {
    const size_t comma = accept.find(',');
    const TAcceptedForm form = AcceptedForm(accept.substr(0, comma));
    if (form.named && form.quality > best.quality) best = form;
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return best.format;
}

}  // namespace

TStatusFormat ChooseStatusFormat(std::string_view queryString, std::string_view accept) {
  for (const TQueryParameter& parameter : QueryParameters(queryString)) {
    if (parameter.name != "format") continue;
    // Only the value is lowercased: a name such as "Format" is not matched.
    const std::string value = platform::AsciiLowercase(parameter.value);
    if (value == "json") return TStatusFormat::JSON;
    if (value == "prometheus") return TStatusFormat::Prometheus;
    return TStatusFormat::Text;
  }
  return FormatAccepted(accept);
}

bool WantsFullStatus(std::string_view queryString) {
  for (const TQueryParameter& parameter : QueryParameters(queryString))
    if (parameter.name == "full") return parameter.value != "0";
  return false;
}

}  // namespace nemvo::pool
