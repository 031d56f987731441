// ABI call data checked against `cast calldata`, argument checks, and return decoders.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "eth/abi.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "support/devnet.h"

namespace tarnwick::eth {
namespace {

using testing::cast_output;
const std::string kCast = testing::cast_path();

// For literals that are known to be well formed; the result is unwrapped without a check of its
// own.
Address address(const char* text) { return parse_address(text).value(); }

TEST(FunctionSelector, KnownSelectors) {
  struct TestCase {
    const char* signature;
    const char* selector;
  };
  const TestCase cases[] = {
      {"transfer(address,uint256)", "a9059cbb"},
      {"balanceOf(address)", "70a08231"},
      {"approve(address,uint256)", "095ea7b3"},
      {"allowance(address,address)", "dd62ed3e"},
      {"decimals()", "313ce567"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.signature);
    // to_hex writes no "0x", so the selectors in the table go without it too.
    EXPECT_EQ(to_hex(function_selector(c.signature)), c.selector);
  }
}

TEST(EncodeCall, MatchesCast) {
  // Stops before the table, so a missing tool gives one clear hint instead of a failure for each
  // row.
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  const char* const to = "0x3535353535353535353535353535353535353535";
  // One byte more than a word, so the encoding has to pad the data to 64 bytes while its length
  // word still says 33.
  const Bytes thirty_three(33, 0xab);
  // `args` and `cast_args` hold the same values, typed for encode_call and as text for cast.
  // Change them together, or the two encodings differ for no fault of the encoder.
  struct TestCase {
    const char* signature;
    std::vector<AbiValue> args;
    std::vector<std::string> cast_args;
  };
  // The mint row puts bytes before a static argument. Its head has four words, so the third holds
  // the offset 128 and the data follows after the 7.
  const TestCase cases[] = {
      {"depositTransaction(address,uint256,uint64,bool,bytes)",
       {address(to), uint256("10000000000000000"), uint256(100000), false, Bytes{}},
       {to, "10000000000000000", "100000", "false", "0x"}},
      {"depositTransaction(address,uint256,uint64,bool,bytes)",
       {address(to), ~uint256(0), uint256(~std::uint64_t{0}), true, thirty_three},
       {to, (~uint256(0)).str(), std::to_string(~std::uint64_t{0}), "true", to_hex_prefixed(thirty_three)}},
      {"transfer(address,uint256)", {address(to), uint256(1)}, {to, "1"}},
      {"mint(address,uint8,bytes,uint256)",
       {address(to), uint256(255), Bytes{0x01, 0x02}, uint256(7)},
       {to, "255", "0x0102", "7"}},
      {"decimals()", {}, {}},
  };
  for (const TestCase& c : cases) {
    // The parentheses are needed: without them the first + would join two C strings, which does
    // not compile.
    SCOPED_TRACE(c.signature + (" with " + std::to_string(c.args.size()) + " args"));
    std::vector<std::string> cast_args{"calldata", c.signature};
    cast_args.insert(cast_args.end(), c.cast_args.begin(), c.cast_args.end());
    EXPECT_EQ(to_hex_prefixed(encode_call(c.signature, c.args)), cast_output(cast_args));
  }
}

TEST(EncodeCall, RejectsMismatchedArguments) {
  const Address to{};
  struct TestCase {
    const char* name;
    const char* signature;
    std::vector<AbiValue> args;
  };
  // The overflow rows use the first value past each range, 2^64 and 256. MatchesCast covers the
  // largest values that fit, 2^64 - 1 and 255.
  const TestCase cases[] = {
      {"too few", "transfer(address,uint256)", {to}},
      {"too many", "transfer(address,uint256)", {to, uint256(1), uint256(2)}},
      {"address given a number", "transfer(address,uint256)", {uint256(1), uint256(1)}},
      {"uint256 given a bool", "transfer(address,uint256)", {to, true}},
      {"bool given a number", "f(bool)", {uint256(1)}},
      {"bytes given an address", "f(bytes)", {to}},
      {"uint64 overflow", "f(uint64)", {uint256(1) << 64}},
      {"uint8 overflow", "f(uint8)", {uint256(256)}},
      {"unsupported type", "f(int256)", {uint256(1)}},
      {"space in signature", "transfer(address, uint256)", {to, uint256(1)}},
      {"no parentheses", "transfer", {}},
      {"no name", "(uint256)", {uint256(1)}},
      {"empty type", "f(uint256,)", {uint256(1)}},
      {"unclosed", "f(uint256", {uint256(1)}},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(encode_call(c.signature, c.args), std::invalid_argument);
  }
}

TEST(AbiDecode, SingleWords) {
  // Builds a big-endian word whose value is `last`, in byte 31. Sizes above 32 add zero bytes
  // behind it, and sizes below 32 give only zeros, so there `last` has no effect.
  auto word = [](std::uint8_t last, std::size_t size = 32) {
    Bytes data(size, 0);
    if (size >= 32) data[31] = last;
    return data;
  };
  Bytes big(32, 0);
  // The last byte is 0, so a decoder that looked only there would read 0 or false. decode_uint8
  // and decode_bool have to check the upper bytes and return nothing.
  big[30] = 0x01;  // 256

  EXPECT_EQ(decode_uint256(word(42)), uint256(42));
  EXPECT_EQ(decode_uint256(word(42, 64)), uint256(42)) << "trailing words are ignored";
  EXPECT_EQ(decode_uint256(Bytes(32, 0xff)), ~uint256(0));
  // Data one byte short of a word is refused rather than padded.
  EXPECT_EQ(decode_uint256(word(0, 31)), std::nullopt);
  EXPECT_EQ(decode_uint256(Bytes{}), std::nullopt);

  EXPECT_EQ(decode_uint8(word(18)), std::uint8_t{18});
  EXPECT_EQ(decode_uint8(word(255)), std::uint8_t{255});
  EXPECT_EQ(decode_uint8(big), std::nullopt);
  EXPECT_EQ(decode_uint8(word(18, 31)), std::nullopt);

  EXPECT_EQ(decode_bool(word(0)), false);
  EXPECT_EQ(decode_bool(word(1)), true);
  // Only 0 and 1 are booleans; other values are not taken as true.
  EXPECT_EQ(decode_bool(word(2)), std::nullopt);
  EXPECT_EQ(decode_bool(big), std::nullopt);
  EXPECT_EQ(decode_bool(word(1, 31)), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::eth
