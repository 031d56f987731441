// The deposit's call shapes: reading the operator's preference, the attempt order, the call data.
#include "chain/call_shape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eth/abi.h"
#include "eth/address.h"
#include "eth/hex.h"

namespace tarnwick {
namespace {

using S = CallShape;

// Joins the signatures with single spaces, so that order and repeats are compared in one string;
// an empty list gives an empty text.
std::string names(const std::vector<CallShape>& shapes) {
  std::string text;
  for (CallShape shape : shapes) text += (text.empty() ? "" : " ") + shape_signature(shape);
  return text;
}

// Spaces are dropped wherever they stand, even inside a word, so "u int256,addr ess" reads as
// "uint256,address". A tab, a line feed or a no-break space stays in the text and spoils the
// match, as do capitals and the surrounding deposit(...).
TEST(PreferredShape, OnlySpacesAreIgnoredAndTheRestMustMatchExactly) {
  struct TestCase {
    const char* preference;
    // nullopt stands both for a blank preference and for one that matches no shape; the result
    // does not tell them apart.
    std::optional<CallShape> expected;
  } cases[] = {
      {"uint256,address", S::kAmountReceiver},
      {" uint256 , address ", S::kAmountReceiver},
      {"u int256,addr ess", S::kAmountReceiver},
      {"address,uint256", S::kReceiverAmount},
      {"  address,  uint256", S::kReceiverAmount},
      {"uint256", S::kAmount},
      {" uint256 ", S::kAmount},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"deposit(uint256,address)", std::nullopt},
      {"UINT256,ADDRESS", std::nullopt},
      {"Uint256", std::nullopt},
      {"uint256,\taddress", std::nullopt},
      {"uint256,address\n", std::nullopt},
      {"uint256\xC2\xA0,address", std::nullopt},  // a no-break space is not a space here
      {"uint256;address", std::nullopt},
      {"uint,address", std::nullopt},
      {"address", std::nullopt},
      {"uint256,address,uint256", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferred_shape(c.preference), c.expected) << "preference '" << c.preference << "'";
  }
}

// The preferred shape is put in front without being taken out of the fixed list. No preference
// therefore gives three attempts and a preference gives four: with kAmount the order is amount,
// amount and receiver, amount again, receiver and amount.
TEST(CandidateShapes, PreferredFirstThenTheFixedThreeSoItComesTwice) {
  struct TestCase {
    std::optional<CallShape> preferred;
    const char* expected;
  } cases[] = {
      {std::nullopt, "deposit(uint256,address) deposit(uint256) deposit(address,uint256)"},
      {S::kAmountReceiver,
       "deposit(uint256,address) deposit(uint256,address) deposit(uint256) deposit(address,uint256)"},
      {S::kAmount, "deposit(uint256) deposit(uint256,address) deposit(uint256) deposit(address,uint256)"},
      {S::kReceiverAmount,
       "deposit(address,uint256) deposit(uint256,address) deposit(uint256) deposit(address,uint256)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(candidate_shapes(c.preferred)), c.expected)
        << "preferred " << (c.preferred ? shape_signature(*c.preferred) : "none");
  }
}

// Call data is a 4-byte selector followed by one 32-byte word per argument: 68 bytes for the
// two-argument shapes and 36 for kAmount, which leaves the receiver out.
TEST(ShapeArguments, EachShapeEncodesAmountAndReceiverInItsOrder) {
  const eth::Address receiver = eth::parse_address("0x70997970C51812dc3A010C7d01b50e0d17dc79C8").value();
  // Given as text because 10^20 is above 2^64, about 1.8 * 10^19, and would not fit an integer
  // literal.
  const eth::uint256 amount("100000000000000000000");  // 100 at 18 decimals: beyond 64 bits
  const std::string amount_word = "0000000000000000000000000000000000000000000000056bc75e2d63100000";
  // An address fills the low 20 bytes of its word, so 24 zero digits come first. The digits are
  // lower case because the hex output carries no checksum capitals.
  const std::string receiver_word = "00000000000000000000000070997970c51812dc3a010c7d01b50e0d17dc79c8";
  // Selectors are the published ones of these signatures, not computed by the code under test.
  struct TestCase {
    CallShape shape;
    std::string expected;
  } cases[] = {
      {S::kAmountReceiver, "0x6e553f65" + amount_word + receiver_word},
      {S::kAmount, "0xb6b55f25" + amount_word},
      {S::kReceiverAmount, "0x47e7ef24" + receiver_word + amount_word},
  };
  for (const auto& c : cases) {
    // The selector comes from the signature and the words from shape_arguments, so a disagreement
    // between the two about the argument order shows up here.
    const eth::Bytes data =
        eth::encode_call(shape_signature(c.shape), shape_arguments(c.shape, amount, receiver));
    EXPECT_EQ(eth::to_hex_prefixed(data), c.expected) << shape_signature(c.shape);
  }
}

}  // namespace
}  // namespace tarnwick
