// The trace channel's access as the configuration gives it: switched off
// only by "0", the group's name trimmed, an empty one for every account, and
// the build's default wherever the key (or the whole file) is missing.
#include "db/TraceAccess.h"

#include <gtest/gtest.h>

#include "support/TempDirectory.h"

namespace nemvo {
namespace {

// The trace value turns tracing off only when it reads as an off word after trimming, as " 0\t"
// shows; "1", "00" and "maybe" leave the build's setting. A present group, trimmed, replaces the
// build's group even when empty.
TEST(TraceAccess, FromTheConfigurationsValues) {
  const TTraceAccess build = BuildTraceAccess();
  struct Case {
    const char* trace;
    std::optional<std::string_view> group;
    TTraceAccess expected;
  };
  const Case cases[] = {
      {"", std::nullopt, build},
      {"0", std::nullopt, {false, build.group}},
      {" 0\t", std::nullopt, {false, build.group}},
      {"00", std::nullopt, build},
      {"1", std::nullopt, build},
      {"no", std::nullopt, {false, build.group}},
      {"FALSE", std::nullopt, {false, build.group}},
      {"maybe", std::nullopt, build},
      {"", "staff", {true, "staff"}},
      {"", "  staff ", {true, "staff"}},
      {"", "", {true, ""}},
      {"", " ", {true, ""}},
      {"0", "staff", {false, "staff"}},
  };
  for (const Case& c : cases) {
    // Each case is labelled with its inputs, an absent group named apart from an empty one.
    SCOPED_TRACE(std::string("trace \"") + c.trace + "\", group " +
                 (c.group ? "\"" + std::string(*c.group) + "\"" : std::string("absent")));
    EXPECT_EQ(TraceAccessFrom(c.trace, c.group), c.expected);
  }
}

// Each case has its own file, named after it, in a temporary directory, so no case reads another's
// keys.
TEST(TraceAccess, FromTheConfigurationFile) {
  testing::TempDirectory dir;
  const TTraceAccess build = BuildTraceAccess();
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    TTraceAccess expected;
  };
  const Case cases[] = {
      {"no file", nullptr, build},
      {"no keys", "[Nemvo.FrameWork]\nDBSuporte=x:y\n", build},
      {"both keys", "[Nemvo.FrameWork]\nSQLTrace=0\nSQLTraceGroup=staff\n", {false, "staff"}},
      {"an empty group", "[Nemvo.FrameWork]\nSQLTraceGroup=\n", {true, ""}},
      {"off in words", "[Nemvo.FrameWork]\nSQLTrace=Off\n", {false, build.group}},
      {"no", "[Nemvo.FrameWork]\nSQLTrace=no\n", {false, build.group}},
      {"neither on nor off", "[Nemvo.FrameWork]\nSQLTrace=maybe\n", build},
      {"keys of another section", "[Other]\nSQLTrace=0\nSQLTraceGroup=staff\n", build},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The path is built even when no file is written, so the "no file" case reads a path that does
    // not exist.
    const std::string path = dir.PathOf(std::string(c.what) + ".Config");
    if (c.text) dir.Write(std::string(c.what) + ".Config", c.text);
    // Only keys under the named section count; the same keys elsewhere leave the build's default.
    EXPECT_EQ(TraceAccessFromFile(path, "Nemvo.FrameWork", "SQLTrace", "SQLTraceGroup"), c.expected);
  }
}

}  // namespace
}  // namespace nemvo
