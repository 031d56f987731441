// RLP against the classic published vectors and the length-prefix boundaries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "eth/hex.h"
#include "eth/rlp.h"

namespace tarnwick::eth {
namespace {

// Copies by iterator range, so zero bytes inside the text are kept.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An encoded string item, ready to be compared or handed to encode_list, which takes items already
// encoded.
Bytes str(std::string_view text) { return rlp::encode(text_bytes(text)); }

// std::string can repeat a single character only; the expected hex needs a two-digit piece such as
// "61" repeated.
std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// The first length that no longer fits the short form; its first 55 bytes make the last that does.
const std::string kLorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";  // 56 bytes

TEST(Rlp, ByteStrings) {
  struct TestCase {
    std::string input;
    std::string encoded;
  };
  // A single byte below 0x80 stands for itself, while 0x80 needs the prefix 81. Up to 55 bytes the
  // prefix is 0x80 plus the length: 0x80 + 55 = b7. From 56 on, it is b7 plus the size of the
  // length, then the length: b8 38 for 56, b9 0400 for 1024. The zero byte is built by count
  // because a literal would end at it.
  const TestCase cases[] = {
      {"dog", "83646f67"},
      {"", "80"},
      {std::string(1, '\x00'), "00"},
      {std::string(1, '\x7f'), "7f"},
      {std::string(1, '\x80'), "8180"},
      {kLorem.substr(0, 55), "b7" + to_hex(text_bytes(kLorem.substr(0, 55)))},
      {kLorem, "b838" + to_hex(text_bytes(kLorem))},
      {std::string(1024, 'a'), "b90400" + repeated("61", 1024)},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.input.size()) + " bytes: " + c.input.substr(0, 20));
    EXPECT_EQ(to_hex(str(c.input)), c.encoded);
  }
}

TEST(Rlp, Integers) {
  struct TestCase {
    std::uint64_t value;
    const char* encoded;
  };
  // An integer is the byte string of its shortest big-endian form. Zero therefore has no bytes and
  // gives 80, not 00, and 1024 is 0x0400, giving 82 0400.
  const TestCase cases[] = {
      {0, "80"},
      {1, "01"},
      {15, "0f"},
      {127, "7f"},
      {128, "8180"},
      {1024, "820400"},
      {0xffffff, "83ffffff"},
      {~std::uint64_t{0}, "88ffffffffffffffff"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("value: " + std::to_string(c.value));
    EXPECT_EQ(to_hex(rlp::encode(c.value)), c.encoded);
    // The 256-bit overload must agree with the 64-bit one for each value both can hold.
    EXPECT_EQ(to_hex(rlp::encode(uint256(c.value))), c.encoded);
  }
  // 30 digits make 15 bytes, so the prefix is 0x80 + 15 = 8f. The largest value fills 32 bytes,
  // giving a0.
  const uint256 big("0x102030405060708090a0b0c0d0e0f2");
  EXPECT_EQ(to_hex(rlp::encode(big)), "8f102030405060708090a0b0c0d0e0f2");
  const uint256 max = ~uint256(0);
  EXPECT_EQ(to_hex(rlp::encode(max)), "a0" + std::string(64, 'f'));
}

TEST(Rlp, Lists) {
  const Bytes empty = rlp::encode_list({});
  const Bytes nested_empty = rlp::encode_list({empty});
  struct TestCase {
    const char* name;
    Bytes encoded;
    const char* expected;
  };
  // The prefix is 0xc0 plus the payload size in bytes, not the item count: "cat" and "dog" take 4
  // bytes each, giving c8. In the nested case the items take 1, 2 and 4 bytes, giving c7.
  const TestCase cases[] = {
      {"[]", empty, "c0"},
      {"[\"cat\",\"dog\"]", rlp::encode_list({str("cat"), str("dog")}), "c88363617483646f67"},
      {"[ [], [[]], [ [], [[]] ] ]",
       rlp::encode_list({empty, nested_empty, rlp::encode_list({empty, nested_empty})}), "c7c0c1c0c3c0c1c0"},
      {"[\"zw\", [4], 1]",
       rlp::encode_list(
           {str("zw"), rlp::encode_list({rlp::encode(std::uint64_t{4})}), rlp::encode(std::uint64_t{1})}),
       "c6827a77c10401"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hex(c.encoded), c.expected);
  }
}

TEST(Rlp, LongList) {
  // Eleven 5-byte items (55 payload bytes) still fit the short form; twelve need the long one.
  std::vector<Bytes> items(11, str("asdf"));
  // Each item is 84 and four letters. 11·5 = 55, and 0xc0 + 55 = f7.
  EXPECT_EQ(to_hex(rlp::encode_list(items)).substr(0, 2), "f7");
  items.push_back(str("asdf"));
  const Bytes encoded = rlp::encode_list(items);
  // 12·5 = 60 is 0x3c, which takes one length byte, so the prefix is f7 + 1 = f8 followed by 3c.
  EXPECT_EQ(to_hex(encoded).substr(0, 4), "f83c");
  EXPECT_EQ(encoded.size(), 2u + 60u);
}

}  // namespace
}  // namespace tarnwick::eth
