// The file of --wallets-file: which lines give a wallet, which are passed over, and the exact
// problem of the first line that is neither (named by its number, never quoted).
#include "runs/address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eth/address.h"

namespace tarnwick {
namespace {

// Feeds whole texts of a wallets file to parse_address_list under the name retry.txt and compares
// what comes back. A text gives either its wallets or a SelectionError, so one faulty line also
// discards the good addresses above it. The two constants are checksummed spellings: they build
// the texts and are the expected result too, because a parsed address is turned back into text
// with checksum_address before it is compared.
constexpr const char* kFirst = "0x70997970C51812dc3A010C7d01b50e0d17dc79C8";
constexpr const char* kSecond = "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC";

TEST(AddressListTest, LinesGiveTheirAddressesOrTheFirstFaultyLine) {
  struct TestCase {
    const char* what;
    std::string text;
    std::vector<std::string> addresses;  // EIP-55, in file order
    std::vector<std::string> where;
    // Empty when the text is accepted; it is compared on both paths below.
    std::string problem;
  };
  // 64 hex digits where an address has 40. It stands outside the table because the catch block
  // searches the messages for it.
  const std::string key = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
  const TestCase cases[] = {
      {"one a line, any case, with and without 0x",
       "0x70997970c51812dc3a010c7d01b50e0d17dc79c8\n3C44CDDDB6A900FA2B585DD299E03D12FA4293BC\n",
       {kFirst, kSecond},
       {"retry.txt 第 1 行", "retry.txt 第 2 行"},
       ""},
      {"blank lines, comments, spaces, CR LF and a BOM",
       "\xEF\xBB\xBF# failed on Monday\r\n\r\n   " + std::string(kFirst) + "  # first\r\n\t#\r\n" + kSecond,
       {kFirst, kSecond},
       {"retry.txt 第 3 行", "retry.txt 第 5 行"},
       ""},
      {"the address column cut from a failure line",
       std::string(kFirst) + ":\n",
       {kFirst},
       {"retry.txt 第 1 行"},
       ""},
      {"failure lines from the screen and the log, their count lines passed over",
       "[✗] 失败: 2 " + std::string(kFirst) +
           ": INSUFFICIENT_WBTC_BALANCE（共 2 次失败）\n"
           "2026-12-18T08:15:00.123+08:00 [✗] 失败: 7 " +
           kSecond +
           ": 打卡失败 # 429\n"
           "[✗] 失败: 3 笔交易\n[✗] 失败: 1 个钱包\n失败: 2 笔交易，1 个钱包打卡\n[⚠] 未确认: 2 笔交易\n",
       {kFirst, kSecond},
       {"retry.txt 第 1 行", "retry.txt 第 2 行"},
       ""},
      {"a private key pasted by mistake, never quoted",
       "# keys\n" + key + "\n",
       {},
       {},
       "retry.txt 第 2 行 不是地址"},
      {"an address one digit short", std::string(kFirst).substr(0, 41), {}, {}, "retry.txt 第 1 行 不是地址"},
      {"a failure line naming a key's place, not an address",
       "[✗] 失败: 2 accounts.txt 第 2 行: 私钥格式无效\n",
       {},
       {},
       "retry.txt 第 1 行 不是地址"},
      {"the line a list of more than 20 ends with",
       std::string(kFirst) + "\n[✗] …另有 3 个\n",
       {},
       {},
       "retry.txt 第 2 行 不是地址"},
      {"a wallet whose transaction may still land",
       std::string(kFirst) + "\n[⚠] 未确认: 4 " + kSecond + ": 交易已发送但尚未确认\n",
       {},
       {},
       "retry.txt 第 2 行 是未确认的钱包（它的交易仍可能上链），不应重新运行"},
      {"nothing but comments", "# none today\n\n", {}, {}, ""},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    try {
      const std::vector<ListedWallet> listed = parse_address_list(test.text, "retry.txt");
      // Reached only when nothing was thrown, so a row that expects a problem fails here instead
      // of passing unnoticed.
      EXPECT_EQ(test.problem, "");
      std::vector<std::string> addresses, where;
      for (const ListedWallet& wallet : listed) {
        // The address is dereferenced on the next line, so an absent one has to end the test here.
        ASSERT_TRUE(wallet.address);
        addresses.push_back(eth::checksum_address(*wallet.address));
        where.push_back(wallet.where);
      }
      EXPECT_EQ(addresses, test.addresses);
      EXPECT_EQ(where, test.where);
    } catch (const SelectionError& e) {
      // A row that should be accepted fails here if it throws, since its problem is empty.
      EXPECT_EQ(e.what(), test.problem);
      // Checked for whichever row threw, not just the one with the key in its text.
      EXPECT_EQ(std::string(e.what()).find(key), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tarnwick
