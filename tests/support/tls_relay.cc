/*
 * Ends TLS on a loopback port and passes the decrypted bytes to a plain TCP port and back, and
 * also makes the certificates for it with the openssl tool. One thread accepts connections and
 * starts a worker for each, which carries both directions in a single poll loop. The threads share
 * the SSL context and a wake pipe; a byte written to the pipe tells them all to stop. The
 * destructor depends on that order: wake, join, then release.
 */
#include "support/tls_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace tarnwick::testing {
namespace {

// Runs in folder, so the relative file names in args end up there. args must not be empty, since
// its first element names the subcommand in the error.
void openssl(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto [status, output] = run_command(argv, folder);
  if (status != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + output);
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// write may take only part of the data, so this repeats until all is sent. False means the peer
// can no longer be written to.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The steps build on each other: the CA key and certificate first, then the server's key and
// request, then the CA signs that request. Both certificates last two days, so they are meant to
// be made for each run.
TestCertificates make_test_certificates(const std::string& folder, const std::string& address) {
  TestCertificates files{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  const std::vector<std::string> ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes"};
  std::vector<std::string> ca = {"req",     "-x509",
                                 "-days",   "2",
                                 "-subj",   "/CN=tarnwick test CA",
                                 "-keyout", "ca.key",
                                 "-out",    "ca.pem",
                                 "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
  ca.insert(ca.begin() + 2, ec_key.begin(), ec_key.end());
  openssl(ca, folder);
  std::vector<std::string> request = {"req",        "-subj", "/CN=" + address, "-keyout",
                                      "server.key", "-out",  "server.csr"};
  request.insert(request.begin() + 1, ec_key.begin(), ec_key.end());
  // Goes in at the same position as the key options and so ends up ahead of them: req -new -newkey
  // ec and so on.
  request.insert(request.begin() + 1, "-new");
  openssl(request, folder);
  // Clients check an IP address against the subjectAltName entries, so address must be a literal
  // IP. The stream is a temporary, closed at the end of this statement, so the file is complete
  // when openssl reads it.
  std::ofstream(folder + "/server.ext") << "subjectAltName=IP:" + address +
                                               "\n"
                                               "basicConstraints=CA:FALSE\n"
                                               "keyUsage=critical,digitalSignature\n"
                                               "extendedKeyUsage=serverAuth\n";
  openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2",
           "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
          folder);
  return files;
}

struct TlsRelay::Impl {
  int upstream_port = 0;
  int port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  SSL_CTX* context = nullptr;
  std::atomic<int> handshakes{0};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> workers;

  // Carries one accepted connection until either side ends or the relay stops.
  void carry(int client) {
    // A client that refuses the certificate closes at once; OpenSSL's write to it must then
    // fail with EPIPE on this thread rather than end the whole test with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    SSL* ssl = SSL_new(context);
    const int upstream = connect_to(upstream_port);
    // The upstream is connected before the handshake. If it cannot be reached, the client's
    // connection closes without a handshake and the count stays as it was.
    if (ssl != nullptr && upstream >= 0 && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1) {
      ++handshakes;
      char buffer[16384];
      for (;;) {
        // OpenSSL may hold bytes it has already decrypted, which poll on the socket does not
        // report. Waiting then could stall with data at hand, so they are read first.
        bool from_client = SSL_pending(ssl) > 0;
        bool from_upstream = false;
        if (!from_client) {
          pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake[0], POLLIN, 0}};
          // A failed poll, such as one interrupted by a signal, leaves revents meaningless, so the
          // wait starts over.
          if (poll(fds, 3, -1) < 0) continue;
          if (fds[2].revents != 0) break;
          from_client = fds[0].revents != 0;
          from_upstream = fds[1].revents != 0;
        }
        if (from_client) {
          const int got = SSL_read(ssl, buffer, sizeof buffer);
          // A result of 0 or less covers the client's close as well as an error; both end the
          // connection in both directions.
          if (got <= 0 || !write_all(upstream, buffer, static_cast<std::size_t>(got))) break;
        }
        if (from_upstream) {
          const ssize_t got = read(upstream, buffer, sizeof buffer);
          if (got <= 0 || SSL_write(ssl, buffer, static_cast<int>(got)) <= 0) break;
        }
      }
      // Sends the close notification without waiting for the client's reply.
      SSL_shutdown(ssl);
    }
    if (ssl != nullptr) SSL_free(ssl);
    if (upstream >= 0) close(upstream);
    // SSL_set_fd does not hand over ownership, so SSL_free leaves the socket open and it is closed
    // here, also when the handshake failed.
    close(client);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      // Looked at before accepting, so no new worker starts once the relay is stopping.
      if (fds[1].revents != 0) return;
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex);
      // client is captured by value because the loop's variable is gone before the worker ends.
      // Finished threads stay in the list until the destructor joins them.
      workers.emplace_back([this, client] { carry(client); });
    }
  }
};

TlsRelay::TlsRelay(int upstream_port, const TestCertificates& certificates)
    : impl_(std::make_unique<Impl>()) {
  Impl& relay = *impl_;
  relay.upstream_port = upstream_port;
  relay.context = SSL_CTX_new(TLS_server_method());
  if (relay.context == nullptr ||
      SSL_CTX_use_certificate_chain_file(relay.context, certificates.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(relay.context, certificates.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run when the constructor throws, so the context has to be freed by
    // hand.
    if (relay.context != nullptr) SSL_CTX_free(relay.context);
    throw std::runtime_error("TlsRelay: cannot load the certificate");
  }
  relay.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so the system picks a free one; getsockname then writes the
  // real one back into address.
  if (relay.listener < 0 || bind(relay.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(relay.listener, 16) != 0 ||
      getsockname(relay.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(relay.wake, O_CLOEXEC) != 0) {
    SSL_CTX_free(relay.context);
    throw std::runtime_error("TlsRelay: cannot listen");
  }
  relay.port = ntohs(address.sin_port);
  // relay refers to the Impl on the heap, so the reference outlives this constructor.
  relay.acceptor = std::thread([&relay] { relay.accept_loop(); });
}

TlsRelay::~TlsRelay() {
  Impl& relay = *impl_;
  // The wake pipe stays readable, so every worker sees it at its next wait.
  const char byte = 'q';
  static_cast<void>(write(relay.wake[1], &byte, 1));
  // The acceptor is the only thread that adds workers. Once it has ended, the list is final and
  // can be walked without the mutex.
  relay.acceptor.join();
  for (std::thread& worker : relay.workers) worker.join();
  // Closed only after every thread has ended; earlier, a thread could poll a descriptor number
  // that had been reused.
  for (int fd : {relay.listener, relay.wake[0], relay.wake[1]}) close(fd);
  SSL_CTX_free(relay.context);
}

std::string TlsRelay::url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

int TlsRelay::handshakes() const { return impl_->handshakes.load(); }

}  // namespace tarnwick::testing
