// Keccak-256 against published digests (original Keccak padding, not SHA3-256).
#include <gtest/gtest.h>

#include <string>

#include "eth/hex.h"
#include "eth/keccak.h"

namespace tarnwick::eth {
namespace {

struct TestCase {
  // A std::string carries its own length, so the input is hashed at exactly that many bytes.
  std::string input;
  const char* digest;
};

TEST(Keccak256, PublishedVectors) {
  // The empty input hashes a block of padding alone; 200 bytes fill one block of 136 and leave 64
  // for a second.
  const TestCase cases[] = {
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"The quick brown fox jumps over the lazy dog",
       "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
      // 200 bytes: more than one 136-byte block.
      {std::string(200, '\xa3'), "3a57666b048777f2c953dc4456f45a2588e1cb6f2da760122d530ac2ce607d4a"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.input.size()) + " bytes: " + c.input.substr(0, 50));
    // The casts pick the overload: text here, raw bytes below. Both must give the same digest,
    // also for 0xa3, which is negative where char is signed.
    EXPECT_EQ(to_hex(keccak256(std::string_view(c.input))), c.digest);
    const Bytes bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(to_hex(keccak256(std::span<const std::uint8_t>(bytes))), c.digest);
  }
}

}  // namespace
}  // namespace tarnwick::eth
