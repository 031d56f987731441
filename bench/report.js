// The bench figures beside their goals: a table for the console and RESULTS.md with the commit,
// the machine, the load and the samples. Every verdict is worked out here from the figures.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { median } = require('./common');

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;
const mib = (kb) => `${(kb / 1024).toFixed(2)} MiB`;
const times = (value) => `${value.toFixed(2)}×`;
const list = (values, format) => values.map(format).join(', ');

// A row: what, its spread { min, median, max } (or one value), the goal on the median
// ({ text, limit }: met when median ≤ limit; with `below`, when median < limit; with
// `at_least`, when median ≥ limit; with `equals`, when median = limit), in the given format.
function row(case_name, what, figure, format, goal) {
  const spread = typeof figure === 'number' ? { median: figure } : figure;
  const cell = (key) => (spread[key] === undefined ? '' : format(spread[key]));
  const met = (value) =>
    goal.equals ? value === goal.limit : goal.at_least ? value >= goal.limit : goal.below ? value < goal.limit : value <= goal.limit;
  return {
    case_name, what, min: cell('min'), median: cell('median'), max: cell('max'),
    goal: goal ? goal.text : '',
    verdict: goal ? (met(spread.median) ? 'met' : 'NOT MET') : '',
  };
}

function summary_rows(results) {
  const rows = [];
  const { P1, P2, P3, P4, P5, P6, P6B, P7, P8, P9 } = results;
  if (P1) {
    rows.push(row('P1', 'tarnwick, per transaction', P1.per_tx.tarnwick, ms));
    rows.push(row('P1', 'C floor, per transaction', P1.per_tx.c, ms));
    rows.push(row('P1', 'Python floor, per transaction', P1.per_tx.python, ms));
    rows.push(row('P1', 'tarnwick ÷ Python floor (paired in a round)', P1.ratios.python, times, { text: '≤ 1.00×', limit: 1.0 }));
    rows.push(row('P1', 'tarnwick ÷ C floor (paired in a round)', P1.ratios.c, times, { text: '≤ 1.50×', limit: 1.5 }));
    rows.push(row('P1', 'Python floor ÷ C floor', P1.ratios.python_over_c, times));
  }
  if (P2) {
    rows.push(row('P2', '`tarnwick --version`', P2.version_ms.tarnwick, ms));
    rows.push(row('P2', 'bare program with the same shared libraries', P2.version_ms.hello, ms));
    rows.push(row('P2', '`tarnwick --version` ÷ the bare program (paired in a round)', P2.ratio, times, { text: '≤ 1.20×', limit: 1.2 }));
    rows.push(row('P2', '`cast --version`', P2.version_ms.cast, ms));
    rows.push(row('P2', 'start-up to the menu prompt', P2.startup_ms, ms));
    rows.push(row('P2', 'peak RSS (VmHWM) at the menu prompt', P2.hwm_kb, mib));
    rows.push(row('P2', 'peak RSS of `cast --version`', P2.cast_kb, mib));
    rows.push(row('P2', 'peak RSS at the menu ÷ `cast --version`\'s', P2.memory_ratio, times, { text: '< 1.00×', limit: 1.0, below: true }));
  }
  if (P3) {
    rows.push(row('P3', `tarnwick, per wallet (${P3.wallets} wallets)`, P3.per_wallet.tarnwick, ms));
    rows.push(row('P3', 'Python client, per wallet', P3.per_wallet.python, ms));
    const p3 = row('P3', 'tarnwick ÷ Python client (paired in a round)', P3.ratio, times, { text: '≤ 1.20×', limit: 1.2 });
    // Against a service that closes kept-alive connections, the client is no one-connection floor.
    if (P3.python_connections > 1) p3.verdict = `no verdict: the service closed the client's connection (${P3.python_connections} opened)`;
    rows.push(p3);
  }
  if (P4) rows.push(row('P4', 'Ctrl+C during a hanging request → question', P4.ms, ms, { text: '≤ 100 ms', limit: 100 }));
  if (P5) rows.push(row('P5', 'block → success line (1 s blocks)', P5.ms, ms, { text: '≤ 150 ms', limit: 150 }));
  if (P6) {
    rows.push(row('P6', `tarnwick at ${P6.delay_ms} ms, per transaction`, spread_of(P6.tarnwick.runs.map((r) => r.far_ms)), ms));
    rows.push(row('P6', 'tarnwick ÷ (requests × 20 ms + time at 0 ms)', P6.tarnwick.ratio, times, { text: '≤ 1.10×', limit: 1.1 }));
    rows.push(row('P6', 'C floor ÷ the same (the relay\'s check)', P6.c.ratio, times));
  }
  if (P6B) {
    const s = (value) => `${value.toFixed(2)} s`;
    rows.push(row('P6b', `${P6B.count} bridges at ${P6B.delay_ms} ms, without batch_reads`, P6B.off_s, s));
    rows.push(row('P6b', `${P6B.count} bridges at ${P6B.delay_ms} ms, with batch_reads`, P6B.on_s, s));
    rows.push(row('P6b', `with batch_reads ÷ (its round trips × ${P6B.delay_ms} ms)`, P6B.ratio, times, { text: '≤ 1.05×', limit: 1.05 }));
    rows.push(row('P6b', 'with batch_reads ÷ (round trips × delay + the same run at 0 ms)', P6B.base_ratio, times));
  }
  if (P7) {
    for (const jobs of P7.jobs)
      rows.push(row('P7', `${P7.wallets} bridges, --jobs ${jobs}`, P7.seconds[jobs], seconds));
    const goals = { 16: 12, 64: 40 };
    for (const jobs of P7.jobs.slice(1)) {
      const goal = goals[jobs] ? { text: `≥ ${goals[jobs]}×`, limit: goals[jobs], at_least: true } : undefined;
      rows.push(row('P7', `--jobs ${jobs} speed-up over --jobs 1 (paired in a round)`, P7.speedup[jobs], times, goal));
    }
    rows.push(row('P7', 'peak RSS, --jobs 1 (the base)', P7.peak_mib[1], mib_value));
    for (const jobs of P7.jobs.slice(1))
      rows.push(row('P7', `peak RSS over the base per job, --jobs ${jobs}`, P7.extra_mib_per_job[jobs], mib_value,
        { text: '≤ 1.00 MiB', limit: 1 }));
    rows.push(row('P7', 'bridges on the chain, fewest in any run', P7.fewest_bridges, String, { text: `= ${P7.wallets}`, limit: P7.wallets, equals: true }));
    rows.push(row('P7', 'bridges on the chain, most in any run', P7.most_bridges, String, { text: `= ${P7.wallets}`, limit: P7.wallets, equals: true }));
    rows.push(row('P7', 'wallets whose nonce is not 1, most in any run', P7.wrong_nonces, String, { text: '= 0', limit: 0, equals: true }));
  }
  if (P8) {
    rows.push(row('P8', `${P8.wallets} check-ins, --jobs ${P8.jobs}`, P8.parallel_s, seconds));
    rows.push(row('P8', `${P8.wallets} check-ins, --jobs 1 (carried from ${P8.subsets.join(' and ')} wallets)`, P8.sequential_estimate_s, seconds));
    rows.push(row('P8', `--jobs ${P8.jobs} speed-up over --jobs 1`, P8.speedup, times, { text: '≥ 40×', limit: 40, at_least: true }));
    rows.push(row('P8', `--jobs 1 per wallet at ${P8.subsets[1]} ÷ at ${P8.subsets[0]} wallets (1: linear)`, P8.linearity, times));
  }
  if (P9) {
    rows.push(row('P9', 'one derivation (check of one key file)', P9.derivation, ms));
    rows.push(row('P9', `first wallet's line after start (checkin, ${P9.files} files)`, P9.first_line, ms));
    rows.push(row('P9', 'first wallet\'s line ÷ one derivation', P9.first_ratio, times, { text: '≤ 2.00×', limit: 2 }));
    rows.push(row('P9', 'SIGTERM after the first wallet → exit', P9.stop_ms, ms, { text: '≤ 100 ms', limit: 100 }));
    rows.push(row('P9', `check of ${P9.files} files`, P9.check, ms));
    rows.push(row('P9', `check ÷ (${P9.files} × one derivation ÷ ${P9.cores} cores)`, P9.check_ratio, times, { text: '≤ 1.25×', limit: 1.25 }));
    rows.push(row('P9', `peak RSS of that check`, P9.check_peak_mib, (v) => `${v.toFixed(0)} MiB`));
    for (const s of P9.scaling)
      rows.push(row('P9', `${s.kind}: one derivation's time, ${s.cores} at once on ${s.cores} core(s) ÷ alone`, s.slowdown, times));
  }
  return rows;
}

const seconds = (value) => `${value.toFixed(1)} s`;
const mib_value = (value) => `${value.toFixed(2)} MiB`;

function spread_of(values) {
  return { min: Math.min(...values), median: median(values), max: Math.max(...values) };
}

function console_table(rows) {
  const header = ['case', 'figure', 'min', 'median', 'max', 'goal', 'verdict'];
  const cells = rows.map((r) => [r.case_name, r.what, r.min, r.median, r.max, r.goal, r.verdict]);
  const widths = header.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) => c.map((text, i) => text.padEnd(widths[i])).join('  ').trimEnd();
  return [line(header), ...cells.map(line)].join('\n');
}

function shell(command) {
  try {
    return child_process.execSync(command, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return 'unknown';
  }
}

function machine(load) {
  const cpuinfo = fs.readFileSync('/proc/cpuinfo', 'utf8');
  const root = path.join(__dirname, '..');
  const anvil = path.join(root, 'devnet', 'node_modules', '.bin', 'anvil');
  const dirty = shell(`git -C ${root} status --porcelain -- src`) ? ' (with uncommitted changes in src/)' : '';
  // As run.sh found it when it built the program; read now, it could name a later commit.
  const commit = process.env.BENCH_COMMIT || `${shell(`git -C ${root} rev-parse --short HEAD`)}${dirty}`;
  const loads = (values) => values.map((v) => v.toFixed(1)).join(', ');
  return [
    ['CPU', `${(cpuinfo.match(/^model name\s*:\s*(.*)$/m) || [])[1] || 'unknown'}, ${os.cpus().length} logical cores (nproc ${shell('nproc')})`],
    ['memory', `${(os.totalmem() / 2 ** 30).toFixed(1)} GiB`],
    ['kernel', `${os.type()} ${os.release()}`],
    ['load average (1, 5, 15 min)', `${loads(load.before)} at the start, ${loads(load.after)} at the end`],
    ['tarnwick', `commit ${commit}, Release build (build-bench)`],
    ['peers', `${shell(`${anvil} --version`).split('\n')[0]}; node ${process.version}; ${shell('python3 --version')}; ${shell('cc --version').split('\n')[0]}`],
  ];
}

function details(results) {
  const out = [];
  const { P1, P2, P3, P4, P5, P6, P6B, P7, P8, P9 } = results;
  const f2 = (v) => v.toFixed(2);
  if (P1) {
    out.push(`**P1**: ${P1.rounds} rounds of ${P1.count} bridges; per transaction (ms), by round:`, '');
    for (const peer of ['tarnwick', 'c', 'python']) out.push(`- ${peer}: ${list(P1.samples[peer], f2)}`);
    out.push(`- tarnwick ÷ Python floor: ${list(P1.ratios.python.values, f2)}; tarnwick ÷ C floor: ${list(P1.ratios.c.values, f2)}`);
    out.push(`- requests per transaction, C floor: ${list(P1.floor_requests.c, f2)}; Python floor: ${list(P1.floor_requests.python, f2)} ` +
      '(five, then the receipt queries; a query more than one means the node had not sealed the block yet)');
    const waits = [...P1.receipt_waits].sort((a, b) => a - b);
    const pct = (p) => waits[Math.min(waits.length - 1, Math.floor(p * waits.length))];
    out.push(`- tarnwick's receipt wait (its "交易已发送" line to its success line), all ${waits.length} transactions: ` +
      `median ${ms(median(waits))}, 10th percentile ${ms(pct(0.1))}, 90th ${ms(pct(0.9))}, longest ${ms(waits.at(-1))}`);
    if (P1.ratios.c.min < 1) out.push('- **the program was faster than the C floor in some round: that floor is wrong somewhere; find out why before trusting the ratios**');
    out.push('');
  }
  if (P3) {
    out.push(`**P3**: ${P3.rounds} rounds, ${P3.wallets} wallets; per wallet (ms), by round:`, '');
    out.push(`- tarnwick: ${list(P3.samples.tarnwick, (v) => v.toFixed(3))}`);
    out.push(`- Python client: ${list(P3.samples.python, (v) => v.toFixed(3))} (connections opened per pass: ${P3.python_connections})`);
    out.push(`- tarnwick ÷ Python client: ${list(P3.ratio.values, f2)}`);
    out.push(`- tarnwick, from choosing 2 to the first wallet's line ${ms(P3.lead_in_ms)}; per wallet over the first tenth ${ms(P3.first_tenth_ms)}, over the last tenth ${ms(P3.last_tenth_ms)}`, '');
  }
  if (P6) {
    out.push(`**P6**: ${P6.rounds} rounds of ${P6.count} bridges through the relay, each run on a fresh chain; per transaction:`, '');
    out.push('| peer | at 20 ms | at 0 ms | requests | connections | bound (requests × 20 ms + at 0 ms) | ratio |', '|---|---|---|---|---|---|---|');
    for (const peer of ['tarnwick', 'c'])
      for (const r of P6[peer].runs)
        out.push(`| ${peer} | ${ms(r.far_ms)} | ${ms(r.base_ms)} | ${f2(r.requests)} | ${f2(r.connections)} | ${ms(r.requests * P6.delay_ms + r.base_ms)} | ${f2(r.far_ms / (r.requests * P6.delay_ms + r.base_ms))} |`);
    const last = P6.tarnwick.runs.at(-1);
    out.push('', `- tarnwick's requests by method at 20 ms (last round, ${P6.count} transactions): ` +
      Object.entries(last.by_method).map(([m, n]) => `${m} ${n}`).join(', '));
    out.push(`- tarnwick at 0 ms (loopback speed), requests per transaction: ${list(P6.tarnwick.runs.map((r) => r.base_requests), f2)}; ` +
      `connections per transaction: ${list(P6.tarnwick.runs.map((r) => r.base_connections), f2)}`, '');
  }
  if (P6B) {
    out.push(`**P6b**: ${P6B.rounds} rounds of ${P6B.count} bridges through the relay at ${P6B.delay_ms} ms, without and with ` +
      '`runtime.batch_reads`, each run on a fresh chain; per run:', '');
    out.push('| batch_reads | delay | time | requests | HTTP messages | connections | round trips (messages + connections) | bound (round trips × delay) | ratio |',
      '|---|---|---|---|---|---|---|---|---|');
    for (const [mode, delay] of [['off', P6B.delay_ms], ['on', P6B.delay_ms], ['base', 0]])
      for (const r of P6B.runs[mode]) {
        const bound = r.trips * delay;
        out.push(`| ${mode === 'off' ? 'off' : 'on'} | ${delay} ms | ${ms(r.ms)} | ${r.requests} | ${r.messages} | ${r.connections} | ${r.trips} | ` +
          `${delay ? ms(bound) : ''} | ${delay ? f2(r.ms / bound) : ''} |`);
      }
    const last = P6B.runs.on.at(-1);
    out.push('', `- requests by method with batch_reads (last round, ${P6B.count} transactions): ` +
      Object.entries(last.by_method).map(([m, n]) => `${m} ${n}`).join(', '), '');
  }
  if (P2) {
    out.push(`**P2**: ${P2.rounds} rounds of ${P2.runs_per_round} runs of each \`--version\` (3 of cast's); medians by round (ms):`, '');
    for (const peer of ['tarnwick', 'hello', 'cast']) out.push(`- ${peer}: ${list(P2.version[peer], f2)}`);
    out.push(`- tarnwick ÷ bare program: ${list(P2.ratio.values, f2)}`);
    out.push(`- cast --version peak RSS (kB): ${P2.cast_peaks.join(', ')}`);
    out.push(`- ${P2.menu_runs} runs to the menu prompt; start-up (ms): ${list(P2.times, f2)}; VmHWM (kB): ${P2.memories.map((m) => m.hwm).join(', ')}`);
    out.push(`- resident memory by mapping at the prompt (kB, last run): ${P2.mappings.map(([n, kb]) => `${n} ${kb}`).join(', ')}`, '');
  }
  if (P7) {
    out.push(`**P7**: ${P7.rounds} round(s) of ${P7.wallets} wallets × 1 bridge, ${P7.block_time_s} s blocks, the relay at ${P7.delay_ms} ms; ` +
      'each run on a fresh chain behind a fresh relay:', '');
    out.push('| --jobs | time | peak RSS | bridges on chain | wrong nonces | requests | connections |', '|---|---|---|---|---|---|---|');
    for (const jobs of P7.jobs)
      for (const r of P7.runs[jobs])
        out.push(`| ${jobs} | ${(r.ms / 1000).toFixed(1)} s | ${mib(r.peak_kb)} | ${r.bridges} | ${r.wrong_nonces.length} | ${r.requests} | ${r.connections} |`);
    out.push('');
  }
  if (P8) {
    out.push(`**P8**: ${P8.rounds} round(s); the relay at ${P8.delay_ms} ms in front of the stand-in; each pass after a reset of the stand-in, through a fresh relay:`, '');
    for (const r of P8.parallel) out.push(`- --jobs ${P8.jobs}, ${P8.wallets} wallets: ${(r.ms / 1000).toFixed(1)} s, ${r.requests} requests on ${r.connections} connections`);
    for (const n of P8.subsets)
      for (const r of P8.subset_runs[n])
        out.push(`- --jobs 1, ${n} wallets: ${(r.ms / 1000).toFixed(1)} s (${(r.ms / n).toFixed(1)} ms per wallet), ${r.requests} requests on ${r.connections} connections`);
    out.push(`- --jobs 1 over ${P8.wallets} wallets, carried along the line through the two subsets: ${P8.sequential_estimate_s.median.toFixed(0)} s (median of the rounds)`, '');
  }
  if (P4) out.push(`**P4**: ${P4.runs} runs (ms): ${list(P4.times, f2)}`, '');
  if (P9) {
    const loads = (values) => values.map((v) => v.toFixed(1)).join(', ');
    out.push(`**P9**: ${P9.files} key files at n = 2^18, r = 8, p = 1, on ${P9.cores} usable cores; load average ${loads(P9.load.before)} ` +
      `before the case, ${loads(P9.load.after)} after:`, '');
    out.push(`- one derivation (ms): ${list(P9.derivation.values, (v) => v.toFixed(0))}`);
    out.push(`- first wallet's line (ms after spawn): ${list(P9.first_line.values, (v) => v.toFixed(0))}; SIGTERM → exit (ms): ${list(P9.stop_ms.values, f2)}`);
    out.push(`- check (ms): ${list(P9.check.values, (v) => v.toFixed(0))}; the bound ${P9.files} × one derivation ÷ ${P9.cores}: ${P9.check_bound_ms.toFixed(0)} ms`);
    out.push(`- k files opened on k cores (\`taskset\`), median time (ms): ` +
      P9.scaling.map((s) => `${s.kind} ${s.cores}: ${s.ms.toFixed(0)}`).join(', ') +
      `; the PBKDF2 control files take ${P9.pbkdf2_rounds} rounds and next to no memory`, '');
  }
  if (P5) {
    out.push(`**P5**: ${P5.runs} runs of ${P5.count} bridges, each on a fresh chain with 1 s blocks; block → success line (ms): ` +
      list(P5.samples.map((s) => s.delay_ms), (v) => v.toFixed(0)), '');
  }
  return out;
}

function results_markdown(results, rows, started) {
  const out = [];
  out.push('# Benchmark results', '');
  out.push(`Written by \`bench/run.sh\` from one run, started ${started.toISOString()}. How each case is measured and each ratio defined: ` +
    '[README.md](README.md). Verdicts are on the median; ratios are paired within a round.', '');
  out.push('## Machine', '');
  for (const [name, value] of machine(results.load)) out.push(`- ${name}: ${value}`);
  out.push('', '## Figures and goals', '');
  out.push('| case | figure | min | median | max | goal | verdict |', '|---|---|---|---|---|---|---|');
  for (const r of rows) out.push(`| ${r.case_name} | ${r.what} | ${r.min} | ${r.median} | ${r.max} | ${r.goal} | ${r.verdict} |`);
  out.push('', '## Samples', '', ...details(results));
  return out.join('\n');
}

// The record `markdown` (RESULTS.md as a full run wrote it) with the cases `names`, just run on
// their own, in place of their earlier rows and samples; the other cases' rows and samples stay
// as they were measured. The machine list says which cases were run apart, when, on which commit
// and under what load. The table keeps its order: by case number, as summary_rows gives it.
function record_cases(markdown, results, rows, started, names) {
  const lines = markdown.split('\n');
  // Case names as the rows write them: P6b's rows and samples are P6B's.
  const case_of = (line) => ((line.match(/^\| (P\d+b?) \|/) || [])[1] || '').toUpperCase() || undefined;
  const sample_of = (line) => ((line.match(/^\*\*(P\d+b?)\*\*/) || [])[1] || '').toUpperCase() || undefined;
  const section = (title) => lines.indexOf(title);
  const machine_at = section('## Machine');
  const figures_at = section('## Figures and goals');
  const samples_at = section('## Samples');
  if (machine_at < 0 || figures_at < 0 || samples_at < 0) throw new Error('RESULTS.md is not as a full run writes it; run every case');

  const apart = (line) => names.some((name) => line.startsWith(`- ${name} run on its own:`));
  const machine_lines = lines.slice(machine_at + 2, figures_at).filter((line) => line.startsWith('- ') && !apart(line));
  const { load } = results;
  const loads = (values) => values.map((v) => v.toFixed(1)).join(', ');
  const info = Object.fromEntries(machine(load));
  for (const name of names)
    machine_lines.push(`- ${name} run on its own: started ${started.toISOString()}, ${info.tarnwick}; load average ` +
      `${loads(load.before)} at the start, ${loads(load.after)} at the end`);

  const table = lines.slice(figures_at + 2, samples_at).filter((line) => case_of(line));
  const kept_rows = table.filter((line) => !names.includes(case_of(line)));
  const new_rows = rows.map((r) => `| ${r.case_name} | ${r.what} | ${r.min} | ${r.median} | ${r.max} | ${r.goal} | ${r.verdict} |`);
  const rank = (line) => parseInt(case_of(line).slice(1), 10) + (case_of(line).endsWith('B') ? 0.5 : 0);
  const all_rows = [...kept_rows, ...new_rows].map((line, i) => ({ line, i }))
    .sort((a, b) => rank(a.line) - rank(b.line) || a.i - b.i).map((r) => r.line);

  // The samples, as blocks that each start with their case's name in bold.
  const blocks = [];
  for (const line of lines.slice(samples_at + 1)) {
    if (sample_of(line) || blocks.length === 0) blocks.push([]);
    blocks[blocks.length - 1].push(line);
  }
  const kept_blocks = blocks.filter((block) => !names.includes(sample_of(block[0]))).filter((block) => sample_of(block[0]));
  const new_blocks = details(results);

  const out = lines.slice(0, machine_at + 1);
  if (names.length) {
    const written = out.findIndex((line) => line.startsWith('Written by `bench/run.sh` from one run'));
    if (written >= 0 && !out[written].includes('run on their own'))
      out[written] = out[written].replace(/^Written by `bench\/run\.sh` from one run, started ([^ ]+)\./,
        'Written by `bench/run.sh` from one run, started $1, but for the cases the machine list names as run on their own, whose rows and samples come from their own run.');
  }
  out.push('', ...machine_lines, '', '## Figures and goals', '');
  out.push('| case | figure | min | median | max | goal | verdict |', '|---|---|---|---|---|---|---|', ...all_rows);
  out.push('', '## Samples', '');
  for (const block of kept_blocks) out.push(...block);
  out.push(...new_blocks);
  return out.join('\n').replace(/\n{3,}/g, '\n\n').replace(/\n*$/, '\n');
}

module.exports = { summary_rows, console_table, results_markdown, record_cases };
