/*
 * Puts together the help and version texts in Chinese or English and returns them as strings;
 * nothing here prints. One table, kHelp, feeds both the general help, where its rows stand between
 * a fixed head and tail, and the help of a single command, found by name. The language is passed
 * in as a flag, for which help_in_chinese derives a value from the environment. Line breaks are
 * set by hand in the texts, and only the usage line is wrapped by code.
 */
#include "app/usage.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "app/version.h"

namespace tarnwick {
namespace {

// One command's row in the help. The views point at string literals, which live as long as the
// program; a view of a temporary string would dangle.
struct CommandHelp {
  std::string_view name;
  // usage_line measures this with size(), so it has to stay ASCII for bytes to equal columns.
  std::string_view synopsis;
  // One or more lines, each without its indent; every line fits 80 columns once indented.
  std::string_view chinese;
  // Has to change along with the Chinese text. A line may hold 74 columns, because command_lines
  // puts six spaces before it.
  std::string_view english;
  // Works over the configured wallets, so the wallet options apply.
  bool over_wallets = true;
};

// The general help shows the rows in this order. The count 11 has to follow the rows: one row too
// many does not compile, while one too few leaves an empty entry that prints as a blank command.
// Rows that leave out the last member get over_wallets = true; create, check, import-keys and
// replace turn it off, so their own help omits the wallet options.
constexpr std::array<CommandHelp, 11> kHelp = {{
    {"report", "report [--json | --csv [FILE]]",
     "显示每个钱包的 Sepolia 与 Sova 余额和积分；\n--json 时标准输出只有一个 JSON 数组；\n"
     "--csv 时写出电子表格（带 BOM 的 UTF-8 CSV，另含 wBTC 余额），\n"
     "以原子方式写入 FILE（权限 0600），未给出 FILE 或为 - 时写到标准输出",
     "each wallet's Sepolia and Sova balance and points;\n--json: one JSON array on standard output;\n"
     "--csv: a spreadsheet (CSV in UTF-8 with a BOM, wBTC balances too),\n"
     "written atomically to FILE (mode 0600), or to standard output without\n"
     "FILE or with -"},
    {"bridge", "bridge AMOUNT [COUNT]", "每个钱包把 AMOUNT ETH 从 Sepolia 桥接到 Sova，COUNT 次（默认 1）",
     "bridge AMOUNT ETH from Sepolia to Sova for every wallet, COUNT times\n(default 1)"},
    {"mint", "mint AMOUNT [COUNT]", "每个钱包铸造 AMOUNT 测试 wBTC，COUNT 次（默认 1）",
     "mint AMOUNT test wBTC for every wallet, COUNT times (default 1)"},
    {"deposit", "deposit AMOUNT [COUNT]",
     "每个钱包把 AMOUNT wBTC 存入合约（networks.sova.deposit），\n"
     "COUNT 次（默认 1）；授权不足时先授权",
     "deposit AMOUNT wBTC into the deposit contract (networks.sova.deposit) for\n"
     "every wallet, COUNT times (default 1), approving first when the allowance\nis short"},
    {"checkin", "checkin [--loop]", "为全部钱包打卡一轮；--loop 时每 24 小时一轮，直到 Ctrl+C",
     "one daily check-in pass over all wallets; with --loop every 24 hours until\nCtrl+C"},
    {"run-all", "run-all AMOUNT [COUNT] [--loop]",
     "逐个钱包桥接 AMOUNT ETH（COUNT 次）再打卡，运行一轮；\n--loop 时按配置的间隔循环，直到 Ctrl+C",
     "for every wallet COUNT bridges of AMOUNT ETH, then its check-in, one pass;\nwith --loop at the "
     "configured interval until Ctrl+C"},
    {"create", "create COUNT", "新建 COUNT 个钱包（最多 100000），保存到 wallets.json，\n再为它们打卡",
     "make COUNT new wallets (at most 100000), store them in wallets.json, then\ncheck them in", false},
    {"check", "check",
     "运行前检查：读取配置和私钥，探测代理，向两条链的节点查询链 ID、\n"
     "燃料价格（tx_type 为 eip1559 时是基础费用和小费）和合约代码，\n"
     "向积分服务请求 /health；不发送交易，也不打卡",
     "pre-flight check: reads the settings and keys, probes the proxy, asks both\n"
     "chains' nodes for chain id, gas price (base fee and tip where tx_type is\n"
     "eip1559) and contract code and the points service for /health; sends no\n"
     "transaction, makes no check-in",
     false},
    {"import-keys", "import-keys FILE",
     "把账户文件 FILE 中的私钥逐行写成 files.keystore 目录中的加密密钥文件；\n不删除 FILE",
     "write each key of the accounts file FILE as an encrypted key file in the\nfiles.keystore folder; "
     "FILE is not deleted",
     false},
    {"pending", "pending [CHAIN]",
     "列出每个钱包在两条链（或 CHAIN：sepolia、sova）上待确认的交易：\n"
     "已确认与待处理的交易数之间的每个 nonce，及其哈希、燃料费和已等待的\n"
     "时间（取自节点和 sent_transactions.json）；有待确认的交易时状态为 4",
     "list each wallet's transactions waiting in the pool on both chains (or on\n"
     "CHAIN: sepolia, sova): each nonce between the mined and the pending count,\n"
     "with its hash, fee and age as the node and sent_transactions.json know\n"
     "them; the exit status is 4 when any wait",
     true},
    {"replace", "replace POSITION CHAIN NONCE",
     "把第 POSITION 个钱包在 CHAIN 上停在 NONCE 的交易，替换为转给自己的\n"
     "0 ETH 交易：燃料费比原交易高 12.5%，节点现价更高时按现价",
     "replace wallet POSITION's transaction waiting at NONCE on CHAIN with a\n"
     "transfer of 0 ETH to itself, paying 12.5 % more than it, or the node's\n"
     "price where that is higher",
     false},
}};

// Ends with the heading of the command list, because general_usage appends the commands straight
// after it.
constexpr std::string_view kChineseHead =
    "用法: tarnwick [-C DIR] [--log FILE] [--jobs N] [--color=WHEN] [命令 [参数]]\n"
    "\n"
    "不带命令时进入交互菜单。命令不读取标准输入，适合 cron 与 systemd 定时器；\n"
    "唯一的例外是密钥文件的密码：未设置 TARNWICK_PASSWORD_FILE 而标准输入是\n"
    "终端时，会询问一次。\n"
    "\n"
    "全局选项（写在命令之前）:\n"
    "  -C DIR         在 DIR 中工作（其中的 config/config.json、账户与代理文件、\n"
    "                 wallets.json；--log 的相对路径也从 DIR 算起）\n"
    "  --log FILE     把每条日志行同时追加到 FILE，带 ISO-8601 本地时间戳、无颜色；\n"
    "                 新建的文件权限为 0600，已有内容从不截断\n"
    "  --jobs N       同时处理 N 个钱包（N 不小于 1，默认取配置项\n"
    "                 runtime.parallel_wallets，未设置时为 1，即逐个处理）；\n"
    "                 每个钱包的输出整块写出\n"
    "  --color=WHEN   颜色：auto（默认：命令只在终端上着色，菜单总是着色）、\n"
    "                 always 或 never；后两者不受 NO_COLOR 影响\n"
    "  -h, --help     显示本帮助；“命令 --help”显示该命令的用法\n"
    "  -V, --version  显示版本\n"
    "\n"
    "选择钱包（全局选项，用于 report、bridge、mint、deposit、checkin、run-all、\n"
    "pending）:\n"
    "  --wallets LIST       只处理这些位置的钱包（与“处理钱包 k/n”的编号相同）：\n"
    "                       3、1-10,15，-5 为最后 5 个\n"
    "  --wallets-file FILE  只处理 FILE 中的地址：每行一个，# 之后是注释，\n"
    "                       也可以直接放入运行输出的“失败:”行\n"
    "  --failed             只处理同一命令上次运行列为失败的钱包\n"
    "  --shard K/N          只处理位置 p 满足 (p-1) mod N = K-1 的钱包，\n"
    "                       N 台机器各取一份；可与前三者同用\n"
    "位置和代理行都按整个钱包列表计算。\n"
    "\n"
    "命令:\n";

// Opens with an empty line to part it from the last command. command_usage repeats these exit
// statuses in short form, so a new status belongs in both places and both languages.
constexpr std::string_view kChineseTail =
    "\n"
    "AMOUNT 是不小于 0 的十进制数（如 0.01）；COUNT 是不小于 1 的整数。\n"
    "bridge、mint、deposit、run-all、replace 加 --dry-run 时只演练：列出将发送的\n"
    "每笔交易及其燃料费和合计，不签名、不发送、不打卡。\n"
    "环境变量 NO_COLOR 为非空值时，输出中没有任何颜色控制序列。\n"
    "环境变量 TARNWICK_PASSWORD_FILE 指定密码文件，其第一行是 files.keystore\n"
    "中密钥文件的密码。\n"
    "\n"
    "退出状态:\n"
    "  0    全部操作成功\n"
    "  1    配置文件缺失、无法读取或不完整；未找到私钥；新建的钱包未能保存；\n"
    "       或运行因致命错误中止\n"
    "  2    用法错误（不发送任何东西，不改动任何文件）\n"
    "  3    运行结束，但至少一个钱包的操作失败（check: 至少一项未通过）\n"
    "  4    运行结束，没有失败，但有交易已发送而未确认（仍可能上链）；\n"
    "       不要简单地重新运行\n"
    "  130  被 Ctrl+C 中止\n"
    "  143  被 SIGTERM 中止（kill、systemctl stop），结束方式与 Ctrl+C 相同\n"
    "  129  被 SIGHUP 中止（终端或 ssh 会话关闭），结束方式与 Ctrl+C 相同\n"
    "  141  标准输出已关闭（如管道的读取方已退出）：运行在下一个安全点结束\n"
    "\n"
    "手册: man tarnwick\n";

// Keeps the sections of kChineseHead in the same order; a new global option has to be entered in
// each.
constexpr std::string_view kEnglishHead =
    "Usage: tarnwick [-C DIR] [--log FILE] [--jobs N] [--color=WHEN] [COMMAND [ARGS]]\n"
    "\n"
    "Without a command the interactive menu starts. Commands never read standard\n"
    "input, so they run from cron and systemd timers; the one exception is the key\n"
    "files' password, asked once when TARNWICK_PASSWORD_FILE is unset and standard\n"
    "input is a terminal.\n"
    "\n"
    "Global options (before the command):\n"
    "  -C DIR         work in DIR (its config/config.json, key and proxy files,\n"
    "                 wallets.json; a relative --log path is taken from DIR too)\n"
    "  --log FILE     also append every log line to FILE, with an ISO 8601 local time\n"
    "                 stamp and no colour; a new file gets mode 0600, existing\n"
    "                 content is never truncated\n"
    "  --jobs N       work N wallets at once (N >= 1; default: the setting\n"
    "                 runtime.parallel_wallets, else 1, one after another); each\n"
    "                 wallet's lines come as one block\n"
    "  --color=WHEN   auto (default: a command colours only a terminal, the menu\n"
    "                 always), always or never; always/never override NO_COLOR\n"
    "  -h, --help     show this help; \"COMMAND --help\" shows that command's usage\n"
    "  -V, --version  show the version\n"
    "\n"
    "Choosing wallets (global options of report, bridge, mint, deposit, checkin,\n"
    "run-all and pending):\n"
    "  --wallets LIST       only the wallets at these positions, numbered as a run\n"
    "                       numbers them: 3, 1-10,15, -5 for the last five\n"
    "  --wallets-file FILE  only the addresses in FILE, one a line, # starting a\n"
    "                       comment; a run's failure lines may be pasted in\n"
    "  --failed             only the wallets the last run of the same command\n"
    "                       listed as failed\n"
    "  --shard K/N          only the wallets at positions p with (p-1) mod N = K-1,\n"
    "                       so N machines split one list; goes with the others\n"
    "Positions and proxy lines are those of the whole list of wallets.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kEnglishTail =
    "\n"
    "AMOUNT is a decimal number >= 0 (e.g. 0.01); COUNT is a whole number >= 1.\n"
    "With --dry-run, bridge, mint, deposit, run-all and replace show each\n"
    "transaction they would send with its fee, and a total; nothing is signed,\n"
    "sent or checked in.\n"
    "With NO_COLOR set to a non-empty value, no output holds colour sequences.\n"
    "TARNWICK_PASSWORD_FILE names a file whose first line is the password of the key\n"
    "files in files.keystore.\n"
    "\n"
    "Exit status:\n"
    "  0    every action succeeded\n"
    "  1    settings file missing, unreadable or incomplete; no keys found; the new\n"
    "       wallets could not be saved; or the run stopped on a fatal error\n"
    "  2    usage error (nothing sent, no file touched)\n"
    "  3    the run finished but at least one wallet's action failed\n"
    "       (check: an item failed)\n"
    "  4    the run finished; some transactions were sent but not confirmed (they may\n"
    "       still land); do not simply run again\n"
    "  130  stopped by Ctrl+C\n"
    "  143  stopped by SIGTERM (kill, systemctl stop), ending as after Ctrl+C\n"
    "  129  stopped by SIGHUP (terminal or ssh session closed), ending as after\n"
    "       Ctrl+C\n"
    "  141  standard output closed (a pipe's reader gone): the run ends at the next\n"
    "       safe point\n"
    "\n"
    "Manual: man tarnwick\n";

// Each line of `text` after `indent`.
std::string indented(std::string_view text, std::string_view indent) {
  // For example, "a" and "b" parted by one line end come back as two indented lines, both closed
  // by a line end, although the input had none after "b".
  std::string lines;
  // Empty text gives an empty result, and a line end that closes the text adds no blank indented
  // line after it.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.append(indent).append(text.substr(0, end)).append("\n");
    // Has to come before the next step: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never finish.
    if (end == std::string_view::npos) break;
    // The line end goes too; left in place it would be found at position 0 again and again.
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string command_lines(bool chinese) {
  std::string lines;
  for (const CommandHelp& help : kHelp)
    lines +=
        "  " + std::string(help.synopsis) + "\n" + indented(chinese ? help.chinese : help.english, "      ");
  return lines;
}

// "用法: tarnwick [global options] {synopsis}", the synopsis on a line of its own, under the
// program's name, where the two would not fit 80 columns together.
std::string usage_line(std::string_view head, std::size_t head_columns, std::string_view synopsis) {
  constexpr std::string_view kGlobal = "tarnwick [-C DIR] [--log FILE] [--color=WHEN]";
  // The 1 is the space before the synopsis, and kGlobal has 45 columns. "replace POSITION CHAIN
  // NONCE" has 28, so after the Chinese head of 6 it just fits (80), while after the English head
  // of 7 it moves to a line of its own (81).
  if (head_columns + kGlobal.size() + 1 + synopsis.size() <= 80)
    return fmt::format("{}{} {}\n", head, kGlobal, synopsis);
  // The head plus nine columns, 16 in English and 15 in Chinese, puts the synopsis right below the
  // first option.
  const std::size_t under_name = head_columns + std::string_view("tarnwick ").size();
  // The nested braces read under_name as the width to which the empty string is padded, so the
  // empty string, its width and the synopsis must stay in this order.
  return fmt::format("{}{}\n{:{}}{}\n", head, kGlobal, "", under_name, synopsis);
}

}  // namespace

// The first variable with a non-empty value settles the answer even if a later one differs: with
// LC_ALL empty, LC_MESSAGES=en_US.UTF-8 and LANG=zh_CN.UTF-8 the help is English. With none set it
// is Chinese.
bool help_in_chinese() {
  // The first of these that is set decides, as it does for every program's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Null is tested first because it must not be dereferenced; an empty value counts as unset.
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    // C and POSIX name no language; the tool's own language stays.
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return true;
    // A prefix test, so zh, zh_CN.UTF-8 and zh_TW all give Chinese.
    return locale.starts_with("zh");
  }
  return true;
}

std::string general_usage(bool chinese) {
  if (chinese) return std::string(kChineseHead) + command_lines(true) + std::string(kChineseTail);
  return std::string(kEnglishHead) + command_lines(false) + std::string(kEnglishTail);
}

// Joins the usage line, the description indented by two, the wallet options where they apply and a
// short list of exit statuses. The name must match a row exactly, case included.
std::string command_usage(std::string_view name, bool chinese) {
  for (const CommandHelp& help : kHelp) {
    if (help.name != name) continue;
    // The head's width is given as 6 because its size() would be 8: each of the two Chinese
    // characters takes three bytes in UTF-8 but two columns.
    if (chinese)
      return fmt::format(
          "{}{}{}"
          "退出状态: 0 成功，1 配置或私钥有误，2 用法错误，3 有失败，\n"
          "4 有未确认的交易，130 Ctrl+C，143 SIGTERM，129 SIGHUP，141 输出已关闭；\n"
          "详见 tarnwick --help。\n",
          usage_line("用法: ", 6, help.synopsis), indented(help.chinese, "  "),
          help.over_wallets ? "  选择钱包（写在命令之前）: --wallets LIST、--wallets-file FILE、\n"
                              "  --failed、--shard K/N\n"
                            : "");
    // Only this literal is read as a format string, so a brace added to it must be doubled; the
    // table's texts go in as arguments and may hold braces as they are.
    return fmt::format(
        "{}{}{}"
        "Exit status: 0 success, 1 settings or keys at fault, 2 usage error,\n"
        "3 something failed, 4 a transaction unconfirmed, 130 Ctrl+C, 143 SIGTERM,\n"
        "129 SIGHUP, 141 output closed; see tarnwick --help.\n",
        usage_line("Usage: ", 7, help.synopsis), indented(help.english, "  "),
        help.over_wallets ? "  Choosing wallets (before the command): --wallets LIST,\n"
                            "  --wallets-file FILE, --failed, --shard K/N\n"
                          : "");
  }
  // Reached when no row matches, an empty name included. This is no error here, so a caller that
  // wants to reject unknown commands has to do so itself.
  return general_usage(chinese);
}

std::string version_text() { return fmt::format("{}\n", program_version()); }

}  // namespace tarnwick
