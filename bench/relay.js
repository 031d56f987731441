#!/usr/bin/env node
// A loopback relay in front of a JSON-RPC node that plays a far-away endpoint: a new connection
// waits DELAY ms before its first request goes on (the handshake), and every request and every
// answer waits DELAY/2 ms on its way (a round trip of DELAY ms). Each client connection gets a
// connection of its own to the node. Every connection and request is logged, one line each
// ("open <conn>" / "request <conn> <method>"), and every HTTP message ("message <conn>": a JSON-RPC
// batch is one message of several requests), so a run's requests, round trips and connections
// can be counted.
//
// Usage: node relay.js <upstream_port> <delay_ms> <log_file>; prints "PORT <n>" once listening.
'use strict';

const fs = require('fs');
const net = require('net');

const [upstream_port, delay_text, log_path] = process.argv.slice(2);
const DELAY = Number(delay_text);
const log = fs.openSync(log_path, 'w');

const now = () => Number(process.hrtime.bigint()) / 1e6;

// Timers fire late by a millisecond or so; the last stretch is waited out on the event loop,
// so the delay added is DELAY and not DELAY plus the timer's slack.
function at(deadline, action) {
  const left = deadline - now();
  if (left > 2) setTimeout(() => at(deadline, action), left - 2);
  else if (left > 0) setImmediate(() => at(deadline, action));
  else action();
}

// One HTTP/1.1 message at the front of `buffer`: its length, or 0 while incomplete.
function message_length(buffer) {
  const head_end = buffer.indexOf('\r\n\r\n');
  if (head_end < 0) return 0;
  const head = buffer.subarray(0, head_end).toString('latin1');
  if (/\r\ntransfer-encoding:\s*chunked/i.test(head)) throw new Error('chunked bodies are not handled');
  if (/\r\nexpect:\s*100-continue/i.test(head)) throw new Error('Expect: 100-continue is not handled');
  const length = Number((head.match(/\r\ncontent-length:\s*(\d+)/i) || [0, 0])[1]);
  const total = head_end + 4 + length;
  return buffer.length >= total ? total : 0;
}

function methods_of(body) {
  try {
    const parsed = JSON.parse(body);
    return (Array.isArray(parsed) ? parsed : [parsed]).map((call) => call.method);
  } catch {
    return ['?'];
  }
}

let connections = 0;
const server = net.createServer((client) => {
  const conn = ++connections;
  fs.writeSync(log, `open ${conn}\n`);
  const ready_at = now() + DELAY;
  const upstream = net.connect(Number(upstream_port), '127.0.0.1');
  client.setNoDelay(true);
  upstream.setNoDelay(true);
  let from_client = Buffer.alloc(0);
  let from_node = Buffer.alloc(0);
  const fail = () => (client.destroy(), upstream.destroy());
  client.on('error', fail).on('close', fail);
  upstream.on('error', fail).on('close', fail);

  client.on('data', (chunk) => {
    const arrived = now();
    from_client = Buffer.concat([from_client, chunk]);
    let length;
    while ((length = message_length(from_client)) > 0) {
      const request = from_client.subarray(0, length);
      from_client = from_client.subarray(length);
      const body = request.subarray(request.indexOf('\r\n\r\n') + 4).toString('utf8');
      fs.writeSync(log, `message ${conn}\n`);
      for (const method of methods_of(body)) fs.writeSync(log, `request ${conn} ${method}\n`);
      at(Math.max(arrived, ready_at) + DELAY / 2, () => upstream.write(request));
    }
  });
  upstream.on('data', (chunk) => {
    const arrived = now();
    from_node = Buffer.concat([from_node, chunk]);
    let length;
    while ((length = message_length(from_node)) > 0) {
      const answer = from_node.subarray(0, length);
      from_node = from_node.subarray(length);
      at(arrived + DELAY / 2, () => client.write(answer));
    }
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
