// The spreadsheet form of the wallet report: its bytes, RFC 4180 quoting, and no formula a
// peer could plant.
#include "runs/report_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "console/exact_json.h"

namespace tarnwick {
namespace {

const std::string kHead = "\xEF\xBB\xBF序号,地址,Sepolia ETH,Sova ETH,wBTC,积分,连续打卡,上次打卡,错误\r\n";

TEST(ReportCsvTest, OneRowPerWalletInExactDecimals) {
  WalletReading full;
  full.position = 1;
  full.address = "0x70997970C51812dc3A010C7d01b50e0d17dc79C8";
  full.sepolia_wei = eth::uint256("1500000000000000000");
  full.sova_wei = eth::uint256("123456789012345678901");
  full.wbtc = TokenBalance{eth::uint256(150000000), 8};
  full.points = parse_exact_json(
      R"({"canCheckIn":true,"streak":99999999999999999999,"totalPoints":320.9,"lastCheckIn":"2025-01-01T08:00:00Z"})");

  WalletReading failed;  // a key without an address: only its place and why
  failed.position = 2;
  failed.errors = {"无法从私钥导出地址（accounts.txt 第 2 行）", "第二项"};

  WalletReading partial;  // a node down, an answer with a bad streak, a timestamp as a number
  partial.position = 3;
  partial.address = "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC";
  partial.sepolia_wei = eth::uint256(0);
  partial.points = parse_exact_json(R"({"streak":-4,"totalPoints":"7","lastCheckIn":1700000000})");
  partial.errors = {"Sova 余额读取失败: 连接被拒绝"};

  WalletReading bad_points = partial;
  bad_points.position = 4;
  bad_points.points = parse_exact_json(R"({"streak":null,"totalPoints":1,"lastCheckIn":"x"})");
  bad_points.errors = {"积分查询失败: 应答中的 streak 或 totalPoints 无效"};

  EXPECT_EQ(wallet_report_csv({}), kHead);
  EXPECT_EQ(wallet_report_csv({full, failed, partial, bad_points}),
            kHead +
                "1,0x70997970C51812dc3A010C7d01b50e0d17dc79C8,1.5,123.456789012345678901,1.5,320,"
                "99999999999999999999,2025-01-01T08:00:00Z,\r\n"
                "2,,,,,,,,无法从私钥导出地址（accounts.txt 第 2 行）；第二项\r\n"
                "3,0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC,0.0,,,7,-4,1700000000,Sova 余额读取失败: "
                "连接被拒绝\r\n"
                "4,0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC,0.0,,,,,,"
                "积分查询失败: 应答中的 streak 或 totalPoints 无效\r\n");
}

TEST(ReportCsvTest, PeersTextsAreQuotedAndNeverAFormula) {
  struct TestCase {
    std::string last_check_in;  // as the service sent it
    std::string field;          // as it stands in the row
  } cases[] = {
      {"=HYPERLINK(\"http://evil.example\",\"点我\")",
       "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"点我\"\")\""},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\tx", "\\tx"},  // a peer's control characters are escaped, as on the screen
      {"a,b", "\"a,b\""},
      {"a\r\nb", "a\\r\\nb"},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" =1", " =1"},
      {"2025-01-01", "2025-01-01"},
  };
  for (const auto& c : cases) {
    WalletReading reading;
    reading.position = 1;
    reading.points = Json{{"streak", 1}, {"totalPoints", 2}, {"lastCheckIn", c.last_check_in}};
    EXPECT_EQ(wallet_report_csv({reading}), kHead + "1,,,,,2,1," + c.field + ",\r\n") << c.last_check_in;
  }
}

TEST(ReportCsvTest, FieldsQuotedAsRfc4180AndFormulasDisarmed) {
  struct TestCase {
    std::string text;
    std::string field;     // csv_field(text)
    std::string disarmed;  // formula_safe(text)
  } cases[] = {
      {"", "", ""},
      {"plain 文本", "plain 文本", "plain 文本"},
      {"a,b", "\"a,b\"", "a,b"},
      {"\"", "\"\"\"\"", "\""},
      {"line\r\nnext", "\"line\r\nnext\"", "line\r\nnext"},
      {"lf\nonly", "\"lf\nonly\"", "lf\nonly"},
      {"=1+1", "=1+1", "'=1+1"},
      {"+1", "+1", "'+1"},
      {"-1", "-1", "'-1"},
      {"@x", "@x", "'@x"},
      {"\t=1", "\t=1", "'\t=1"},
      {"\r=1", "\"\r=1\"", "'\r=1"},
      {"'quoted", "'quoted", "'quoted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.field) << c.text;
    EXPECT_EQ(formula_safe(c.text), c.disarmed) << c.text;
  }
}

}  // namespace
}  // namespace tarnwick
