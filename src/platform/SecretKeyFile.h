#pragma once
// A secret of the account's own in a file: made on first use from the
// kernel's randomness (mode 0600), read afterwards. Several front-ends share
// it by having a copy of the same file.
#include <cstddef>
#include <optional>
#include <string>

namespace nemvo::platform {

// The `size` bytes of the key in `path`, made when the file is absent. The
// file must be a plain file of this account's (no link, one name); one that
// others may read is refused, since its key may be known. nullopt, with the
// reason in `error`, otherwise. Processes that make it at once end up with
// the same key: it is written whole under another name and then linked in.
std::optional<std::string> ReadOrMakeSecretKey(const std::string& path, size_t size, std::string& error);

}  // namespace nemvo::platform
