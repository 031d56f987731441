#!/usr/bin/env python3
"""The floor of the check-in case: per wallet the program's two requests to the points service
(the status, then the check-in) with the program's headers, over one kept-alive http.client
connection, each answer parsed as JSON. The addresses come ready-made (lower case, one a line).

Usage: checkin_client.py <base_url> <addresses>
Prints {"total_ms": t, "wallets": n, "connections": c}.
"""
import http.client
import json
import sys
import time
import urllib.parse


class CountingConnection(http.client.HTTPConnection):
    """Counts the TCP connections it opens: one, unless the peer closed it on the way."""

    opened = 0

    def connect(self):
        self.opened += 1
        super().connect()


HEADERS = {
    "accept": "*/*",
    "accept-language": "zh-CN,zh;q=0.9,en;q=0.8",
    "content-type": "application/json",
    "user-agent": "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Referer": "https://testnet.sova.io/points?ref=TARNWICK",
}


def main():
    base, addresses_path = sys.argv[1:3]
    with open(addresses_path, encoding="utf-8") as f:
        addresses = f.read().split()
    url = urllib.parse.urlsplit(base)
    prefix = url.path.rstrip("/")

    started = time.perf_counter_ns()
    connection = CountingConnection(url.hostname, url.port)

    def ask(method, path):
        connection.request(method, prefix + path, b"" if method == "POST" else None, HEADERS)
        answer = json.loads(connection.getresponse().read())
        if not isinstance(answer, dict):
            raise SystemExit(f"checkin_client.py: {answer}")
        return answer

    for address in addresses:
        if not ask("GET", "/checkin/status/simple?wallet_address=" + address).get("canCheckIn"):
            raise SystemExit(f"checkin_client.py: {address} may not check in")
        if not ask("POST", "/checkin/simple?wallet_address=" + address).get("success"):
            raise SystemExit(f"checkin_client.py: check-in of {address} failed")
    total_ms = (time.perf_counter_ns() - started) / 1e6
    connection.close()
    print(json.dumps({"total_ms": total_ms, "wallets": len(addresses), "connections": connection.opened}))


main()
