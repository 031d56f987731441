// The program's words for the account library's faults, and keys named by their source.
#include "settings/key_account.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "eth/address.h"

namespace tarnwick {
namespace {

TEST(AccountOf, NamesTheKeysSourceAndTheReasonNeverTheKey) {
  const std::string good = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  struct TestCase {
    std::string key;
    const char* source;
    std::string message;  // empty: the key gives an account
  } cases[] = {
      {good, "accounts.txt 第 1 行", ""},
      {good.substr(1), "accounts.txt 第 3 行",
       "无法从私钥导出地址（accounts.txt 第 3 行）: 私钥格式无效（需要 64 位十六进制）"},
      {"0x" + good.substr(0, 63) + "g", "PRIVATE_KEY_2",
       "无法从私钥导出地址（PRIVATE_KEY_2）: 私钥格式无效（需要 64 位十六进制）"},
      {std::string(64, '0'), "PRIVATE_KEY_1",
       "无法从私钥导出地址（PRIVATE_KEY_1）: 私钥无效（超出 secp256k1 范围）"},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "keys 第 9 行",
       "无法从私钥导出地址（keys 第 9 行）: 私钥无效（超出 secp256k1 范围）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      const eth::Account account = account_of({c.key, c.source});
      EXPECT_EQ(c.message, "") << "accepted";
      EXPECT_EQ(eth::checksum_address(account.address), "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(AccountFaultText, EveryFaultInTheProgramsWords) {
  struct TestCase {
    eth::Error fault;
    std::string text;
  } cases[] = {
      {{eth::Fault::kKeyFormat, "private key is not 64 hex digits"}, "私钥格式无效（需要 64 位十六进制）"},
      {{eth::Fault::kKeyRange, "private key outside the secp256k1 range"}, "私钥无效（超出 secp256k1 范围）"},
      {{eth::Fault::kNoRandomness, "no secure random bytes"}, "无法取得安全随机数"},
      {{eth::Fault::kNoContext, "secp256k1_context_create failed"}, "无法创建 secp256k1 上下文"},
      {{eth::Fault::kContextSeed, "secp256k1_context_randomize failed"}, "无法初始化 secp256k1 上下文"},
      // A defect, not a fault of the operator's: the developer's text is the most useful one.
      {{eth::Fault::kLibrary, "secp256k1_ec_pubkey_serialize failed"},
       "secp256k1_ec_pubkey_serialize failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(account_fault_text(c.fault), c.text) << c.fault.what();
}

}  // namespace
}  // namespace tarnwick
