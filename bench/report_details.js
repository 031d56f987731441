// The method of each case and its raw samples, for RESULTS.md.
'use strict';

const list = (values, digits = 1) => values.map((v) => v.toFixed(digits)).join(', ');

function details(results) {
  const out = [];
  const { P1, P2, P3, P4, P5 } = results;
  if (P1) {
    out.push(`**P1** (bridge, ${P1.count} transactions of 0.0001 ETH for one wallet, automining anvil, delays 0; ${P1.runs} runs, the four peers in turn within each run, each with a wallet of its own whose nonces go on from run to run):`);
    out.push('- tarnwick: menu 1, amount 0.0001, count 20; timed from writing the count\'s answer to reading "返回主菜单？(y/n): " on its standard output (start-up and the prompts left out); every run checked for 20 "桥接成功！" lines.');
    out.push('- cast: `cast send --legacy --rpc-url … --private-key … <portal> \'depositTransaction(address,uint256,uint64,bool,bytes)\' <addr> <wei> 21000 false 0x --value <wei>`, 20 processes in a row, each waiting for its receipt (cast\'s default); timed around the 20.');
    out.push('- ethers: `bench/ethers_bridge.js`, ethers 6 `Contract` call with `{type: 0, gasPrice}` (gasPrice from eth_gasPrice) and `tx.wait()` per transaction; its own clock, from the first transaction to the last receipt.');
    out.push('- floor: `bench/floor_bridge.js`, per transaction exactly the program\'s requests (eth_getTransactionCount pending, eth_gasPrice, eth_chainId, eth_estimateGas, eth_sendRawTransaction, eth_getTransactionReceipt until found) over one kept-alive connection, signed offline with ethers\' `Wallet.signTransaction`; its own clock.');
    out.push('', 'Per-transaction samples (ms):', '');
    for (const [name, samples] of Object.entries(P1.samples)) out.push(`- ${name}: ${list(samples, 2)}`);
    const waits = P1.receipt_waits.flat().sort((a, b) => a - b);
    const pick = (q) => waits[Math.min(waits.length - 1, Math.floor(q * waits.length))];
    out.push(`- tarnwick, from each "交易已发送" line to its success line (the receipt wait), all ${waits.length} transactions: ` +
      `median ${pick(0.5).toFixed(2)} ms, 10th percentile ${pick(0.1).toFixed(2)} ms, 90th ${pick(0.9).toFixed(2)} ms, longest ${waits[waits.length - 1].toFixed(2)} ms; ` +
      `${waits.filter((w) => w >= 10).length} of them 10 ms or longer`);
    out.push(`- floor: ${P1.floor_empty_receipts} of its receipt queries in ${P1.runs * P1.count} transactions came back empty (it asks again at once)`);
    out.push('- ethers waits with `pollingInterval` 100 ms (as devnet/chain.js; the default is 4 s) when its first receipt query finds nothing.');
    out.push('');
  }
  if (P2) {
    out.push(`**P2** (start-up; ${P2.runs} runs): from spawning the program (pipes for input and output, a settings file and one key) to reading "请输入选项 (1-5): "; then /proc/<pid>/status is read (VmHWM = peak RSS so far) and 5 is answered.`);
    out.push('', `- start-up (ms): ${list(P2.times, 2)}`);
    out.push(`- VmHWM (kB): ${P2.memories.map((m) => m.hwm).join(', ')}; at the prompt RssAnon ${P2.anon_kb} kB, RssFile ${P2.file_kb} kB (medians)`);
    out.push(`- resident memory by mapping at the prompt (kB, last run): ${P2.mappings.slice(0, 12).map(([name, kb]) => `${name} ${kb}`).join(', ')}`);
    out.push('');
  }
  if (P3) {
    out.push(`**P3** (check-in pass; ${P3.runs} runs per size): deterministic keys (keccak-256 of the index), delay_checkin_ms 0, the stand-in reset before each pass so every wallet makes both calls (status and check-in); timed from writing 2 at the menu to reading the first countdown text "\\r下次打卡将在 86400 秒后开始..."; VmHWM read right then; then Ctrl+C and n.`);
    out.push('');
    for (const size of P3.sizes) {
      const r = P3.results[size];
      out.push(`- ${size} wallets: ${list(r.times, 0)} ms; VmHWM ${r.hwms.join(', ')} kB; from choosing 2 to the first wallet's line ${r.lead_in_ms.toFixed(1)} ms; ` +
        `per wallet (between consecutive "处理钱包" lines) ${r.wallet_ms.all.toFixed(3)} ms, over the first tenth ${r.wallet_ms.first.toFixed(3)} ms, over the last tenth ${r.wallet_ms.last.toFixed(3)} ms`);
    }
    out.push('');
  }
  if (P4) {
    out.push(`**P4** (Ctrl+C; ${P4.runs} runs): stand-in switched to \`body=hang\` (it never answers the check-in routes), one key, menu 2; the bench polls the stand-in's request log until the status request shows, then sends SIGINT, and times until "返回主菜单？(y/n): " is read.`);
    out.push('', `- samples (ms): ${list(P4.times, 2)}`, '');
  }
  if (P5) {
    out.push(`**P5** (receipt latency; ${P5.runs} runs of menu 1 with count ${P5.count} on an anvil with \`--block-time 1\`): the bench polls eth_blockNumber every ~${P5.poll_ms} ms over a kept-alive connection and stamps each block with the time its number was first seen; for each bridge, delay = time "桥接成功！TX: <hash>" was read − time the block holding <hash> was first seen (a block's stamp lags the block by up to one poll and one request, so a delay reads that much short: a few ms at most).`);
    out.push('', '| bridge | block | sent → block (ms) | sent → success line (ms) | block → success line (ms) |', '|---|---|---|---|---|');
    P5.samples.forEach((s, i) =>
      out.push(`| ${i + 1} | ${s.block} | ${s.sent_to_block_ms.toFixed(0)} | ${s.sent_to_seen_ms.toFixed(0)} | ${s.delay_ms.toFixed(0)} |`));
    out.push('');
  }
  return out;
}

module.exports = { details };
