// Where the wallets' private keys come from: the accounts file, else PRIVATE_KEY_n.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eth/bytes.h"
#include "eth/scrypt_cost.h"
#include "platform/background_work.h"
#include "platform/files.h"
#include "settings/key_opening.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The file's non-empty lines trimmed as platform::trimmed_lines trims them, in order; an
/// empty sequence when nothing is there, or after one warn line (naming the file as written)
/// when it cannot be read.
std::vector<std::string> read_lines_stripped(const NamedPath& file);

/// One private key and where it was read, so a fault can be pointed at without showing
/// the key: "accounts.txt 第 3 行" (the settings' path as written, lines counted from 1,
/// blank ones included), "PRIVATE_KEY_2" or "密钥文件 {name}". A key file's key may still be
/// opening on a derivation thread: text() and fault() wait for it (a stop throws Interrupted
/// at once), from any thread. While any key of a reading is held, the derivations that reading
/// queued go on; once the last is gone, those not yet started are withdrawn.
class PrivateKey {
 public:
  /// A key read as text, or (with a `fault`) a key file that gave none.
  PrivateKey(std::string text, std::string source, std::string fault = {});
  /// The key of a key file whose content `opening` opens, in `batch`; `stated` is the address
  /// the file names.
  PrivateKey(std::string source, std::shared_ptr<const KeyFileOpening> opening,
             std::shared_ptr<platform::WorkBatch> batch, std::optional<eth::Address> stated);

  /// The key's text; empty when it gave none.
  std::string text() const;
  /// Why a key file gave no key (text is then empty): the error line its wallet fails with,
  /// "{source}: {reason}"; empty when it gave one.
  std::string fault() const;
  /// True when text() and fault() would not wait.
  bool ready() const { return !opening_ || opening_->ready(); }
  /// The address a key file names (its "address" member), known before it opens: a file opens
  /// to the key of that address or not at all. nullopt for a key read as text and a file that
  /// names none.
  const std::optional<eth::Address>& stated_address() const { return stated_; }
  /// A key file's opening, shared by every file of the same content; null for a key read as
  /// text.
  const KeyFileOpening* opening() const { return opening_.get(); }
  /// Queues this key file's derivation behind those already queued, when it waits for nobody
  /// yet (load_private_keys without open_all); nothing for a key read as text.
  void open_ahead() const;

  std::string source;

 private:
  std::string text_;
  std::string fault_;
  std::shared_ptr<const KeyFileOpening> opening_;
  std::shared_ptr<platform::WorkBatch> batch_;
  std::optional<eth::Address> stated_;
};

/// How a run will use its keys, which decides how a key folder's files are opened: on up to
/// `threads` derivations at once (as derivation_limits allows), all queued at once, or none
/// until the walk names those it takes (open_ahead).
struct KeyDemand {
  /// Derivations at once at most: the wallets the run works at once; 0: as many as the machine
  /// allows (a check, which opens every file).
  std::size_t threads = 0;
  /// Every file's derivation queued as it is read; false: each waits for open_ahead or for its
  /// key to be asked for, so that a walk over some of the wallets opens only theirs.
  bool open_all = true;
};

/// Queues the derivations of the keys at `positions` (from 1), in that order: a walk's keys,
/// opened ahead of it in the order it takes them.
void open_ahead(const std::vector<PrivateKey>& keys, const std::vector<std::size_t>& positions);

/// Where the keys come from, as the settings name them.
struct KeySource {
  /// files.accounts when it is a text; otherwise no file is read and the environment decides.
  std::optional<NamedPath> accounts_file;
  /// files.keystore when set: a folder of key files that replaces both other sources.
  std::optional<NamedPath> keystore_folder;
  /// The scrypt cost of new key files (runtime.keystore_scrypt_n lowers n).
  eth::ScryptCost new_file_cost;
};

/// The file's non-empty trimmed lines as read_lines_stripped gives them, each with its line
/// number counted from 1 (blank lines count).
std::vector<platform::NumberedLine> read_numbered_lines(const NamedPath& file);

struct KeyVault;  // keystore_folder.h

/// With a key folder, one info line naming it and its keys (load_keystore_keys, opened with
/// `vault` as `demand` says); otherwise the accounts file's keys, or else PRIVATE_KEY_1,
/// PRIVATE_KEY_2, ... up to the first unset or empty one. Never fails but for Interrupted.
std::vector<PrivateKey> load_private_keys(const KeySource& source, KeyVault& vault,
                                          const KeyDemand& demand = {});

}  // namespace tarnwick
