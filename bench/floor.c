// The C floor of the bridge case: for each transaction, the program's JSON-RPC requests
// (nonce, gas price, chain id, estimate, send, then the receipt until it is there), sent over
// one kept-alive TCP connection with hand-written HTTP/1.1. The request bodies and the signed
// transactions come ready-made from the plan file, so nothing but the requests is timed.
//
// Usage: floor_c <host> <port> <plan>
//   plan: a line "count N", then per transaction five request bodies (one a line, in the order
//   sent) and the transaction's hash.
// Prints {"total_ms":t,"count":n,"requests":r,"empty_receipts":k,"connections":1}.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kPerTx = 5, kBuf = 1 << 20 };

static int sock = -1;
static char host_header[128];
static char reply[kBuf];
static size_t reply_len;  // bytes in `reply` past the body last returned
static size_t reply_used;
static long requests;

static void die(const char* what) {
  fprintf(stderr, "floor_c: %s\n", what);
  exit(1);
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One request out, its whole answer in; returns the body (NUL-terminated, inside `reply`).
static char* post(const char* body, size_t body_len) {
  static char out[kBuf];
  int head =
      snprintf(out, sizeof out,
               "POST / HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n\r\n",
               host_header, body_len);
  if (head < 0 || (size_t)head + body_len > sizeof out) die("request too long");
  memcpy(out + head, body, body_len);
  size_t total = (size_t)head + body_len, sent = 0;
  while (sent < total) {
    ssize_t n = send(sock, out + sent, total - sent, MSG_NOSIGNAL);
    if (n <= 0) die("send failed");
    sent += (size_t)n;
  }
  ++requests;
  // A leftover from the last answer (none with one request at a time) moves to the front.
  memmove(reply, reply + reply_used, reply_len - reply_used);
  reply_len -= reply_used;
  reply_used = 0;
  char* end_of_head = NULL;
  size_t content_length = 0;
  for (;;) {
    if (!end_of_head) {
      reply[reply_len] = '\0';
      end_of_head = strstr(reply, "\r\n\r\n");
      if (end_of_head) {
        if (strncmp(reply, "HTTP/1.1 200", 12) != 0) die("status is not 200");
        const char* cl = strcasestr(reply, "\r\ncontent-length:");
        if (!cl || cl > end_of_head) die("no content-length");
        content_length = strtoul(cl + 17, NULL, 10);
      }
    }
    if (end_of_head) {
      size_t body_at = (size_t)(end_of_head + 4 - reply);
      if (reply_len >= body_at + content_length) {
        char* body_out = reply + body_at;
        reply_used = body_at + content_length;
        // The byte after the body is overwritten for the NUL; keep it for the next answer.
        if (reply_used < reply_len) die("unexpected bytes after the answer");
        body_out[content_length] = '\0';
        return body_out;
      }
    }
    if (reply_len + 1 >= sizeof reply) die("answer too long");
    ssize_t n = recv(sock, reply + reply_len, sizeof reply - 1 - reply_len, 0);
    if (n <= 0) die("connection closed");
    reply_len += (size_t)n;
  }
}

static void check(const char* body, const char* method) {
  if (strstr(body, "\"error\"")) {
    fprintf(stderr, "floor_c: %s: %s\n", method, body);
    exit(1);
  }
}

static char* read_line(FILE* f) {
  char* line = NULL;
  size_t cap = 0;
  ssize_t n = getline(&line, &cap, f);
  if (n <= 0) die("plan ended early");
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  return line;
}

int main(int argc, char** argv) {
  if (argc != 4) die("usage: floor_c <host> <port> <plan>");
  FILE* plan = fopen(argv[3], "r");
  if (!plan) die("cannot open the plan");
  long count = 0;
  if (fscanf(plan, "count %ld\n", &count) != 1 || count <= 0) die("bad plan header");
  char** bodies = calloc((size_t)count * (kPerTx + 1), sizeof *bodies);
  for (long i = 0; i < count * (kPerTx + 1); ++i) bodies[i] = read_line(plan);
  fclose(plan);
  snprintf(host_header, sizeof host_header, "%s:%s", argv[1], argv[2]);

  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[2]))};
  if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) die("bad host");
  static const char* const methods[kPerTx] = {"eth_getTransactionCount", "eth_gasPrice", "eth_chainId",
                                              "eth_estimateGas", "eth_sendRawTransaction"};
  long empty = 0, id = 1000000;
  char receipt_body[256];

  // The clock takes in the connection too: the program has to open one as well.
  const double started = now_ms();
  sock = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(sock, (struct sockaddr*)&addr, sizeof addr) != 0) die("connect failed");
  for (long t = 0; t < count; ++t) {
    char** tx = bodies + t * (kPerTx + 1);
    const char* hash = tx[kPerTx];
    for (int r = 0; r < kPerTx; ++r) {
      char* body = post(tx[r], strlen(tx[r]));
      check(body, methods[r]);
      if (r == kPerTx - 1 && !strcasestr(body, hash)) die("the send answered another hash");
    }
    for (;;) {
      int n = snprintf(
          receipt_body, sizeof receipt_body,
          "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"eth_getTransactionReceipt\",\"params\":[\"%s\"]}",
          ++id, hash);
      char* body = post(receipt_body, (size_t)n);
      check(body, "eth_getTransactionReceipt");
      if (strstr(body, "\"result\":null")) {
        ++empty;  // not sealed yet: ask again at once
        continue;
      }
      if (!strstr(body, "\"status\":\"0x1\"")) die("transaction failed");
      break;
    }
  }
  const double total = now_ms() - started;
  close(sock);
  printf("{\"total_ms\":%.4f,\"count\":%ld,\"requests\":%ld,\"empty_receipts\":%ld,\"connections\":1}\n",
         total, count, requests, empty);
  return 0;
}
