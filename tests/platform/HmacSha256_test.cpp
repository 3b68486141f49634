/*
 * Checks the HMAC-SHA-256 signer against two fixed known answers, one of them with a key longer
 * than the hash's block, so the key has to be hashed first. It also checks that DigestsEqual tells
 * an exact digest from one with a single bit flipped. Instance reports failure through its error
 * argument and returns the same signer on each call.
 */
#include "platform/HmacSha256.h"

#include <gtest/gtest.h>

#include <string>

namespace nemvo::platform {
namespace {

TEST(HmacSha256, KnownAnswers) {
  std::string error;
  const THmacSha256* signer = THmacSha256::Instance(error);
  ASSERT_TRUE(signer) << error;
  EXPECT_EQ(error, "");
  // RFC 4231, test cases 1 and 6 (a key longer than SHA-256's block).
  struct Row {
    std::string key, data;
    THmacSha256Digest digest;
  };
  const Row rows[] = {
      {std::string(20, '\x0b'), "Hi There",
       {0xb0, 0x34, 0x4c, 0x61, 0xd8, 0xdb, 0x38, 0x53, 0x5c, 0xa8, 0xaf, 0xce, 0xaf, 0x0b, 0xf1, 0x2b,
        0x88, 0x1d, 0xc2, 0x00, 0xc9, 0x83, 0x3d, 0xa7, 0x26, 0xe9, 0x37, 0x6c, 0x2e, 0x32, 0xcf, 0xf7}},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       {0x60, 0xe4, 0x31, 0x59, 0x1e, 0xe0, 0xb6, 0x7f, 0x0d, 0x8a, 0x26, 0xaa, 0xcb, 0xf5, 0xb7, 0x7f,
        0x8e, 0x0b, 0xc6, 0x21, 0x37, 0x28, 0xc5, 0x14, 0x05, 0x46, 0x04, 0x0f, 0x0e, 0xe3, 0x7f, 0x54}},
  };
  for (const Row& row : rows) {
    THmacSha256Digest digest{};
    ASSERT_TRUE(signer->Sign(row.key, row.data, digest));
    EXPECT_EQ(digest, row.digest) << row.data;
    EXPECT_TRUE(DigestsEqual(digest, row.digest));
    // Flipping the lowest bit of the last byte shows that the comparison reaches the final byte
    // and does not stop at a prefix.
    digest[31] ^= 1;
    EXPECT_FALSE(DigestsEqual(digest, row.digest));
  }
  // The same signer on every call.
  EXPECT_EQ(THmacSha256::Instance(error), signer);
}

}  // namespace
}  // namespace nemvo::platform
