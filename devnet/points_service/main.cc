// points_standin: a local stand-in for the Sova points service, for tests and rehearsals.
//
// Rules kept deliberately simple: each address (the wallet_address query value, as given) may
// check in once per period (--period-s, default 86400 seconds); every check-in adds 1 to its
// streak and 10 to its total points, whatever the gap since the last one. State lives in memory
// only.
//
// Routes:
//   GET  /health                               {"status":"ok"}
//   GET  /ip                                   {"ip":"<client address>"} (an IP-echo stand-in)
//   GET  /checkin/status/simple?wallet_address=A
//        {"canCheckIn":b,"lastCheckIn":iso|null,"nextCheckIn":iso|null,"streak":n,"totalPoints":n}
//   POST /checkin/simple?wallet_address=A
//        {"success":true,"pointsAwarded":10,"totalPoints":n,"streak":n}
//        or {"success":false,"message":"already checked in"}
// Test controls:
//   POST /__control?key=value&...   switches below; "reset" first restores the start state
//                                   (start switches, no wallets, no presets, empty log)
//   POST /__preset?wallet_address=A          body = the exact status answer for A (empty: drop)
//   POST /__preset_checkin?wallet_address=A  body = the exact check-in answer for A (empty: drop)
//   GET  /__requests                every request seen outside /__*: method, path, raw query,
//                                   headers as [[name, value], ...] in wire order, body,
//                                   remote_port; POST /__requests/clear empties it
// Switches (also start flags: --checkin-body html): period_s; status, body (both check-in
// routes); status_status, status_body, checkin_status, checkin_body (one route); health_status,
// health_body; ip_status, ip_body. A status switch replaces the HTTP status and keeps the body.
// Body modes: html, array, text (a JSON string), number, null, empty, error ({"error":"rate
// limited"}), huge (64 MiB), none/hang (never answer until the client leaves or shutdown). A
// check-in answered in a body mode changes no state. An empty value or "off" clears a switch.
//
// Start: points_standin [--host 127.0.0.1] [--port 0] [--tls-cert F --tls-key F]
//                       [--exit-with-parent 1] [switches].
// Prints "PORT <n>" once listening. SIGTERM or SIGINT stops it cleanly, and so does the end of
// the starting process with --exit-with-parent 1.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "points_book.h"
#include "recording_server.h"
#include "routes.h"

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string tls_cert;
  std::string tls_key;
  bool exit_with_parent = false;
  points_standin::Settings settings;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::fprintf(
          stderr,
          "usage: points_standin [--host H] [--port P] [--tls-cert F --tls-key F] [--switch value]...\n");
      return false;
    }
    const std::string value = argv[i + 1];
    std::string name = flag.substr(2);
    for (char& c : name) c = c == '-' ? '_' : c;
    if (name == "host") {
      options.host = value;
    } else if (name == "port") {
      options.port = std::atoi(value.c_str());
    } else if (name == "tls_cert") {
      options.tls_cert = value;
    } else if (name == "tls_key") {
      options.tls_key = value;
    } else if (name == "exit_with_parent") {
      options.exit_with_parent = value == "1";
    } else if (const std::string error = points_standin::apply_setting(options.settings, name, value);
               !error.empty()) {
      std::fprintf(stderr, "points_standin: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

std::unique_ptr<httplib::Server> make_server(const Options& options) {
  if (options.tls_cert.empty()) return std::make_unique<points_standin::RecordingServer>();
  return std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;

  // Signals go to one waiting thread only, so shutdown runs as ordinary code.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A test killed outright cannot stop its peers; with this flag we go when it goes.
  if (options.exit_with_parent) prctl(PR_SET_PDEATHSIG, SIGTERM);
  signal(SIGPIPE, SIG_IGN);

  points_standin::PointsBook book(options.settings);
  std::unique_ptr<httplib::Server> server = make_server(options);
  if (!server->is_valid()) {
    std::fprintf(stderr, "points_standin: cannot load the TLS certificate or key\n");
    return 1;
  }
  server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server->set_keep_alive_timeout(5);
  server->set_tcp_nodelay(true);
  points_standin::install_routes(*server, book);

  const int port = options.port == 0 ? server->bind_to_any_port(options.host)
                                     : (server->bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "points_standin: cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }

  std::atomic<bool> listening_ended{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    book.stop();  // releases hanging answers first, so the worker threads can be joined
    while (!listening_ended) {
      server->stop();  // repeated: a signal may come before the accept loop has started
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  const bool clean = server->listen_after_bind();
  listening_ended = true;
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if no signal came
  stopper.join();
  return clean ? 0 : 1;
}
