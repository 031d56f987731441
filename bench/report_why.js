// For each missed goal: by how much (from the rows) and why, worked out from the run's own data.
'use strict';

const os = require('os');
const { median } = require('./common');

const f = (value, digits = 1) => value.toFixed(digits);
const mib = (kb) => `${(kb / 1024).toFixed(2)} MiB`;

// A receipt wait this long cannot be one loopback request: the program slept between queries.
const LONG_WAIT_MS = 10;

// The program's receipt waits in P1, split into those answered at once and those that slept;
// `without` is the median over the runs of the time per transaction with the sleeps taken out.
function receipt_wait_split(P1) {
  const waits = P1.receipt_waits.flat();
  const long = waits.filter((w) => w >= LONG_WAIT_MS);
  const short = waits.filter((w) => w < LONG_WAIT_MS);
  const short_median = short.length ? median(short) : 0;
  const sleep_per_tx = (run_waits) =>
    run_waits.filter((w) => w >= LONG_WAIT_MS).reduce((sum, w) => sum + (w - short_median), 0) / run_waits.length;
  const per_run = P1.receipt_waits.map((run_waits, run) => ({ sleep: sleep_per_tx(run_waits), without: P1.samples.tarnwick[run] - sleep_per_tx(run_waits) }));
  return {
    waits,
    long,
    short_median,
    cost_per_tx: median(per_run.map((r) => r.sleep)),
    without: median(per_run.map((r) => r.without)),
  };
}

function p1_floor(P1) {
  const s = receipt_wait_split(P1);
  const floor_tx = P1.runs * P1.count;
  return (
    `${s.long.length} of the program's ${s.waits.length} transactions took ${LONG_WAIT_MS} ms or more from the line "交易已发送" to the success line ` +
    `(median ${f(s.long.length ? median(s.long) : 0)} ms), the others a median of ${f(s.short_median, 2)} ms. ` +
    'Anvil answers eth_sendRawTransaction before its automine has sealed the block, so the receipt query sent right after it often finds nothing ' +
    `(the floor's did ${P1.floor_empty_receipts} times in ${floor_tx} transactions); the floor asks again at once, the program only after its first receipt-poll ` +
    `interval. Spread over the transactions of a run these sleeps cost a median of ${f(s.cost_per_tx)} ms each; without them the program would take about ` +
    `${f(s.without, 2)} ms per transaction, ${f(s.without / P1.medians.floor, 2)}× the floor (whose own time includes signing in JavaScript). ` +
    'Tuning for the lead: a first retry after a few milliseconds before the growing interval (src/chain/receipt_wait.cc).'
  );
}

function p1_cast(P1) {
  const s = receipt_wait_split(P1);
  return (
    `cast takes ${f(P1.medians.cast)} ms per transaction (a process start, its own requests and its own receipt wait), so the goal needs the program at ` +
    `${f(P1.medians.cast / 5, 2)} ms or less. The program's excess is the same receipt-poll sleeps as above: without them about ` +
    `${f(s.without, 2)} ms per transaction, ${f(P1.medians.cast / s.without, 1)}× faster than cast.`
  );
}

function p2_rss(P2) {
  const libraries = P2.mappings.filter(([name]) => name.includes('.so'));
  const largest = P2.mappings.filter(([name]) => !name.startsWith('[')).slice(0, 8);
  return (
    `VmHWM counts every resident page, shared ones too. At the menu prompt ${mib(P2.anon_kb)} are anonymous (the program's own heap, stack and data) and ` +
    `${mib(P2.file_kb)} are file-backed: the pages of the executable and of the ${libraries.length} shared libraries it maps, resident once they are loaded and ` +
    `relocated. The largest: ${largest.map(([name, kb]) => `${name} ${kb} kB`).join(', ')}. Most of them come with Debian's libcurl4-openssl ` +
    '(OpenSSL, GnuTLS through librtmp, Kerberos, LDAP, SSH, IDN, PSL, nghttp2, brotli, zstd) and with Crypto++, which the program uses for Keccak-256 only. ' +
    `Counting shared pages in proportion (PSS) the process holds ${mib(P2.pss_kb)}. The goal is within reach only with fewer or lighter libraries ` +
    '(a Keccak that does not bring all of Crypto++, a libcurl build without the unused protocols) or with libcurl loaded only when the first request is made.'
  );
}

// The receipt-query times after a send in src/chain/receipt_wait.cc when this was written:
// at once, then 50 ms doubling to 2 s. Used to check that the measured delays are the ones
// that schedule gives on the measured send → block times.
function schedule_delay(sent_to_block_ms) {
  let at = 0;
  let interval = 50;
  while (at < sent_to_block_ms) {
    at += interval;
    interval = Math.min(interval * 2, 2000);
  }
  return at - sent_to_block_ms;
}

// Groups sorted values lying within `gap` of their neighbour; returns [centre, count] pairs.
function clusters(values, gap = 25) {
  const sorted = [...values].sort((a, b) => a - b);
  const groups = [];
  for (const v of sorted) {
    const last = groups[groups.length - 1];
    if (last && v - last[last.length - 1] <= gap) last.push(v);
    else groups.push([v]);
  }
  return groups.map((g) => [median(g), g.length]);
}

function p5_delay(P5) {
  const seen = clusters(P5.samples.map((s) => s.sent_to_seen_ms));
  const simulated = median(P5.samples.map((s) => schedule_delay(s.sent_to_block_ms)));
  return (
    'The delay is the program\'s receipt polling. The time from the line "交易已发送" to the success line falls on only a few values, ' +
    `${seen.map(([centre, n]) => `${f(centre, 0)} ms (${n}×)`).join(', ')}, whatever the block times: those are the moments of the program's receipt queries ` +
    'after the send (at once, then 50 ms doubling: 50, 150, 350, 750, 1550 ms …). A block sealed between two queries is seen only at the next one, and the gaps ' +
    'grow with the interval, while a 1 s block falls anywhere in the first second after the send. That schedule applied to the measured send → block times ' +
    `gives a median delay of ${f(simulated, 0)} ms, against ${f(P5.ms, 0)} ms measured. Bridges run back to back, so each send comes a fixed time after the ` +
    'previous block and the pattern repeats from run to run. Tuning for the lead: cap the interval at about 200 ms (median delay near 100 ms) or ' +
    'poll at a fixed ~100 ms once the first queries found nothing (src/chain/receipt_wait.cc).'
  );
}

function p3_time(P3, load) {
  const [small, large] = P3.sizes;
  const a = P3.results[small];
  const b = P3.results[large];
  const spread = (r) => `${f(Math.min(...r.times), 0)}–${f(Math.max(...r.times), 0)} ms`;
  const growth = b.wallet_ms.last / b.wallet_ms.first;
  const along = growth <= 1.1 ? 'so a wallet does not get dearer along the pass' : `so a wallet gets ${f((growth - 1) * 100, 0)} % dearer along the pass`;
  const per_wallet_ratio = b.wallet_ms.all / a.wallet_ms.all;
  const verdict =
    per_wallet_ratio <= 1.05
      ? 'Stalls of whole passes, not the cost per wallet, move the ratio.'
      : `The cost per wallet grows with the number of wallets by ${f((per_wallet_ratio - 1) * 100, 0)} %.`;
  return (
    `Per wallet the pass takes a median of ${f(a.wallet_ms.all, 3)} ms with ${small} wallets and ${f(b.wallet_ms.all, 3)} ms with ${large} ` +
    `(${f(per_wallet_ratio, 2)}×); in the ${large}-wallet pass ${f(b.wallet_ms.first, 3)} ms over the first tenth and ` +
    `${f(b.wallet_ms.last, 3)} ms over the last, ${along}. The pass times scatter ` +
    `(${small}: ${spread(a)}; ${large}: ${spread(b)}) with a load average of ${f(load.before[0])}–${f(load.after[0])} on ${os.cpus().length} CPUs. ${verdict}`
  );
}

function why_missed(results, rows) {
  const reasons = {
    'tarnwick ÷ floor': () => p1_floor(results.P1),
    'cast ÷ tarnwick (speed-up over cast)': () => p1_cast(results.P1),
    'peak RSS (VmHWM) at the menu prompt': () => p2_rss(results.P2),
    'block → success line (1 s blocks), median': () => p5_delay(results.P5),
    [`time ${results.P3 ? results.P3.sizes[1] : ''} ÷ ${results.P3 ? results.P3.sizes[0] : ''}`]: () => p3_time(results.P3, results.load),
  };
  return rows
    .filter((r) => r.met === false)
    .map((r) => {
      const why = reasons[r.what] ? reasons[r.what]() : 'Not analysed by the bench; the samples above are all it has.';
      return `- **${r.case_name}, ${r.what}**: ${r.value_text} against ${r.goal}, missed ${r.shortfall}. ${why}`;
    });
}

module.exports = { why_missed };
