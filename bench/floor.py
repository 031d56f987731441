#!/usr/bin/env python3
"""The Python floor of the bridge case: the program's JSON-RPC requests per transaction (nonce,
gas price, chain id, estimate, send, then the receipt until it is there) over one kept-alive
http.client connection, each answer parsed as JSON. Bodies and signed transactions come
ready-made from the plan file (see floor.c), so only the requests are timed.

Usage: floor.py <host> <port> <plan>
Prints {"total_ms": t, "count": n, "requests": r, "empty_receipts": k, "connections": c}.
"""
import http.client
import json
import sys
import time


class CountingConnection(http.client.HTTPConnection):
    """Counts the TCP connections it opens: one, unless the peer closed it on the way."""

    opened = 0

    def connect(self):
        self.opened += 1
        super().connect()

PER_TX = 5


def main():
    host, port, plan_path = sys.argv[1:4]
    with open(plan_path, encoding="utf-8") as plan:
        lines = plan.read().splitlines()
    count = int(lines[0].split()[1])
    txs = [lines[1 + t * (PER_TX + 1) : 1 + (t + 1) * (PER_TX + 1)] for t in range(count)]
    bodies = [[body.encode() for body in tx[:PER_TX]] for tx in txs]
    headers = {"Content-Type": "application/json"}
    requests = 0
    empty = 0
    next_id = 1000000

    # The clock takes in the connection too: the program has to open one as well.
    started = time.perf_counter_ns()
    connection = CountingConnection(host, int(port))

    def call(body):
        nonlocal requests
        connection.request("POST", "/", body, headers)
        requests += 1
        response = connection.getresponse()
        answer = json.loads(response.read())
        if response.status != 200 or "error" in answer:
            raise SystemExit(f"floor.py: {answer}")
        return answer["result"]

    for tx, tx_bodies in zip(txs, bodies):
        for body in tx_bodies[:-1]:
            call(body)
        hash_ = tx[PER_TX]
        if call(tx_bodies[-1]).lower() != hash_.lower():
            raise SystemExit("floor.py: the send answered another hash")
        while True:
            next_id += 1
            receipt = call(
                json.dumps({"jsonrpc": "2.0", "id": next_id, "method": "eth_getTransactionReceipt", "params": [hash_]}).encode()
            )
            if receipt is None:
                empty += 1  # not sealed yet: ask again at once
                continue
            if receipt.get("status") != "0x1":
                raise SystemExit("floor.py: transaction failed")
            break
    total_ms = (time.perf_counter_ns() - started) / 1e6
    connection.close()
    print(json.dumps({"total_ms": total_ms, "count": count, "requests": requests, "empty_receipts": empty, "connections": connection.opened}))


main()
