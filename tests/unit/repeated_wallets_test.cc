// Keys that give one address: which wallets share it, and the line that says so.
#include "runs/repeated_wallets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

const std::string kA = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
const std::string kAddressA = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";
const std::string kB = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
const std::string kAddressB = "0x70997970C51812dc3A010C7d01b50e0d17dc79C8";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(RepeatedWallets, EachAddressGivenTwiceOrMoreIsOneLineInTheOrderOfItsFirstWallet) {
  const PrivateKey unusable{"", "密钥文件 x.json", "密钥文件 x.json: 密码错误或文件已损坏"};
  const std::string outside_the_curve = std::string(64, 'f');
  struct TestCase {
    const char* name;
    std::vector<std::string> keys;  // "!": a key file that gave no key
    std::vector<std::string> lines;
  } cases[] = {
      {"all different", {kA, kB}, {}},
      {"lines 1 and 3", {kA, kB, kA}, {"第 1 个与第 3 个钱包是同一地址 " + kAddressA}},
      {"written otherwise: 0x and upper case",
       {"0X" + upper(kA), kA},
       {"第 1 个与第 2 个钱包是同一地址 " + kAddressA}},
      {"three copies and a pair",
       {kB, kA, kA, kB, kA},
       {"第 1 个与第 4 个钱包是同一地址 " + kAddressB,
        "第 2 个、第 3 个与第 5 个钱包是同一地址 " + kAddressA}},
      {"keys without an address", {"c0ffee", "c0ffee", outside_the_curve, outside_the_curve, "!", "!"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PrivateKey> keys;
    for (const std::string& key : c.keys)
      keys.push_back(key == "!"
                         ? unusable
                         : PrivateKey{key, "accounts.txt 第 " + std::to_string(keys.size() + 1) + " 行"});
    std::vector<std::string> lines;
    for (const RepeatedWallet& repeated : find_repeated_wallets(keys))
      lines.push_back(repeated_wallet_text(repeated));
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace tarnwick
