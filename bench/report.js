// The bench figures as rows beside their goals: a table for the console and RESULTS.md with
// the machine, the date, every sample and, for a missed goal, by how much and why.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { ethers } = require('./common');
const { why_missed } = require('./report_why');

const MIB = 1024; // VmHWM and friends are in kB (KiB)

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;
const mib = (kb) => `${(kb / MIB).toFixed(2)} MiB`;
const times = (value) => `${value.toFixed(2)}×`;

// A row: what, the figure, its goal, whether met (null: no goal), and the shortfall.
function row(case_name, what, value_text, goal, met, shortfall) {
  return { case_name, what, value_text, goal: goal || '', met: goal ? met : null, shortfall: goal && !met ? shortfall : '' };
}

function summary_rows(results) {
  const rows = [];
  const { P1, P2, P3, P4, P5 } = results;
  if (P1) {
    const m = P1.medians;
    rows.push(row('P1', 'tarnwick, per transaction', ms(m.tarnwick)));
    rows.push(row('P1', 'cast send --legacy, per transaction', ms(m.cast)));
    rows.push(row('P1', 'ethers v6 script, per transaction', ms(m.ethers)));
    rows.push(row('P1', 'floor (same requests, one connection), per transaction', ms(m.floor)));
    const over_floor = m.tarnwick / m.floor;
    rows.push(row('P1', 'tarnwick ÷ floor', times(over_floor), '≤ 1.30×', over_floor <= 1.3,
      `by ${times(over_floor - 1.3)} (${ms(m.tarnwick - 1.3 * m.floor)} per transaction)`));
    const vs_cast = m.cast / m.tarnwick;
    rows.push(row('P1', 'cast ÷ tarnwick (speed-up over cast)', times(vs_cast), '≥ 5×', vs_cast >= 5, `by ${times(5 - vs_cast)}`));
    rows.push(row('P1', 'ethers ÷ tarnwick', times(m.ethers / m.tarnwick)));
  }
  if (P2) {
    rows.push(row('P2', 'start-up to the menu prompt', ms(P2.startup_ms)));
    rows.push(row('P2', 'peak RSS (VmHWM) at the menu prompt', mib(P2.hwm_kb), '≤ 8 MiB', P2.hwm_kb <= 8 * MIB,
      `by ${mib(P2.hwm_kb - 8 * MIB)}`));
  }
  if (P3) {
    const [small, large] = P3.sizes;
    const r = P3.results;
    rows.push(row('P3', `check-in pass, ${small} wallets`, ms(r[small].ms)));
    rows.push(row('P3', `check-in pass, ${large} wallets`, ms(r[large].ms)));
    rows.push(row('P3', `time ${large} ÷ ${small}`, times(P3.time_ratio), '≤ 10.5×', P3.time_ratio <= 10.5,
      `by ${times(P3.time_ratio - 10.5)}`));
    rows.push(row('P3', `peak RSS, ${small} wallets`, mib(r[small].hwm_kb)));
    rows.push(row('P3', `peak RSS, ${large} wallets`, mib(r[large].hwm_kb)));
    rows.push(row('P3', 'peak RSS growth', mib(P3.hwm_growth_kb), '≤ 2 MiB', P3.hwm_growth_kb <= 2 * MIB,
      `by ${mib(P3.hwm_growth_kb - 2 * MIB)}`));
  }
  if (P4) rows.push(row('P4', 'Ctrl+C during a hanging request → question', ms(P4.ms), '≤ 100 ms', P4.ms <= 100, `by ${ms(P4.ms - 100)}`));
  if (P5) rows.push(row('P5', 'block → success line (1 s blocks), median', ms(P5.ms), '≤ 150 ms', P5.ms <= 150, `by ${ms(P5.ms - 150)}`));
  return rows;
}

const verdict = (r) => (r.met === null ? '' : r.met ? 'met' : `MISSED ${r.shortfall}`);

function console_table(rows) {
  const cells = rows.map((r) => [r.case_name, r.what, r.value_text, r.goal, verdict(r)]);
  const header = ['case', 'figure', 'median', 'goal', ''];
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
  const meminfo = fs.readFileSync('/proc/meminfo', 'utf8');
  const root = path.join(__dirname, '..');
  const bin = path.join(root, 'devnet', 'node_modules', '.bin');
  const dirty = shell(`git -C ${root} status --porcelain -- src`) ? ' (with uncommitted changes in src/)' : '';
  return [
    ['nproc', shell('nproc')],
    ['CPU', (cpuinfo.match(/^model name\s*:\s*(.*)$/m) || [])[1] || 'unknown'],
    ['memory', `${(Number((meminfo.match(/^MemTotal:\s+(\d+)/m) || [])[1]) / MIB / MIB).toFixed(1)} GiB`],
    ['kernel', `${os.type()} ${os.release()}`],
    ['load average (1, 5, 15 min)', `${load.before.map((v) => v.toFixed(1)).join(', ')} at the start, ${load.after.map((v) => v.toFixed(1)).join(', ')} at the end`],
    ['tarnwick', `commit ${shell(`git -C ${root} rev-parse --short HEAD`)}${dirty}, Release build (build-bench)`],
    ['peers', `${shell(`${bin}/anvil --version`).split('\n')[0]}; ${shell(`${bin}/cast --version`).split('\n')[0]}; node ${process.version}; ethers ${ethers.version}`],
  ];
}

function results_markdown(results, rows, started) {
  const out = [];
  out.push('# Benchmark results', '');
  out.push(`Written by \`bench/run.sh\` from one run, started ${started.toISOString()}. All figures are medians.`, '');
  out.push('## Machine', '');
  for (const [name, value] of machine(results.load)) out.push(`- ${name}: ${value}`);
  out.push('', '## Figures and goals', '');
  out.push('| case | figure | median | goal | verdict |', '|---|---|---|---|---|');
  for (const r of rows) out.push(`| ${r.case_name} | ${r.what} | ${r.value_text} | ${r.goal} | ${verdict(r)} |`);
  out.push('', '## How each case is measured, and the samples', '');
  out.push(...require('./report_details').details(results));
  const notes = why_missed(results, rows);
  if (notes.length) out.push('', '## Missed goals: by how much and why', '', ...notes);
  out.push('');
  return out.join('\n');
}

module.exports = { summary_rows, console_table, results_markdown };
