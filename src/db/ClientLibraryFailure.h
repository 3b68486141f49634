#pragma once
// What an operator reads when the client library does not load: the name
// tried, the loader's reason, and where the library comes from. The visitor
// reads the fixed message of ceLibraryMissing instead, which names neither.
#include <string>

namespace nemvo {

// One line without a line break; `loaderError` as the loader gave it.
std::string ClientLibraryFailure(const std::string& loaderError);

}  // namespace nemvo
