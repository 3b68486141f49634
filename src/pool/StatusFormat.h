#pragma once
// The form of the FastCGI pool's status page a request asks for.
//
// The form is chosen by the query string first, then by the Accept header:
//   - "format=text", "format=json" or "format=prometheus" (any case, the first
//     "format" of the query decides); any other value gives text, so that a
//     mistyped choice still gets a page a person can read;
//   - otherwise the most preferred of the Accept header's media ranges (by
//     their q, the first on a tie) that names a form: "application/json" is
//     JSON; "application/openmetrics-text" and "text/plain; version=0.0.4"
//     are Prometheus (answered as 0.0.4 text, which scrapers asking for
//     OpenMetrics also take); "text/plain", "text/*" and "*/*" are text;
//   - otherwise text.
// "full" in the query (bare, or with any value but "0") adds the list of
// workers to text and JSON. Prometheus never lists them: a worker's pid and
// path would make series of their own, the path's as many as visitors like.
#include <string_view>

namespace nemvo::pool {

enum class TStatusFormat { Text, JSON, Prometheus };

TStatusFormat ChooseStatusFormat(std::string_view queryString, std::string_view accept);
bool WantsFullStatus(std::string_view queryString);

}  // namespace nemvo::pool
