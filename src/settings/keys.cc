/*
 * Gathers a run's private keys from one source: the key folder if one is set, else the accounts
 * file, else numbered environment variables. Each key carries its source, and either holds its
 * text outright or shares an opening that a background derivation fills in. Reading the text or
 * fault of such a key waits for that derivation, while open_ahead only queues it.
 */
#include "settings/keys.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "platform/files.h"
#include "settings/keystore_folder.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

// The file reader puts the path in front of its reason; the warn line names the path already.
std::string reason_without_path(const std::string& reason, const std::string& path) {
  const std::string prefix = path + ": ";
  // The search is pinned to position 0, so a path later in the reason stays: with path "a.txt",
  // "a.txt: denied" becomes "denied".
  if (reason.rfind(prefix, 0) == 0) return reason.substr(prefix.size());
  return reason;
}

}  // namespace

std::vector<std::string> read_lines_stripped(const NamedPath& file) {
  std::vector<std::string> lines;
  for (auto& numbered : read_numbered_lines(file)) lines.push_back(std::move(numbered.second));
  return lines;
}

std::vector<platform::NumberedLine> read_numbered_lines(const NamedPath& file) {
  try {
    return with_program_text([&] { return platform::read_trimmed_lines(file.path); });
  } catch (const std::exception& e) {
    logger.warn(fmt::format("读取 {} 失败: {}", file.written, reason_without_path(e.what(), file.path)));
    // An unreadable file looks the same to callers as an empty one, so load_private_keys goes on
    // to the environment.
    return {};
  }
}

PrivateKey::PrivateKey(std::string text, std::string source, std::string fault)
    : source(std::move(source)), text_(std::move(text)), fault_(std::move(fault)) {}

PrivateKey::PrivateKey(std::string source, std::shared_ptr<const KeyFileOpening> opening,
                       std::shared_ptr<platform::WorkBatch> batch, std::optional<eth::Address> stated)
    : source(std::move(source)), opening_(std::move(opening)), batch_(std::move(batch)), stated_(stated) {}

void PrivateKey::open_ahead() const {
  // A content refused before deriving has an opening but no derivation, so there is nothing to
  // queue. The batch is set by the same constructor as the opening.
  if (opening_ && opening_->derivation()) batch_->adopt(*opening_->derivation());
}

void open_ahead(const std::vector<PrivateKey>& keys, const std::vector<std::size_t>& positions) {
  // Position 3 is keys[2]; nothing is checked here, so each position must lie between 1 and
  // keys.size().
  for (const std::size_t position : positions) keys[position - 1].open_ahead();
}

std::string PrivateKey::text() const {
  if (!opening_) return text_;
  try {
    return opening_->get().key_hex;
  } catch (const std::exception&) {
    return {};  // fault() tells why
  }
}

std::string PrivateKey::fault() const {
  if (!opening_) return fault_;
  try {
    const OpenedKeyFile& opened = opening_->get();
    // Files of equal content share one opening, whose fault names no file, so the source is added
    // here; fault_ is returned as it was given.
    return opened.fault.empty() ? std::string() : fmt::format("{}: {}", source, opened.fault);
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", source, safe_text(e.what()));
  }
}

std::vector<PrivateKey> load_private_keys(const KeySource& source, KeyVault& vault, const KeyDemand& demand) {
  // A set folder decides alone: even when it yields no keys, neither other source is tried.
  if (source.keystore_folder) {
    logger.info(fmt::format("私钥来源: 密钥文件目录 {}", safe_text(source.keystore_folder->written)));
    return load_keystore_keys(*source.keystore_folder, vault, demand);
  }
  std::vector<PrivateKey> keys;
  if (source.accounts_file) {
    const std::string& path = source.accounts_file->written;
    for (auto& [number, line] : read_numbered_lines(*source.accounts_file))
      keys.emplace_back(std::move(line), fmt::format("{} 第 {} 行", path, number));
    // Sources are never mixed; a file without keys falls through to the variables.
    if (!keys.empty()) return keys;
  }
  // A gap ends the list: with 1 and 3 set but 2 unset, only the first is taken.
  for (int n = 1;; ++n) {
    const std::string name = fmt::format("PRIVATE_KEY_{}", n);
    const char* value = std::getenv(name.c_str());
    // Judged before trimming: a value of only spaces goes on, and gives an empty key.
    if (value == nullptr || *value == '\0') break;
    keys.emplace_back(text::trim_unicode(value), name);
  }
  return keys;
}

}  // namespace tarnwick
