// The parts of a run that its wallets share: which endpoint each chain uses and the chain id it
// first answered, the transactions sent and not yet mined, the last nonces, a dry run's tally;
// each keeps what every wallet told it, from one thread or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "chain/chain_run.h"
#include "net/endpoints.h"

namespace tarnwick {
namespace {

eth::Hash hash_of(std::uint8_t byte) {
  eth::Hash hash;
  hash.bytes.fill(byte);
  return hash;
}

eth::Address address_of(std::uint8_t byte) {
  eth::Address address;
  address.bytes.fill(byte);
  return address;
}

TEST(EndpointBook, AChainMovesOnOnceForEveryWalletAndKeepsItsFirstChainId) {
  EndpointBook book;
  EXPECT_EQ(book.in_use("sepolia"), 0u);
  EXPECT_EQ(book.move_to("sepolia", 0, 1), 1u);
  // A wallet that still used endpoint 0 finds the chain moved on already: it follows, and the
  // chain does not skip endpoint 1.
  EXPECT_EQ(book.move_to("sepolia", 0, 2), 1u);
  EXPECT_EQ(book.move_to("sepolia", 1, 0), 0u);
  EXPECT_EQ(book.in_use("sova"), 0u);

  EXPECT_EQ(book.chain_id("sova"), std::nullopt);
  EXPECT_EQ(book.note_chain_id("sova", 7), 7u);
  EXPECT_EQ(book.note_chain_id("sova", 1), 7u);  // the chain's id stays what it first was
  EXPECT_EQ(book.chain_id("sova"), std::optional<std::uint64_t>(7));
  EXPECT_EQ(book.chain_id("sepolia"), std::nullopt);

  EXPECT_EQ(book.standing("sova", "http://a"), EndpointStanding::kUnknown);
  book.set_standing("sova", "http://a", EndpointStanding::kOtherChain);
  book.set_standing("sova", "http://b", EndpointStanding::kSameChain);
  EXPECT_EQ(book.standing("sova", "http://a"), EndpointStanding::kOtherChain);
  EXPECT_EQ(book.standing("sova", "http://b"), EndpointStanding::kSameChain);
  EXPECT_EQ(book.standing("sepolia", "http://a"), EndpointStanding::kUnknown);
}

TEST(SentTransactions, AreKnownByChainHashAndEndpointUntilSettled) {
  SentTransactions sent;
  sent.add("sova", hash_of(1), "http://a");
  EXPECT_TRUE(sent.sent_to("sova", hash_of(1), "http://a"));
  // Another endpoint of the chain may never have had the bytes; another chain is another.
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://b"));
  EXPECT_FALSE(sent.sent_to("sepolia", hash_of(1), "http://a"));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(2), "http://a"));
  sent.add("sova", hash_of(1), "http://b");
  EXPECT_TRUE(sent.sent_to("sova", hash_of(1), "http://b"));
  sent.settle("sova", hash_of(1));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://a"));
  EXPECT_FALSE(sent.sent_to("sova", hash_of(1), "http://b"));
}

// What an endpoint the chain moves to is given, and what the run's pending deposits will spend.
TEST(SentTransactions, KeepTheirBytesAndWhatTheySpendUntilSettled) {
  SentTransactions sent;
  const AllowanceUse use{address_of(7), address_of(1), address_of(8), 50};
  sent.add("sova", hash_of(1), "http://a", {0x01, 0x02}, use);
  sent.add("sova", hash_of(2), "http://a", {0x03});
  sent.add("sova", hash_of(2), "http://b", {0x09});  // the bytes kept are the first ones
  sent.add("sepolia", hash_of(3), "http://a", {0x04});
  std::vector<std::string> endpoints = sent.endpoints_of("sova", hash_of(2));
  std::sort(endpoints.begin(), endpoints.end());
  EXPECT_EQ(endpoints, (std::vector<std::string>{"http://a", "http://b"}));

  const std::vector<SentTransactions::Outstanding> for_b = sent.not_sent_to("sova", "http://b");
  ASSERT_EQ(for_b.size(), 1u);
  EXPECT_EQ(for_b[0].hash, hash_of(1));
  EXPECT_EQ(for_b[0].raw, (eth::Bytes{0x01, 0x02}));
  EXPECT_EQ(sent.not_sent_to("sova", "http://c").size(), 2u);
  EXPECT_EQ(sent.not_sent_to("sova", "http://c")[1].raw, (eth::Bytes{0x03}));

  const auto spent = sent.allowance_spent("sova", address_of(7), address_of(1), address_of(8));
  ASSERT_EQ(spent.size(), 1u);
  EXPECT_EQ(spent[0].first, hash_of(1));
  EXPECT_EQ(spent[0].second, 50);
  EXPECT_TRUE(sent.allowance_spent("sova", address_of(7), address_of(2), address_of(8)).empty());
  EXPECT_TRUE(sent.allowance_spent("sepolia", address_of(7), address_of(1), address_of(8)).empty());
  sent.settle("sova", hash_of(1));
  EXPECT_TRUE(sent.allowance_spent("sova", address_of(7), address_of(1), address_of(8)).empty());
  EXPECT_EQ(sent.not_sent_to("sova", "http://b").size(), 0u);
}

TEST(NonceBook, KeepsTheLastNonceOfEachWalletOnEachChain) {
  NonceBook nonces;
  nonces.note("sova", address_of(1), 4);
  nonces.note("sova", address_of(1), 5);
  nonces.note("sepolia", address_of(1), 9);
  EXPECT_EQ(nonces.last("sova", address_of(1)), std::optional<eth::uint256>(5));
  EXPECT_EQ(nonces.last("sepolia", address_of(1)), std::optional<eth::uint256>(9));
  EXPECT_EQ(nonces.last("sova", address_of(2)), std::nullopt);
}

TEST(NonceBook, TheNextNonceIsTheNodesCountOrOneMoreThanTheLastSentWhicheverIsLarger) {
  struct TestCase {
    std::optional<std::uint64_t> last;  // sent before, none: nothing yet
    std::uint64_t pending;              // the node's count
    std::uint64_t next;
  } cases[] = {
      {std::nullopt, 0, 0},
      {std::nullopt, 7, 7},
      {3, 0, 4},  // a count that forgets the pool
      {3, 4, 4},
      {3, 9, 9},  // another sender of the same key got ahead
  };
  for (const auto& c : cases) {
    NonceBook nonces;
    if (c.last) nonces.note("sova", address_of(1), *c.last);
    EXPECT_EQ(nonces.next("sova", address_of(1), c.pending), c.next) << c.pending;
    EXPECT_EQ(nonces.next("sepolia", address_of(1), c.pending), c.pending);
  }
  // A transaction no node got gives its nonce back, unless a later one went out since.
  NonceBook nonces;
  nonces.note("sova", address_of(1), 5);
  nonces.release("sova", address_of(1), 4);
  EXPECT_EQ(nonces.next("sova", address_of(1), 0), 6);
  nonces.release("sova", address_of(1), 5);
  EXPECT_EQ(nonces.next("sova", address_of(1), 0), 5);
  nonces.note("sova", address_of(2), 0);
  nonces.release("sova", address_of(2), 0);
  EXPECT_EQ(nonces.last("sova", address_of(2)), std::nullopt);
}

// Two wallets worked by two threads tell the shared parts of every transaction; nothing they
// told is lost.
TEST(ChainRun, TwoThreadsTellingTheSharedPartsAtOnceLoseNothing) {
  ChainRun run(/*dry_run=*/true);
  constexpr int kEach = 2000;
  const auto wallet = [&](std::uint8_t who) {
    for (int i = 0; i < kEach; ++i) {
      run.dry_run()->add(1, 10);
      eth::Hash hash = hash_of(who);
      hash.bytes[0] = static_cast<std::uint8_t>(i);
      hash.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      run.sent.add("sova", hash, "http://a");
      run.nonces.note("sova", address_of(who), i);
    }
  };
  std::thread first(wallet, 1);
  std::thread second(wallet, 2);
  first.join();
  second.join();
  const DryRun total = run.dry_run()->total();
  EXPECT_EQ(total.transactions, 2 * kEach);
  EXPECT_EQ(total.value_wei, eth::uint256(2 * kEach));
  EXPECT_EQ(total.fee_wei, boost::multiprecision::uint512_t(20 * kEach));
  for (std::uint8_t who : {1, 2}) {
    EXPECT_EQ(run.nonces.last("sova", address_of(who)), std::optional<eth::uint256>(kEach - 1));
    for (int i = 0; i < kEach; ++i) {
      eth::Hash hash = hash_of(who);
      hash.bytes[0] = static_cast<std::uint8_t>(i);
      hash.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      ASSERT_TRUE(run.sent.sent_to("sova", hash, "http://a")) << int{who} << " " << i;
    }
  }
  EXPECT_EQ(ChainRun().dry_run(), nullptr);  // a run that sends has no tally
}

}  // namespace
}  // namespace tarnwick
