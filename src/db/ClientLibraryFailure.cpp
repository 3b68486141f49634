/*
 * Builds the operator's one-line message from the configured library name and the loader's reason,
 * with a placeholder when the loader gave none.
 */
#include "db/ClientLibraryFailure.h"

#include "BuildConfig.h"

namespace nemvo {

std::string ClientLibraryFailure(const std::string& loaderError) {
  return std::string("the Firebird client library ") + build::ClientLibrary + " cannot be loaded (" +
         (loaderError.empty() ? "no reason given" : loaderError) +
         "): install Debian's package libfbclient2, or name its folder in LD_LIBRARY_PATH";
}

}  // namespace nemvo
