// Key files opened on the derivation threads: each content's opening, asked for when a run reads
// its keys and waited for where its key is first needed, and the run's record of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "eth/account.h"
#include "eth/bytes.h"
#include "platform/background_work.h"

namespace tarnwick {

/// What one key file's content opened to: the key's hex, or the fault its wallet fails with
/// (kept without the file's name, which may change while the content stays).
struct OpenedKeyFile {
  std::string key_hex;
  std::string fault;
  /// The MAC refused the password (rather than the file being damaged or refused).
  bool wrong_password = false;
};

/// One content's opening with the run's password: known at once (refused before deriving), or
/// a derivation on a background thread and what it leaves. Shared by every file of that content
/// and every pass that reads it; safe to share between threads.
class KeyFileOpening {
 public:
  /// Opened or refused already.
  explicit KeyFileOpening(OpenedKeyFile opened);
  /// What `derivation` writes into `result` when it ends.
  KeyFileOpening(std::shared_ptr<const OpenedKeyFile> result, platform::BackgroundWork derivation);

  /// What the content opened to, after waiting for its derivation (BackgroundWork::wait: one
  /// not yet started goes first; a stop throws Interrupted at once).
  const OpenedKeyFile& get() const;
  /// True when get() would not wait.
  bool ready() const;
  /// The derivation, when the content needs one.
  const std::optional<platform::BackgroundWork>& derivation() const { return derivation_; }

 private:
  std::shared_ptr<const OpenedKeyFile> result_;
  std::optional<platform::BackgroundWork> derivation_;
};

/// How a key file's content is opened with the password, on a derivation thread:
/// eth::decrypt_keystore. A test may put a gate in front of it to hold derivations back.
using KeyDerivation =
    std::function<eth::Account(const nlohmann::ordered_json& document, std::string_view password)>;

/// The contents the program's run has opened (or is opening) with its password, by the
/// content's hash, so that a pass pays for the key derivation only for content it has not seen
/// (the password is fixed for the run, so a content that failed once fails again). Safe to
/// share between threads: one mutex, never held during a derivation.
class OpenedKeyFiles {
 public:
  OpenedKeyFiles() = default;
  OpenedKeyFiles(const OpenedKeyFiles&) = delete;
  OpenedKeyFiles& operator=(const OpenedKeyFiles&) = delete;

  /// The opening of the content of hash `content`, when there is one.
  std::shared_ptr<const KeyFileOpening> find(const eth::Hash& content) const;
  /// Keeps `opening` as the content's.
  void keep(const eth::Hash& content, std::shared_ptr<const KeyFileOpening> opening);
  /// How many derivations with the password have ended (each cost one key derivation), those
  /// that a stop left running included once they end.
  std::size_t derivations() const { return derivations_->load(); }
  /// What a derivation counts itself on when it ends, from its own thread (it outlives the
  /// vault, which a stop may end first).
  std::shared_ptr<std::atomic<std::size_t>> derivation_count() const { return derivations_; }
  /// True when the password has opened a content already.
  bool opened_any() const;

 private:
  mutable std::mutex mutex_;
  std::map<eth::Hash, std::shared_ptr<const KeyFileOpening>> opened_;
  std::shared_ptr<std::atomic<std::size_t>> derivations_ = std::make_shared<std::atomic<std::size_t>>(0);
};

/// The limits of a run's derivations: at most `threads` at once (0: no limit of the run's own),
/// never more than the cores this process may use, and together in no more memory than the
/// machine has available as the run starts them (each takes its file's KDF memory, 128·r·n
/// bytes for scrypt; a derivation alone may always run). Where the memory cannot be learnt,
/// one at a time.
platform::WorkLimits derivation_limits(std::size_t threads);

}  // namespace tarnwick
