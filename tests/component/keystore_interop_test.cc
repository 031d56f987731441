// Key files both ways with cast: files cast writes open here to cast's addresses, files this
// program writes (at geth's standard cost) open in cast; and a folder read again costs a key
// derivation only for content it has not opened before.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "eth/address.h"
#include "eth/hex.h"
#include "settings/key_account.h"
#include "settings/keystore_folder.h"
#include "settings/run_files.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/files.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// One password for the whole process, as for a run; not ASCII, so both sides must agree on
// its bytes.
constexpr const char* kPassword = "korrekt Pferd ☃ 电池";

class KeystoreInteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only the first line counts, without the white space at its end.
    setenv("TARNWICK_PASSWORD_FILE",
           password_dir().write("password.txt", std::string(kPassword) + " \t\nnot the password\n").c_str(),
           1);
  }
  static const TempDir& password_dir() {
    static TempDir folder;
    return folder;
  }

  // Runs cast; its whole output, with a failed run a test failure.
  static std::string cast(std::vector<std::string> args) {
    args.insert(args.begin(), cast_path());
    const auto [status, output] = run_command(args);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  static std::vector<std::string> addresses_of(const std::vector<PrivateKey>& keys) {
    std::vector<std::string> addresses;
    for (const PrivateKey& key : keys) addresses.push_back(eth::checksum_address(account_of(key).address));
    return addresses;
  }

  TempDir dir;
  const RunFiles files{dir.path()};
  KeyVault vault;
};

TEST_F(KeystoreInteropTest, FilesCastWritesOpenToCastsAddresses) {
  const std::string folder = dir.path() + "/cast";
  std::filesystem::create_directory(folder);
  const NamedPath named = files.named("cast");
  const std::string output = cast({"wallet", "new", folder, "--unsafe-password", kPassword, "-n", "3"});
  // "Created new encrypted keystore file: {path}" then "Address: {address}", per wallet.
  std::map<std::string, std::string> address_by_name;
  const std::regex created(R"(keystore file: \S*/([^/\s]+)\s+Address:\s+(0x[0-9a-fA-F]{40}))");
  for (std::sregex_iterator it(output.begin(), output.end(), created), end; it != end; ++it)
    address_by_name[(*it)[1]] = (*it)[2];
  ASSERT_EQ(address_by_name.size(), 3u) << output;
  std::vector<std::string> expected;  // in file-name order, as the folder is read
  for (const auto& [name, address] : address_by_name) {
    expected.push_back(address);
    EXPECT_EQ(Json::parse(read_file(folder + "/" + name))["crypto"]["kdfparams"]["n"], 8192);
  }
  const std::vector<PrivateKey> keys = load_keystore_keys(named, vault);
  EXPECT_EQ(addresses_of(keys), expected);
  for (const PrivateKey& key : keys) EXPECT_TRUE(key.source.starts_with("密钥文件 ")) << key.source;
}

TEST_F(KeystoreInteropTest, FilesWrittenHereOpenInCast) {
  // Two levels that do not exist yet, named from the run's folder: each is made for the
  // operator alone.
  const std::string folder = dir.path() + "/keys/new";
  const NamedPath named = files.named("keys/new");
  const eth::Account account = eth::account_from_key(kDevAccounts[3].private_key);
  const std::string name = write_keystore_file(named, account, eth::ScryptCost{}, vault);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(UTC--\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(\.\d{1,9})?Z--)" +
                                                lowered(eth::to_hex(account.address)))))
      << name;
  EXPECT_EQ(mode_of(folder + "/" + name), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() + "/keys"), 0700u);
  const Json file = Json::parse(read_file(folder + "/" + name));
  EXPECT_EQ(file["crypto"]["kdfparams"]["n"], 262144);
  EXPECT_EQ(file["crypto"]["kdfparams"]["r"], 8);
  EXPECT_EQ(file["crypto"]["kdfparams"]["p"], 1);
  EXPECT_EQ(read_file(folder + "/" + name).find(lowered(std::string(kDevAccounts[3].private_key).substr(2))),
            std::string::npos);

  const std::string shown =
      cast({"wallet", "address", "--keystore", folder + "/" + name, "--password", kPassword});
  EXPECT_NE(shown.find(std::string(kDevAccounts[3].address)), std::string::npos) << shown;
  // A password file with white space after the password opens it in cast as it does here.
  const std::string spaced = password_dir().write("spaced.txt", std::string(kPassword) + "  \t\n");
  const std::string from_file =
      cast({"wallet", "address", "--keystore", folder + "/" + name, "--password-file", spaced});
  EXPECT_NE(from_file.find(std::string(kDevAccounts[3].address)), std::string::npos) << from_file;
  // And here again, at geth's cost.
  EXPECT_EQ(addresses_of(load_keystore_keys(named, vault)),
            std::vector<std::string>{std::string(kDevAccounts[3].address)});
}

TEST_F(KeystoreInteropTest, AFolderReadAgainOpensOnlyContentItHasNotSeen) {
  const std::string folder = dir.path() + "/keys";
  const NamedPath named{folder, folder};
  const eth::ScryptCost cheap{.n = 4096, .r = 8, .p = 1};
  const std::string first =
      write_keystore_file(named, eth::account_from_key(kDevAccounts[1].private_key), cheap, vault);
  const std::string second =
      write_keystore_file(named, eth::account_from_key(kDevAccounts[2].private_key), cheap, vault);
  const std::size_t before = vault.opened.derivations();
  EXPECT_EQ(addresses_of(load_keystore_keys(named, vault)).size(), 2u);
  EXPECT_EQ(vault.opened.derivations(), before + 2);
  EXPECT_EQ(addresses_of(load_keystore_keys(named, vault)).size(), 2u);
  EXPECT_EQ(vault.opened.derivations(), before + 2) << "a second pass paid again";

  // A new file is seen and opened; a removed one is gone; a renamed one costs nothing.
  std::filesystem::remove(folder + "/" + first);
  write_keystore_file(named, eth::account_from_key(kDevAccounts[4].private_key), cheap, vault);
  std::filesystem::rename(folder + "/" + second, folder + "/zz-renamed.json");
  EXPECT_EQ(
      addresses_of(load_keystore_keys(named, vault)),
      (std::vector<std::string>{std::string(kDevAccounts[4].address), std::string(kDevAccounts[2].address)}));
  EXPECT_EQ(vault.opened.derivations(), before + 3);
}

}  // namespace
}  // namespace tarnwick::testing
