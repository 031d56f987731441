// The file of --wallets-file: the addresses of the wallets to work, one a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runs/wallet_selection.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The wallets `text` lists, each with where it stands ("{name} 第 {n} 行", lines counted
/// from 1). A line is an address (40 hex digits, "0x" or not, any letter case, a ':' after
/// it allowed), or a line a run wrote, from the screen, the log or cron mail: the address of
/// "失败: {position} {address}: …", while the count lines "失败: {m} 笔交易" and the like are
/// passed over. Blank lines, white space around a line and everything from '#' on are
/// ignored, and so is a byte-order mark at the start. Throws SelectionError naming the first
/// other line by its number (never quoting it: it may be a key pasted by mistake), and a
/// "未确认:" wallet, whose transaction may still land, as one not to run again.
std::vector<ListedWallet> parse_address_list(std::string_view text, std::string_view name);

/// parse_address_list of the file; a file that cannot be read is a SelectionError too.
std::vector<ListedWallet> read_address_list(const NamedPath& file);

}  // namespace tarnwick
