// Signing of both kinds against real tools: the EIP-155 worked example, one table of fields
// signed by us and by cast (legacy and type 2), our type-2 bytes read back by cast, and sent to
// an anvil in London mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "chain/receipt_wait.h"
#include "eth/abi.h"
#include "eth/account.h"
#include "eth/address.h"
#include "eth/error.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "support/child_process.h"
#include "support/devnet.h"

namespace tarnwick::eth {
namespace {

using testing::cast_output;
const std::string kCast = testing::cast_path();

// Keys may come with or without "0x" and in either letter case, and the tables below use these
// forms.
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
  // Near the end, 0x25 is the signature's v: 35 + 2 * chain id + parity, here 35 + 2 * 1 + 0 = 37.
  // It is how a legacy signature is bound to its chain.
  EXPECT_EQ(to_hex_prefixed(raw),
            "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a7640000"
            "8025a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761a"
            "ecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  // The transaction hash is taken over the signed bytes, signature included.
  EXPECT_EQ(to_hex_prefixed(transaction_hash(raw)), cast_output({"keccak", to_hex_prefixed(raw)}));
}

TEST(SignLegacy, RejectsAnInvalidSecret) {
  // The fields are plain and in range, which leaves the all-zero key as the reason for a refusal.
  const LegacyTransaction tx{0, 0, 21000, Address{}, 0, {}, 1};
  // Caught by hand because EXPECT_THROW would check only the type, and the fault code matters
  // here. An exception of another type escapes and fails the test.
  try {
    sign_legacy(tx, SecretKey{});
    ADD_FAILURE() << "signed with the zero key";
  } catch (const Error& e) {
    EXPECT_EQ(e.fault(), Fault::kKeyRange) << e.what();
  }
}

// One call in two forms: typed arguments for our encoder and text for cast. Both have to describe
// the same values.
struct CallData {
  std::string signature;  // empty: no data
  std::vector<AbiValue> args;
  std::vector<std::string> cast_args;
};

struct TestCase {
  const char* name;
  const char* key;
  // gas_price is a legacy transaction's price and a type-2 transaction's fee cap, as
  // cast's --gas-price is; tip is the type-2 transaction's priority fee.
  std::string nonce, gas_price, tip, gas, value;
  std::uint64_t chain_id;
  const char* to;
  CallData call;
};

// Fields at the edges of their encodings, signed both ways and by both signers.
std::vector<TestCase> signing_cases() {
  const char* const portal = "0x5f5a404A5edabcDD80DB05E8e54A78c9EBF000C2";
  const std::string max256 = (~uint256(0)).str();
  // 2^128 - 1, the fee cap of the huge row; its tip of 2^127 stays below it.
  const std::string max128 = ((uint256(1) << 128) - 1).str();
  // Keys 1 and FFFF...4140 are the smallest and largest valid secp256k1 secrets. With the largest
  // chain id, a legacy v is at least 35 + 2 * (2^64 - 1) = 2^65 + 33, so it must not be computed
  // in 64 bits. No row has a tip above its cap, a rule that new rows should keep.
  return {
      {"sepolia, nonce 0, no value, tip as high as the cap",
       "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
       "0",
       "1000000000",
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
       "1500000000",
       "21000",
       "1000000000000000000",
       std::uint64_t{1} << 40,
       "0x3535353535353535353535353535353535353535",
       {}},
      {"huge values",
       "0000000000000000000000000000000000000000000000000000000000000001",
       "18446744073709551614",
       max128,
       (uint256(1) << 127).str(),
       "30000000",
       max256,
       1,
       "0x0000000000000000000000000000000000000001",
       {}},
      {"largest chain id, zero gas and fees",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140",
       "0",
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
       "100000000",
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
       "3",
       "65000",
       "0",
       std::uint64_t{1} << 40,
       "0x3535353535353535353535353535353535353535",
       {"transfer(address,uint256)",
        {parse_address("0x70997970C51812dc3A010C7d01b50e0d17dc79C8").value(), uint256(123456789)},
        {"0x70997970C51812dc3A010C7d01b50e0d17dc79C8", "123456789"}}},
  };
}

Bytes call_data(const TestCase& c) {
  // encode_call throws on a signature without parentheses, so a plain transfer has to bypass it.
  return c.call.signature.empty() ? Bytes{} : encode_call(c.call.signature, c.call.args);
}

// cast mktx for the row: a legacy transaction, or a type-2 one (cast's default).
std::vector<std::string> mktx_args(const TestCase& c, bool legacy) {
  // Nonce, fees, gas limit and chain are all spelled out, and no node URL is given, so the result
  // depends on the row alone.
  std::vector<std::string> args{"mktx",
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
                                std::to_string(c.chain_id)};
  if (legacy) {
    args.push_back("--legacy");
  } else {
    // The fee cap has already been passed as --gas-price; type 2 adds only the tip.
    args.insert(args.end(), {"--priority-gas-price", c.tip});
  }
  // Positional arguments come in a fixed order: the recipient, then the signature, then its
  // arguments.
  args.push_back(c.to);
  if (!c.call.signature.empty()) {
    args.push_back(c.call.signature);
    args.insert(args.end(), c.call.cast_args.begin(), c.call.cast_args.end());
  }
  return args;
}

TEST(SignLegacy, MatchesCastMktx) {
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  for (const TestCase& c : signing_cases()) {
    SCOPED_TRACE(c.name);
    const LegacyTransaction tx{
        .nonce = uint256(c.nonce),
        .gas_price = uint256(c.gas_price),
        .gas = uint256(c.gas),
        .to = parse_address(c.to).value(),
        .value = uint256(c.value),
        .data = call_data(c),
        .chain_id = c.chain_id,
    };
    // Whole signed transactions can be compared because both signers derive the signature's nonce
    // from the key and message. With a random one, two valid signatures would differ.
    EXPECT_EQ(to_hex_prefixed(sign_legacy(tx, secret_of(c.key))), cast_output(mktx_args(c, true)));
  }
}

// What cast decode-transaction reads from raw bytes: one JSON object, which cast writes as a
// JSON string holding it.
nlohmann::json cast_decoded(const Bytes& raw) {
  const auto [status, output] = testing::run_command({kCast, "decode-transaction", to_hex_prefixed(raw)});
  // A failed exit is recorded without stopping, and output that is not JSON then makes the parse
  // below throw, which ends the test.
  EXPECT_EQ(status, 0) << output;
  nlohmann::json decoded = nlohmann::json::parse(output);
  // When the outer value is a string, its content is parsed a second time; a bare object is
  // returned as it is.
  return decoded.is_string() ? nlohmann::json::parse(decoded.get<std::string>()) : decoded;
}

// Addresses are compared as text with the node's and cast's lower-case output, while the table's
// own addresses may have checksum capitals.
std::string lower_address(const Address& address) { return "0x" + to_hex(address); }

TEST(SignEip1559, MatchesCastMktxAndCastReadsItBack) {
  ASSERT_TRUE(std::filesystem::exists(kCast)) << kCast << " missing: run npm ci in devnet/";
  for (const TestCase& c : signing_cases()) {
    SCOPED_TRACE(c.name);
    // `gas_price` from the row becomes the fee cap here, matching what mktx_args passes to cast.
    const Eip1559Transaction tx{
        .chain_id = c.chain_id,
        .nonce = uint256(c.nonce),
        .max_priority_fee_per_gas = uint256(c.tip),
        .max_fee_per_gas = uint256(c.gas_price),
        .gas = uint256(c.gas),
        .to = parse_address(c.to).value(),
        .value = uint256(c.value),
        .data = call_data(c),
    };
    const Bytes raw = sign_eip1559(tx, secret_of(c.key));
    // Comes first because it covers every byte. The fields read back below then show which one is
    // wrong when the bytes differ.
    EXPECT_EQ(to_hex_prefixed(raw), cast_output(mktx_args(c, false)));

    const nlohmann::json decoded = cast_decoded(raw);
    // value() with a default turns a missing field into a failed comparison instead of an
    // exception, so the remaining fields are still checked.
    EXPECT_EQ(decoded.value("type", ""), "0x2");
    // Quantities are hex without leading zeros: chain 11155111 reads as 0xaa36a7, and zero as 0x0.
    EXPECT_EQ(decoded.value("chainId", ""), to_quantity(tx.chain_id));
    EXPECT_EQ(decoded.value("nonce", ""), to_quantity(tx.nonce));
    EXPECT_EQ(decoded.value("maxPriorityFeePerGas", ""), to_quantity(tx.max_priority_fee_per_gas));
    EXPECT_EQ(decoded.value("maxFeePerGas", ""), to_quantity(tx.max_fee_per_gas));
    EXPECT_EQ(decoded.value("gas", ""), to_quantity(tx.gas));
    EXPECT_EQ(decoded.value("to", ""), lower_address(tx.to));
    EXPECT_EQ(decoded.value("value", ""), to_quantity(tx.value));
    EXPECT_EQ(decoded.value("input", ""), to_hex_prefixed(tx.data));
    // The default is null, which is not equal to an empty array, so a missing access list fails
    // too.
    EXPECT_EQ(decoded.value("accessList", nlohmann::json()), nlohmann::json::array());
    // A signed transaction does not carry its sender; cast recovers it from the signature. A wrong
    // parity bit would give another address here.
    EXPECT_EQ(decoded.value("signer", ""), lower_address(account_from_key(c.key).address));
    EXPECT_EQ(decoded.value("hash", ""), to_hex_prefixed(transaction_hash(raw)));
  }
}

TEST(SignEip1559, AnvilInLondonModeMinesOurBytesAtBaseFeePlusTip) {
  testing::AnvilChain chain({.extra_args = {"--hardfork", "london"}});
  ChainClient client(chain.rpc_url(), RequestOptions{10, std::nullopt});
  const Account sender = account_from_key(testing::kDevAccounts[1].private_key);
  const nlohmann::json latest =
      testing::rpc_call(chain.rpc_url(), "eth_getBlockByNumber", nlohmann::json::array({"latest", false}));
  // Read before signing, because the fee cap is built from it.
  const uint256 base_fee = parse_quantity(latest.at("baseFeePerGas").get<std::string>()).value();
  const uint256 tip = 2'000'000'000;
  // Nonce 0 is right because the chain is new and this account has sent nothing. The base fee can
  // rise by at most an eighth per block, so twice its value leaves room. From a base fee of 1 gwei
  // the cap is 4 gwei, while the next block charges at most 1.125 + 2.
  const Eip1559Transaction tx{
      .chain_id = chain.chain_id(),
      .nonce = 0,
      .max_priority_fee_per_gas = tip,
      .max_fee_per_gas = 2 * base_fee + tip,
      .gas = 21000,
      .to = parse_address(testing::kDevAccounts[2].address).value(),
      .value = 12345,
      .data = {},
  };

  // The send itself checks that the node's hash is keccak256 of our bytes.
  const Hash hash = client.send_raw_transaction(sign_eip1559(tx, sender.secret)).hash;
  // Has to come before the lookups below: the effective price and block number exist only once the
  // transaction is mined.
  const nlohmann::json receipt = wait_for_receipt(client, hash, std::chrono::seconds(30));
  const nlohmann::json mined = testing::rpc_call(chain.rpc_url(), "eth_getTransactionByHash",
                                                 nlohmann::json::array({to_hex_prefixed(hash)}));
  EXPECT_EQ(mined.value("type", ""), "0x2");
  EXPECT_EQ(mined.value("maxPriorityFeePerGas", ""), to_quantity(tip));
  EXPECT_EQ(mined.value("maxFeePerGas", ""), to_quantity(tx.max_fee_per_gas));
  EXPECT_EQ(mined.value("from", ""), lower_address(sender.address));
  // 0x3039 is 12345, the value sent.
  EXPECT_EQ(mined.value("value", ""), "0x3039");
  // What the sender paid per gas: its block's base fee and the tip, not the cap.
  const nlohmann::json block = testing::rpc_call(chain.rpc_url(), "eth_getBlockByNumber",
                                                 nlohmann::json::array({receipt.at("blockNumber"), false}));
  // Taken from the block that holds the transaction, as its base fee need not equal the one read
  // before signing.
  const uint256 block_base_fee = parse_quantity(block.at("baseFeePerGas").get<std::string>()).value();
  EXPECT_EQ(receipt.value("effectiveGasPrice", ""), to_quantity(block_base_fee + tip));
  // Keeps the check above meaningful: if the sum equalled the cap, a node charging the full cap
  // would pass as well.
  EXPECT_LT(block_base_fee + tip, tx.max_fee_per_gas);
}

}  // namespace
}  // namespace tarnwick::eth
