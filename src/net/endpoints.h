// Which of a chain's endpoints serves the run, the chain's id for the run, and which endpoints
// are known to serve that chain or another: once a call has moved on to a fallback, the
// fallback serves every later call of the run too, and a fallback of another chain never does.
// It also keeps which endpoints refused a batch of requests, so each is asked one by one after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {

/// What an endpoint answered to eth_chainId, measured against its chain's id for the run.
enum class EndpointStanding {
  kUnknown,     // not asked yet
  kSameChain,   // answered the chain's id
  kOtherChain,  // answered another id: never used
};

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
  /// Moves the chain from endpoint `from` to endpoint `to` and returns the one now in use:
  /// `to`, or, when another wallet has moved it on from `from` already, the one it moved to.
  std::size_t move_to(const std::string& chain, std::size_t from, std::size_t to);

  /// The chain's id for the run: the id the settings require, else the first one any of its
  /// endpoints answered; nothing before either.
  std::optional<std::uint64_t> chain_id(const std::string& chain) const;
  /// Notes `id` as an answer of the chain; only the first one is kept. Returns the chain's id.
  std::uint64_t note_chain_id(const std::string& chain, std::uint64_t id);

  /// What `endpoint` of `chain` is known to serve.
  EndpointStanding standing(const std::string& chain, const std::string& endpoint) const;
  void set_standing(const std::string& chain, const std::string& endpoint, EndpointStanding standing);

  /// Notes that `endpoint` of `chain` does not take batched requests; true the first time, so
  /// that it is said once.
  bool note_no_batches(const std::string& chain, const std::string& endpoint);
  /// False once `endpoint` of `chain` was noted so.
  bool takes_batches(const std::string& chain, const std::string& endpoint) const;

 private:
  struct Chain {
    std::size_t in_use = 0;
    std::optional<std::uint64_t> first_chain_id;
    std::map<std::string, EndpointStanding> endpoints;
    std::set<std::string> without_batches;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Chain> chains_;
};

}  // namespace tarnwick
