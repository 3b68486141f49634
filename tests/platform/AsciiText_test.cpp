// The case and blank rules of protocols and file formats: A-Z only, whatever
// the locale, and each format's own set of blanks.
#include "platform/AsciiText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string_view>

namespace nemvo::platform {
namespace {

TEST(AsciiText, OnlyTheLettersAToZChangeCase) {
  // A Latin-1 locale would fold these; a header name or a key must not.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(AsciiLowercase("Status: \xC9\xE9 Z@[`{"), "status: \xC9\xE9 z@[`{");
  EXPECT_FALSE(AsciiSameText("\xC9", "\xE9"));
  std::setlocale(LC_CTYPE, "C");
}

TEST(AsciiText, ComparesAsTheLettersCaseWereOne) {
  struct Case {
    std::string_view a, b;
    int order;
  } cases[] = {
      {"LibCrypto", "libcrypto", 0}, {"", "", 0},         {"abc", "ABD", -1}, {"ab", "AB c", -1},
      {"b", "A", 1},                 {"_", "a", -1},      {"\xE9", "e", 1},   {std::string_view("a\0b", 3), std::string_view("A\0B", 3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiCompareText(c.a, c.b), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(AsciiCompareText(c.b, c.a), -c.order) << c.b << " / " << c.a;
    EXPECT_EQ(AsciiSameText(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
  }
}

TEST(AsciiText, TrimsTheBlanksOfEachFormat) {
  struct Case {
    std::string_view text, blanks, trimmed;
  } cases[] = {
      {" \t key = v \r\n", kLineBlanks, "key = v"},
      {" \t key = v \r\n", kSpaceAndTab, "key = v \r\n"},
      {"\r\n", kLineBlanks, ""},
      {"", kSpaceAndTab, ""},
      {"x", kSpaceAndTab, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << c.text;

  EXPECT_EQ(TrimSpaceAndControls(std::string_view("\0\x01 a b\x1F\x20", 8)), "a b");
  // DEL and bytes above it are text.
  EXPECT_EQ(TrimSpaceAndControls("\x7F a \xA0"), "\x7F a \xA0");
  EXPECT_EQ(TrimSpaceAndControls(" \t\n"), "");
}

}  // namespace
}  // namespace nemvo::platform
