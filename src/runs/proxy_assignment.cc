/*
 * Decides which line of the proxy file each wallet goes out through, and keeps that choice in a
 * JSON state file between runs. plan_proxy_lines does the deciding without file access: it reads
 * the kept object, fills in new or changed lines and reports them. planned_proxy_lines runs it on
 * a copy that is then dropped, while proxy_slots runs it inside the state file's update, or on
 * such a copy in a dry run, then turns the plan into one slot per position.
 */
#include "runs/proxy_assignment.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "runs/run_context.h"
#include "settings/key_account.h"
#include "settings/state_file.h"

namespace tarnwick {
namespace {

// A wallet's kept line and the member that holds it, so a change keeps the member's spelling.
struct Kept {
  std::string member;
  std::size_t line;
};

// Rekeys the file's object by parsed address, so spelling plays no part in lookups; if two members
// spell one address, the later one read wins. One bad entry fails the whole file.
std::map<eth::Address, Kept> kept_lines(const Json& kept) {
  std::map<eth::Address, Kept> lines;
  for (const auto& [member, line] : kept.items()) {
    const auto address = eth::parse_address(member);
    if (!address || !line.is_number_integer() || line.get<std::int64_t>() < 1)
      throw std::runtime_error(fmt::format("其中的 {} 不是地址和代理行号", safe_text(member)));
    lines[*address] = {member, line.get<std::size_t>()};
  }
  return lines;
}

std::string file_shown(const RunContext& run) { return safe_text(run.files().proxy_assignment()); }

// Being noreturn, it lets planned_proxy_lines end in its catch block without returning a plan.
[[noreturn]] void unusable(const RunContext& run, const std::exception& e) {
  throw std::runtime_error(fmt::format(
      "代理分配文件 {} 无法使用（{}），为免钱包改用其他代理，未处理任何钱包；删除该文件即按位置顺序重新分配",
      file_shown(run), e.what()));
}

}  // namespace

std::string short_address(const eth::Address& address) {
  const std::string full = eth::checksum_address(address);
  return full.substr(0, 6) + "…" + full.substr(full.size() - 4);
}

ProxyPlan plan_proxy_lines(std::optional<Json>& kept,
                           const std::vector<std::optional<eth::Address>>& addresses,
                           std::size_t line_count) {
  // Taken before the loop, because the first wallet planned creates `kept`; testing `kept` later
  // would move the second wallet on to the least-used rule.
  const bool first_time = !kept;
  const std::map<eth::Address, Kept> held = first_time ? std::map<eth::Address, Kept>{} : kept_lines(*kept);
  // The kept line of a wallet, while the proxy file still has it; 0 otherwise.
  const auto keeps = [&](const eth::Address& address) -> std::size_t {
    const auto found = held.find(address);
    return found != held.end() && found->second.line <= line_count ? found->second.line : 0;
  };
  // Each line's wallets among those configured now; a wallet no longer configured holds none.
  std::vector<std::size_t> used(line_count + 1, 0);
  std::set<eth::Address> counted;
  // The insert comes first, so a wallet listed twice adds one to its line's count, not two.
  for (const auto& address : addresses)
    if (address && counted.insert(*address).second && keeps(*address) != 0) ++used[keeps(*address)];
  const auto least_used = [&] {
    return static_cast<std::size_t>(std::min_element(used.begin() + 1, used.end()) - used.begin());
  };

  ProxyPlan plan;
  plan.lines.assign(addresses.size(), 0);
  std::map<eth::Address, std::size_t> decided;  // a key at a later position has the first's line
  for (std::size_t p = 1; p <= addresses.size(); ++p) {
    const std::optional<eth::Address>& address = addresses[p - 1];
    if (!address) continue;
    auto [at, first_seen] = decided.emplace(*address, keeps(*address));
    std::size_t& line = at->second;
    // Only a wallet's first position can choose a line, so a repeat neither raises the count nor
    // is reported again.
    if (first_seen && (first_time || line == 0)) {
      line = first_time ? (p - 1) % line_count + 1 : least_used();
      // Counted at once, so the next new wallet sees this choice. A moved wallet's old line is
      // past the end and was never counted, so nothing is subtracted.
      ++used[line];
      const auto old = held.find(*address);
      if (old != held.end())
        plan.moved.push_back({p, *address, old->second.line, line});
      else
        plan.added.push_back(p);
      if (!kept) kept = Json::object();
      (*kept)[old != held.end() ? old->second.member : eth::checksum_address(*address)] = line;
    }
    plan.lines[p - 1] = line;
  }
  return plan;
}

std::vector<std::optional<eth::Address>> addresses_of(const std::vector<PrivateKey>& keys) {
  std::vector<std::optional<eth::Address>> addresses;
  addresses.reserve(keys.size());
  for (const PrivateKey& key : keys) addresses.push_back(address_of(key));
  return addresses;
}

ProxyPlan planned_proxy_lines(const RunContext& run, const std::vector<PrivateKey>& keys,
                              std::size_t line_count) {
  try {
    // A local copy: the lines planned into it are gone on return.
    std::optional<Json> kept = read_state_file(run.files().proxy_assignment());
    return plan_proxy_lines(kept, addresses_of(keys), line_count);
  } catch (const std::exception& e) {
    unusable(run, e);
  }
}

std::vector<std::size_t> proxy_slots(RunContext& run, const std::vector<PrivateKey>& keys) {
  std::vector<std::size_t> slots(keys.size());
  for (std::size_t p = 1; p <= keys.size(); ++p) slots[p - 1] = p;
  const NetSettings& net = run.settings().net;
  if (net.proxy_mode != ProxyMode::kPerWallet) return slots;
  const std::size_t line_count = proxy_lines(net).size();
  // The planner divides by the line count and takes a minimum over the lines, so it needs at least
  // one.
  if (line_count == 0) return slots;

  // Still empty in the catch below when the failure came before a plan existed, which stops the
  // walk; once set, a failure only warns.
  std::optional<ProxyPlan> plan;
  if (run.dry_run()) {
    // What the run would keep; a dry run writes no file.
    plan = planned_proxy_lines(run, keys, line_count);
  } else {
    const std::vector<std::optional<eth::Address>> addresses = addresses_of(keys);
    try {
      update_state_file(run.files().proxy_assignment(), [&](std::optional<Json>& kept) {
        plan = plan_proxy_lines(kept, addresses, line_count);
        // True only when the planner wrote into `kept`; with every wallet on its old line there is
        // nothing to store.
        return !plan->moved.empty() || !plan->added.empty();
      });
    } catch (const std::exception& e) {
      // Planned but not stored: this walk still keeps to the plan, and the next one, from the
      // same file, plans the same lines again.
      if (!plan) unusable(run, e);
      logger.warn(fmt::format("代理分配未能保存到 {}: {}", file_shown(run), safe_text(e.what())));
    }
  }
  for (const MovedWallet& moved : plan->moved)
    logger.warn(fmt::format("钱包 {}（{}）的代理第 {} 行已不在代理文件中（现有 {} 行），改用第 {} 行",
                            moved.position, short_address(moved.address), moved.from, line_count, moved.to));
  for (std::size_t p = 1; p <= keys.size(); ++p)
    if (plan->lines[p - 1] != 0) slots[p - 1] = plan->lines[p - 1];
  return slots;
}

}  // namespace tarnwick
