// EIP-155 legacy signing: the published worked example and a table checked against cast.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "eth/abi.h"
#include "eth/account.h"
#include "eth/address.h"
#include "eth/error.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "support/devnet.h"

namespace tarnwick::eth {
namespace {

using testing::cast_output;
const std::string kCast = testing::cast_path();

SecretKey secret_of(const char* key) { return account_from_key(key).secret; }

TEST(SignLegacy, Eip155WorkedExample) {
  const LegacyTransaction tx{
      .nonce = 9,
      .gas_price = uint256("20000000000"),
      .gas = 21000,
      .to = parse_address("0x3535353535353535353535353535353535353535").value(),
      .value = uint256("1000000000000000000"),
      .data = {},
      .chain_id = 1,
  };
  const Bytes raw =
      sign_legacy(tx, secret_of("0x4646464646464646464646464646464646464646464646464646464646464646"));
  EXPECT_EQ(to_hex_prefixed(raw),
            "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a7640000"
            "8025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761a"
            "ecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  EXPECT_EQ(to_hex_prefixed(transaction_hash(raw)), cast_output({"keccak", to_hex_prefixed(raw)}));
}

TEST(SignLegacy, RejectsAnInvalidSecret) {
  const LegacyTransaction tx{0, 0, 21000, Address{}, 0, {}, 1};
  try {
    sign_legacy(tx, SecretKey{});
    ADD_FAILURE() << "signed with the zero key";
  } catch (const Error& e) {
    EXPECT_EQ(e.fault(), Fault::kKeyRange) << e.what();
  }
}

struct CallData {
  std::string signature;  // empty: no data
  std::vector<AbiValue> args;
  std::vector<std::string> cast_args;
};

struct TestCase {
  const char* name;
  const char* key;
  std::string nonce, gas_price, gas, value;
  std::uint64_t chain_id;
  const char* to;
  CallData call;
};

TEST(SignLegacy, MatchesCastMktx) {
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  const char* const portal = "0x5f5a404A5edabcDD80DB05E8e54A78c9EBF000C2";
  const std::string max256 = (~uint256(0)).str();
  const std::string max128 = ((uint256(1) << 128) - 1).str();
  const TestCase cases[] = {
      {"sepolia, nonce 0, no value",
       "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
       "0",
       "1000000000",
       "21000",
       "0",
       11155111,
       "0x70997970C51812dc3A010C7d01b50e0d17dc79C8",
       {}},
      {"chain 2^40",
       "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       "1",
       "20000000000",
       "21000",
       "1000000000000000000",
       std::uint64_t{1} << 40,
       "0x3535353535353535353535353535353535353535",
       {}},
      {"huge values",
       "0000000000000000000000000000000000000000000000000000000000000001",
       "18446744073709551614",
       max128,
       "30000000",
       max256,
       1,
       "0x0000000000000000000000000000000000000001",
       {}},
      {"largest chain id, zero gas",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140",
       "0",
       "0",
       "0",
       "0",
       ~std::uint64_t{0},
       "0xffffffffffffffffffffffffffffffffffffffff",
       {}},
      {"deposit call on sepolia",
       "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
       "5",
       "1500000000",
       "150000",
       "10000000000000000",
       11155111,
       portal,
       {"depositTransaction(address,uint256,uint64,bool,bytes)",
        {parse_address(portal).value(), uint256("10000000000000000"), uint256(100000), false, Bytes{}},
        {portal, "10000000000000000", "100000", "false", "0x"}}},
      {"token transfer, chain 2^40",
       "4646464646464646464646464646464646464646464646464646464646464646",
       "300",
       "7",
       "65000",
       "0",
       std::uint64_t{1} << 40,
       "0x3535353535353535353535353535353535353535",
       {"transfer(address,uint256)",
        {parse_address("0x70997970C51812dc3A010C7d01b50e0d17dc79C8").value(), uint256(123456789)},
        {"0x70997970C51812dc3A010C7d01b50e0d17dc79C8", "123456789"}}},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyTransaction tx{
        .nonce = uint256(c.nonce),
        .gas_price = uint256(c.gas_price),
        .gas = uint256(c.gas),
        .to = parse_address(c.to).value(),
        .value = uint256(c.value),
        .data = c.call.signature.empty() ? Bytes{} : encode_call(c.call.signature, c.call.args),
        .chain_id = c.chain_id,
    };
    std::vector<std::string> args{"mktx",
                                  "--legacy",
                                  "--private-key",
                                  c.key,
                                  "--nonce",
                                  c.nonce,
                                  "--gas-price",
                                  c.gas_price,
                                  "--gas-limit",
                                  c.gas,
                                  "--value",
                                  c.value,
                                  "--chain",
                                  std::to_string(c.chain_id),
                                  c.to};
    if (!c.call.signature.empty()) {
      args.push_back(c.call.signature);
      args.insert(args.end(), c.call.cast_args.begin(), c.call.cast_args.end());
    }
    EXPECT_EQ(to_hex_prefixed(sign_legacy(tx, secret_of(c.key))), cast_output(args));
  }
}

}  // namespace
}  // namespace tarnwick::eth
