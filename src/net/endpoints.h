// Which of a chain's endpoints serves the run, and the chain id the chain answered first: once
// a call has moved on to a fallback, the fallback serves every later call of the run too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

/// The run's record of its chains, by chain name ("sepolia"). Shared by every wallet of a
/// run; one mutex, held for one look-up or change.
class EndpointBook {
 public:
  EndpointBook() = default;
  EndpointBook(const EndpointBook&) = delete;
  EndpointBook& operator=(const EndpointBook&) = delete;

  /// The index, into the chain's list of endpoints (the primary first), of the one in use:
  /// 0 until a call moves on.
  std::size_t in_use(const std::string& chain) const;
  /// Moves the chain on from endpoint `from` to the next of its `count` endpoints (after the
  /// last, the first again) and returns that one's index; when another wallet has moved it
  /// on from `from` already, the endpoint it moved to.
  std::size_t move_on(const std::string& chain, std::size_t from, std::size_t count);

  /// The chain id the chain answered first in this run, if it has answered.
  std::optional<std::uint64_t> chain_id(const std::string& chain) const;
  /// Notes `id` as an answer of the chain; only the first one is kept.
  void note_chain_id(const std::string& chain, std::uint64_t id);

 private:
  struct Chain {
    std::size_t in_use = 0;
    std::optional<std::uint64_t> first_chain_id;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Chain> chains_;
};

}  // namespace tarnwick
