// The wallet report as a spreadsheet: CSV that Excel and WPS open as they are, Chinese
// included, on a Chinese Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runs/report_json.h"

namespace tarnwick {

/// One CSV document: a UTF-8 byte-order mark, the header row 序号, 地址, Sepolia ETH,
/// Sova ETH, wBTC, 积分, 连续打卡, 上次打卡, 错误, then one row per reading; every row ends
/// in CRLF. Amounts are exact decimal texts ("1.5", "0.000000000000000001"), points and streak
/// whole numbers of any size; a value that could not be read is an empty field, and the error
/// field says why (the failures joined by "；"). Fields are quoted as RFC 4180 asks; a text
/// field (address, last check-in, error) that a spreadsheet would take for a formula, one
/// starting with =, +, -, @, TAB or CR, gets a leading apostrophe, and a peer's text is shown
/// with its control characters escaped.
std::string wallet_report_csv(const std::vector<WalletReading>& readings);

/// `field` as one RFC 4180 field: in double quotes, with each quote doubled, when it holds a
/// comma, a quote, CR or LF; as it is otherwise.
std::string csv_field(std::string_view field);

/// `text` (a field that is not one of the program's numbers) with a leading apostrophe when a
/// spreadsheet would start a formula there: at =, +, -, @, TAB or CR.
std::string formula_safe(std::string_view text);

}  // namespace tarnwick
