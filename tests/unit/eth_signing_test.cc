// Signed transactions of both kinds, byte for byte, against vectors published with other
// Ethereum libraries' tests and the Ethereum test suite.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "eth/account.h"
#include "eth/address.h"
#include "eth/error.h"
#include "eth/hex.h"
#include "eth/transaction.h"

namespace tarnwick::eth {
namespace {

// Goes through account_from_key, so the keys may be written in hex with the 0x prefix.
SecretKey secret_of(const char* key) { return account_from_key(key).secret; }

// value() throws on text that is not hex, so a mistyped vector fails the test instead of being
// used as empty bytes. An empty string is valid and means no call data.
Bytes bytes_of(const char* hex) { return from_hex(hex).value(); }

// The hash where the vector's source publishes one.
void expect_hash(const Bytes& raw, const char* expected) {
  // A null expectation skips the check; the signed bytes are still compared by the caller.
  if (expected != nullptr) {
    EXPECT_EQ(to_hex(transaction_hash(raw)), expected);
  }
}

const char* const kWeb3Key = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// Mixed case here, lower case in the other recipient: parse_address must take both, and the signed
// bytes hold the same 20 bytes either way.
const char* const kWeb3To = "0xF0109fC8DF283027b6285cc889F5aA624EaC1F55";
const char* const kBesuKey = "0x8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692be63";
// Its leading zero bytes must survive. An address is encoded as a fixed 20-byte string (prefix
// 94), not as an integer, which would lose them.
const char* const kBesuTo = "0x000000000000000000000000000000000000aaaa";

TEST(SignEip1559, PublishedVectors) {
  struct TestCase {
    const char* source;
    const char* key;
    std::uint64_t chain_id;
    // Amounts are decimal text because uint256 is built from text, so no value is limited to 64
    // bits. Tip, fee cap and value are in wei.
    const char *nonce, *tip, *fee_cap, *gas;
    const char* to;
    const char* value;
    const char* data;
    // Lower-case hex without a prefix, as to_hex writes it.
    const char* raw;
    const char* hash;  // none where the source gives none
  };
  // The first row reads: type byte 02, then f8 6e for a list of 110 bytes, chain id 01, nonce 80
  // (zero), tip 843b9aca00, fee cap 84b2d05e00, gas 826a40 (27200), 94 and the recipient, value
  // 843b9aca00, 80 for no data, c0 for an empty access list, 80 for y parity 0, then r and s
  // behind a0 each. Rows with y parity 1 have 01 in that place.
  const TestCase cases[] = {
      // web3.js 1.x, test/eth.accounts.signTransaction.js, London cases #25, #26, #28.
      {"web3.js #25, y parity 0", kWeb3Key, 1, "0", "1000000000", "3000000000", "27200", kWeb3To,
       "1000000000", "",
       "02f86e0180843b9aca0084b2d05e00826a4094f0109fc8df283027b6285cc889f5aa624eac1f55843b9aca0080c080a0d1290"
       "a118d"
       "51918c1ca17e3af0267c45efcd745cf42e78eabc444c424d6bcf37a003c81e1fda169575023a94200ee034128747f91020e70"
       "4abae"
       "e30dbcfc785c36",
       "82c19b39a6b7eaa0492863a8b236fad5018f267b4977c270ddd5228c4cbda60e"},
      {"web3.js #26, fee cap 14 wei above the tip", kWeb3Key, 1, "0", "1000000000", "1000000014", "27200",
       kWeb3To, "1000000000", "",
       "02f86e0180843b9aca00843b9aca0e826a4094f0109fc8df283027b6285cc889f5aa624eac1f55843b9aca0080c080a0eb8ca"
       "6017e"
       "6926503ce11c404ba9b61f30d53ea934857e4f4489f43a6c189cf8a03655ba42b2fdcabdb3363cb39e7f672baa91455632e02"
       "bab27"
       "f92e1a275ca833",
       "488a813f2286f7c015947aa13133bdae49ec75ae1c8f5eba80034d71a038dca8"},
      {"web3.js #28, y parity 1", kWeb3Key, 1, "0", "3342013000", "3413306400", "27200", kWeb3To,
       "1000000000", "",
       "02f86e018084c733124884cb72ec20826a4094f0109fc8df283027b6285cc889f5aa624eac1f55843b9aca0080c001a08896f"
       "b9a5c"
       "033e0163b073cf7a951a1db2dca41b26b4188f13a05158eb26fd32a005e8855691199cd0b6dcae88f3325c374e2f0697b9c52"
       "8a5c1"
       "0d5bd8dfb6a3e3",
       "d5b7290a477b9c421d39e61d0f566ec33276fb49b9ff85cfd6152a18f1c92dab"},
      // ethereumjs, packages/tx/test/testData/eip1559.ts (from Besu; its envelope there is
      // wrapped once more as an RLP string), entries 0, 2 and 8; the hash of entry 0 is
      // the one its eip1559.spec.ts checks.
      {"ethereumjs 0, chain 4", kBesuKey, 4, "819", "75853", "121212", "35552", kBesuTo, "43203529", "",
       "02f86e048203338301284d8301d97c828ae094000000000000000000000000000000000000aaaa8402933bc980c080a00f924"
       "cb684"
       "12c8f1cfd74d9b581c71eeaf94fff6abdde3e5b02ca6b2931dcf47a07dd1c50027c3e31f8b565e25ce68a5072110f61fce5ee"
       "e81b1"
       "95dd51273c2f83",
       "2e564c87eb4b40e7f469b2eec5aa5d18b0b46a24e8bf0919439cfb0e8fcae446"},
      {"ethereumjs 2, y parity 1", kBesuKey, 4, "985", "66377", "136097", "68541", kBesuTo, "32531825", "",
       "02f86f048203d983010349830213a183010bbd94000000000000000000000000000000000000aaaa8401f0657180c001a08c0"
       "3a86e"
       "85789ee9a1b42fa0a86d316fca262694f8c198df11f194678c2c2d35a028f8e7de02b35014a17b6d28ff8c7e7be6860e7265a"
       "c162f"
       "b721f1aeae75643c",
       nullptr},
      {"ethereumjs 8, three-byte value", kBesuKey, 4, "939", "45216", "91648", "45047", kBesuTo, "2782905",
       "",
       "02f86c048203ab82b0a08301660082aff794000000000000000000000000000000000000aaaa832a76b980c001a0191f0f666"
       "7a20c"
       "efc0b454e344cc01108aafbdc4e4e5ed88fdd1b5d108495b31a020879042b0f8d3807609f18fe42a9820de53c8a0ea1d0a2d5"
       "0f8f5"
       "e92a94f00d",
       nullptr},
      // ethers v5, packages/tests/src.ts/test-providers.ts: the NONCE_EXPIRED case, a
      // self-transfer signed by Wallet(id("foobar1234")), whose key is keccak256("foobar1234").
      {"ethers v5, Goerli", "0x95630da372dbb7378c3b60b55b139e8521e7a7d6a6a150758308a0cc218ab271", 5, "0",
       "1500000000", "1500000020", "100000", "0x75544911a6f2e69ceea374f3f7e5ea9c987ece09", "314159", "",
       "02f86e05808459682f008459682f14830186a09475544911a6f2e69ceea374f3f7e5ea9c987ece098304cb2f80c001a0d9585"
       "a780d"
       "de9e7d8c855aacec0564054b49114931fd7e320e4e983009d864f7a050bee916f2770ef17367256d8bccfbc49885467a6ba27"
       "cf5cc5"
       "7e8553c73a191",
       nullptr},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.source);
    // Designated initializers must follow the order in which the struct declares its members, so
    // reordering the struct means reordering these.
    const Eip1559Transaction tx{
        .chain_id = c.chain_id,
        .nonce = uint256(c.nonce),
        .max_priority_fee_per_gas = uint256(c.tip),
        .max_fee_per_gas = uint256(c.fee_cap),
        .gas = uint256(c.gas),
        .to = parse_address(c.to).value(),
        .value = uint256(c.value),
        .data = bytes_of(c.data),
    };
    // Comparing whole signatures works only because signing is deterministic: the same key and
    // transaction must give the same r and s on each run. A random signing nonce would give valid
    // signatures that match none of these rows.
    const Bytes raw = sign_eip1559(tx, secret_of(c.key));
    EXPECT_EQ(to_hex(raw), c.raw);
    // The hash is taken over the signed bytes just produced, so it covers the type byte and the
    // signature too.
    expect_hash(raw, c.hash);
  }
}

TEST(SignEip1559, RejectsAnInvalidSecret) {
  // The values go by position: chain 1, nonce, tip and fee cap 0, gas 21000, the zero address,
  // value 0 and no data.
  const Eip1559Transaction tx{1, 0, 0, 0, 21000, Address{}, 0, {}};
  try {
    // A valid secp256k1 key lies between 1 and the group order less one, so zero is just below the
    // range. It must be refused with an error and not yield bytes.
    sign_eip1559(tx, SecretKey{});
    // Without this line a call that returned normally would let the test pass.
    ADD_FAILURE() << "signed with the zero key";
  } catch (const Error& e) {
    EXPECT_EQ(e.fault(), Fault::kKeyRange) << e.what();
  }
}

// The legacy bytes the program has always sent: they must not change under the type-2 code.
TEST(SignLegacyVectors, StayByteForByte) {
  struct TestCase {
    const char* source;
    const char* key;
    std::uint64_t chain_id;
    // A single gas price stands where the type-2 form has a tip and a fee cap.
    const char *nonce, *gas_price, *gas;
    const char* to;
    const char* value;
    const char* data;
    const char* raw;
    const char* hash;
  };
  const char* const kWeb3OtherKey = "0xbe6383dad004f233317e46ddb46ad31b16064d14447a95cc1d8c8d4bc61c3728";
  // No type byte comes first: the bytes start with the list prefix. The chain id is folded into v
  // as 2·chain + 35 + parity, so chain 1 gives 37 (25 in hex) or 38 (26). In the first row 80 is
  // the empty data, 25 is v, and r and s follow. With call data, as in the last row, 84 0123abcd
  // stands in place of that 80.
  const TestCase cases[] = {
      // EIP-155's own example.
      {"EIP-155 example", "0x4646464646464646464646464646464646464646464646464646464646464646", 1, "9",
       "20000000000", "21000", "0x3535353535353535353535353535353535353535", "1000000000000000000", "",
       "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd"
       "939bc"
       "2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297"
       "fb196"
       "6a3b6d83",
       nullptr},
      // web3.js 1.x, test/eth.accounts.signTransaction.js.
      {"web3.js, v 38", kWeb3Key, 1, "0", "20000000000", "21000", kWeb3To, "1000000000", "",
       "f868808504a817c80082520894f0109fc8df283027b6285cc889f5aa624eac1f55843b9aca008026a0afa02d193471bb97408"
       "1585d"
       "aabf8a751d4decbb519604ac7df612cc11e9226da04bf1bd55e82cebb2b09ed39bbffe35107ea611fa212c2d9a1f1ada49520"
       "77118",
       "ab0f71614c37231d71ae521ce188a9c7c9d5e976124a91f62f9f125348dd0326"},
      {"web3.js, r and s of 31 bytes", kWeb3Key, 1, "0", "0", "31853", kWeb3To, "0", "",
       "f85d8080827c6d94f0109fc8df283027b6285cc889f5aa624eac1f558080269f22f17b38af35286ffbb0c6376c86ec91c20ec"
       "bad93"
       "f84913a0cc15e7580cd99f83d6e12e82e3544cb4439964d5087da78f74cefeec9a450b16ae179fd8fe20",
       "b0c5e2c6b29eeb0b9c1d63eaa8b0f93c02ead18ae01cb7fc795b0612d3e9d55a"},
      {"web3.js, price of one wei", kWeb3Key, 1, "0", "1", "31853", kWeb3To, "0", "",
       "f85f8001827c6d94f0109fc8df283027b6285cc889f5aa624eac1f55808026a074dcecc6b8ad09ca09882ac1088eac145e799"
       "f56ea"
       "3f5b5fe8fcb52bbd3ea4f7a03d49e02af9c239b1b8aea8a7ac9162862dec03207f9f59bc38a4f2b9e42077a9",
       "fe1f3da48513409d62210b76d3493190fed19e4d54f0aa4283715184bff68e0b"},
      {"web3.js, r with a leading zero digit", kWeb3Key, 1, "0", "234567897654321", "2000000", kWeb3To,
       "1000000000", "",
       "f86a8086d55698372431831e848094f0109fc8df283027b6285cc889f5aa624eac1f55843b9aca008025a009ebb6ca057a053"
       "5d618"
       "6462bc0b465b561c94a295bdb0621fc19208ab149a9ca0440ffd775ce91a833ab410777204d5341a6f9fa91216a6f3ee2c051"
       "fea6a"
       "0428",
       "d8f64a42b57be0d565f385378db2f6bf324ce14a594afc05de90436e9ce01f60"},
      {"web3.js, call data, nonce 10", kWeb3OtherKey, 1, "10", "230000000000", "50000",
       "0xFCAd0B19bB29D4674531d6f115237E16AfCE377c", "1000000000000000000", "0x0123abcd",
       "f8700a85358d117c0082c35094fcad0b19bb29d4674531d6f115237e16afce377c880de0b6b3a7640000840123abcd25a0496"
       "e628e"
       "8348a24312ded09ee3d99d85b1b8f947725aa382dcf4003b7389d5aaa00c1b1cfdd66c510fd708d33279a1a61e53dff3c6ced"
       "67cf7"
       "f7b830862d6e2029",
       "42fb18cc20b10438c6b4bcb4f3fc777a72195caf3e8b6ddc671df4a249e84ba7"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.source);
    // The chain id is not a list item of its own in the signed result; it shows only through v,
    // and a changed id also changes what is signed.
    const LegacyTransaction tx{
        .nonce = uint256(c.nonce),
        .gas_price = uint256(c.gas_price),
        .gas = uint256(c.gas),
        .to = parse_address(c.to).value(),
        .value = uint256(c.value),
        .data = bytes_of(c.data),
        .chain_id = c.chain_id,
    };
    // The same determinism is needed here as for type 2, since r and s are compared digit by
    // digit.
    const Bytes raw = sign_legacy(tx, secret_of(c.key));
    EXPECT_EQ(to_hex(raw), c.raw);
    // Five of the six rows carry a hash; the first has none and is checked by its bytes alone.
    expect_hash(raw, c.hash);
  }
}

// The hash of signed bytes made elsewhere (signatures the test suite chose), the type byte of
// a typed transaction included: what the program checks a node's answer to a send against.
TEST(TransactionHash, EthereumTestsVectors) {
  // There is no key field: these rows start from finished bytes, so they test transaction_hash
  // apart from the signing code.
  struct TestCase {
    const char* source;
    const char* raw;
    const char* hash;
  };
  // In the first row r and s are the same number, a chosen signature and not one made by signing
  // with a known key. The second starts with 02 and has a 31-byte fee cap (prefix 9f), far beyond
  // 64 bits; its hash is right only if the leading 02 is hashed along with the list.
  const TestCase cases[] = {
      {"TransactionTests/EIP155/ttTransactionTestEip155VitaliksTests.json, Vitalik_1",
       "f864808504a817c800825208943535353535353535353535353535353535353535808025a0044852b2a670ade5407e78fb286"
       "3c51de9"
       "fcb96542a07186fe3aeda6bb8a116da0044852b2a670ade5407e78fb2863c51de9fcb96542a07186fe3aeda6bb8a116d",
       "b1e2188bc490908a78184e4818dca53684167507417fdb4c09c2d64d32a9896a"},
      {"TransactionTests/ttEIP1559/GasLimitPriceProductOverflowtMinusOne.json",
       "02f885018084773594009f02ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff82520894095e7baea"
       "6a6c7c4"
       "c2dfeb977efac326af552d878080c080a05cbd172231fc0735e0fb994dd5b1a4939170a260b36f0427a8a80866b063b948a07"
       "c230f7f"
       "578dd61785c93361b9871c0706ebfa6d06e3f4491dc9558c5202ed36",
       "dad8bff3ecfcf95169b1d5625b47f3372be795802bc4fe570991cf332f609334"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.source);
    // bytes_of turns the text into bytes first, as the hash covers the bytes and not their hex
    // digits.
    EXPECT_EQ(to_hex(transaction_hash(bytes_of(c.raw))), c.hash);
  }
}

}  // namespace
}  // namespace tarnwick::eth
