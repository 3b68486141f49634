// The parameters' decoder: both length encodings at their boundary, pairs
// cut at every byte across records, and limits that refuse a pair by its
// declared lengths before any of its bytes is held.
#include "fastcgi/FastCGIParams.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nemvo::fastcgi {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Concatenates each pair's wire bytes in order through AppendPair, with no record framing: the
// stream content the decoder is fed.
std::string Encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) TFastCGIParams::AppendPair(out, name, value);
  return out;
}

// Reads every held pair back in index order, duplicates and empty names or values included, so a
// test can compare it with what was encoded.
Pairs Decoded(const TFastCGIParams& params) {
  Pairs out;
  for (size_t i = 0; i < params.Count(); ++i) out.emplace_back(params.Pair(i));
  return out;
}

// For a 128-byte value the pair takes 1 (name length) + 4 (value length) + 1 ("N") + 128 = 134
// bytes; for 127 it takes 1 + 1 + 1 + 127 = 130.
TEST(FastCGIParams, LengthsTakeOneByteBelow128AndFourFromIt) {
  struct Line {
    size_t length;
    size_t encoded;  // bytes the length takes
  };
  for (const Line& line : {Line{0, 1}, Line{1, 1}, Line{127, 1}, Line{128, 4}, Line{65535, 4}, Line{200000, 4}}) {
    const std::string value(line.length, 'v');
    const std::string bytes = Encode({{"N", value}});
    EXPECT_EQ(bytes.size(), 1 + line.encoded + 1 + line.length) << line.length;
    if (line.encoded == 4) {
      // A four-byte length is marked by the top bit of its first byte, which is the byte right
      // after the name's one-byte length.
      EXPECT_EQ(static_cast<unsigned char>(bytes[1]) & 0x80, 0x80) << line.length;
    }
    // The first argument limits bytes of names and values held (here a MiB) and the second limits
    // the pair count, so only the encodings are under test, the 200000-byte value included.
    TFastCGIParams params(1 << 20, 16);
    params.Feed(bytes);
    params.End();
    ASSERT_EQ(params.State(), TFastCGIParams::TState::Whole) << line.length;
    EXPECT_EQ(params.Find("N"), std::optional<std::string_view>(value)) << line.length;
  }
}

// The pairs cover an empty name and value, a 130-byte name and 300-byte value that need four-byte
// lengths, and a value with NUL and high bytes.
TEST(FastCGIParams, PairsCutAnywhereAcrossRecordsReadTheSame) {
  const Pairs pairs = {{"REQUEST_METHOD", "POST"},
                       {"", ""},
                       {std::string(130, 'n'), std::string(300, 'v')},
                       {"EMPTY", ""},
                       {"BINARY", std::string("\0\x80\xFF", 3)}};
  const std::string bytes = Encode(pairs);
  // The cut runs from 0 to the full size inclusive, so an empty first or second piece and a split
  // inside every length, name and value are all tried.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    TFastCGIParams params(1 << 20, 16);
    params.Feed(std::string_view(bytes).substr(0, cut));
    params.Feed(std::string_view(bytes).substr(cut));
    params.End();
    ASSERT_EQ(params.State(), TFastCGIParams::TState::Whole) << cut;
    ASSERT_EQ(Decoded(params), pairs) << cut;
  }
  TFastCGIParams byByte(1 << 20, 16);
  for (char c : bytes) byByte.Feed(std::string_view(&c, 1));
  byByte.End();
  EXPECT_EQ(Decoded(byByte), pairs);
}

// Limits here are 100 bytes and 10 pairs, and held counts only name and value bytes. With two
// 60-byte values, "A" plus its value holds 61. The second pair would reach 122, so it is refused
// and held stays 61. The near-2 GB length is refused from the length alone, with nothing held.
TEST(FastCGIParams, LimitsHoldFromTheDeclaredLengths) {
  struct Line {
    const char* name;
    std::string bytes;
    TFastCGIParams::TState state;
    size_t held;  // bytes of names and values kept
  };
  // Each of these pairs holds 2 bytes, so ten of them hold 20, exactly at the count limit.
  const std::string tenPairs = Encode({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"},
                                       {"F", "6"}, {"G", "7"}, {"H", "8"}, {"I", "9"}, {"J", "0"}});
  const Line lines[] = {
      {"exactly at the size", Encode({{"NAME", std::string(96, 'x')}}), TFastCGIParams::TState::Whole, 100},
      {"a byte beyond the size", Encode({{"NAME", std::string(97, 'x')}}), TFastCGIParams::TState::BeyondBytes, 0},
      {"beyond only with the second pair", Encode({{"A", std::string(60, 'x')}, {"B", std::string(60, 'x')}}),
       TFastCGIParams::TState::BeyondBytes, 61},
      {"2 GB declared, nothing sent", std::string("\x01\xFF\xFF\xFF\xFF", 5), TFastCGIParams::TState::BeyondBytes, 0},
      {"exactly at the count", tenPairs, TFastCGIParams::TState::Whole, 20},
      {"one pair beyond the count", tenPairs + Encode({{"K", ""}}), TFastCGIParams::TState::BeyondCount, 20},
  };
  for (const Line& line : lines) {
    TFastCGIParams params(100, 10);
    params.Feed(line.bytes);
    // Whatever follows a refusal is not held either.
    if (line.state != TFastCGIParams::TState::Whole) params.Feed(Encode({{"MORE", std::string(10, 'z')}}));
    params.End();
    EXPECT_EQ(params.State(), line.state) << line.name;
    // Refused is true just when the state is not Whole, whichever limit was passed.
    EXPECT_EQ(params.Refused(), line.state != TFastCGIParams::TState::Whole) << line.name;
    EXPECT_EQ(params.Bytes(), line.held) << line.name;
  }
}

TEST(FastCGIParams, StreamEndingInsideAPairIsCut) {
  // The pair is laid out as one byte of name length, four of value length (200 is at least 128),
  // four of "NAME", then 200 of value: 209 bytes in all.
  const std::string pair = Encode({{"NAME", std::string(200, 'v')}});
  // Inside the name's length, the value's four-byte length, the name, the value.
  for (size_t end : {size_t(0), size_t(1), size_t(3), size_t(6), size_t(100), pair.size() - 1}) {
    TFastCGIParams params(1 << 20, 16);
    params.Feed(std::string_view(pair).substr(0, end));
    params.End();
    // An empty stream ends Whole with no pairs; any end before the pair's last byte leaves it Cut.
    EXPECT_EQ(params.State(), end == 0 ? TFastCGIParams::TState::Whole : TFastCGIParams::TState::Cut) << end;
  }
}

TEST(FastCGIParams, FirstOfTwoNamesAndClearedForTheNextRequest) {
  TFastCGIParams params(1 << 20, 16);
  params.Feed(Encode({{"X", "first"}, {"X", "second"}}));
  params.End();
  // Of two pairs with one name, Find returns the first; a name never sent gives nullopt.
  EXPECT_EQ(params.Find("X"), std::optional<std::string_view>("first"));
  EXPECT_EQ(params.Find("Y"), std::nullopt);
  // Clear returns the decoder to Reading and drops the held pairs, so the next request decodes
  // only its own pairs.
  params.Clear();
  EXPECT_EQ(params.State(), TFastCGIParams::TState::Reading);
  params.Feed(Encode({{"Y", "y"}}));
  params.End();
  EXPECT_EQ(Decoded(params), (Pairs{{"Y", "y"}}));
}

}  // namespace
}  // namespace nemvo::fastcgi
