/*
 * Starts the points service as a child process, learns its port from its output and steers it over
 * HTTP with libcurl. The control methods go through control_call, which builds the URL from tls_
 * and port_ and turns any status but 200 into an exception. Those two members are set in the
 * constructor and not changed afterwards, and each call has its own curl handle. Two free
 * functions help around it: one makes the certificate for a TLS run, the other picks headers out
 * of a logged request.
 */
#include "support/points_standin.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/child_process.h"

namespace tarnwick::testing {
namespace {

// libcurl may deliver a body in several pieces, so each is appended; returning fewer bytes than
// were given would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Reply {
  long status = 0;
  std::string body;
};

// A control call on its own easy handle, so several threads may call at once.
Reply plain_request(const std::string& method, const std::string& url, const std::string& body, bool tls) {
  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw std::runtime_error("curl_easy_init failed");
  Reply reply;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which is not safe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  if (tls) {
    // The stand-in's certificate is a throwaway self-signed one; only this control path
    // accepts it.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // libcurl keeps a pointer to this list and does not copy it, so the list has to outlive
  // curl_easy_perform.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  // With any other method neither body nor header is set, and libcurl sends its default GET.
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once; without it
    // libcurl would measure the body with strlen and stop at a zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  const CURLcode result = curl_easy_perform(h);
  // This covers transport failures only: an HTTP 500 is still CURLE_OK, and its status is left to
  // the caller.
  if (result != CURLE_OK) {
    throw std::runtime_error("stand-in control " + url + ": " + curl_easy_strerror(result));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace

PointsStandin::PointsStandin(std::vector<std::string> flags) {
  tls_ = std::find(flags.begin(), flags.end(), "--tls-cert") != flags.end();
  // Port 0 lets the system pick a free port, so there is no gap between finding one and binding
  // it, and no retry loop.
  std::vector<std::string> argv = {POINTS_STANDIN_BINARY, "--host", "127.0.0.1", "--port", "0",
                                   "--exit-with-parent",  "1"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  process_ = std::make_unique<ChildProcess>(argv);
  // "PORT <n>" and its line end, printed once it listens.
  if (!process_->wait_for_output("PORT ") || !process_->wait_for_output("\n")) {
    throw std::runtime_error("points_standin did not start: " + process_->output());
  }
  const std::string& out = process_->output();
  // For "PORT 45123" the offset of 5 skips the word and the space, and stoi stops at the line end,
  // giving 45123.
  port_ = std::stoi(out.substr(out.find("PORT ") + 5));
}

PointsStandin::~PointsStandin() { stop(); }

int PointsStandin::stop() { return process_ ? process_->stop() : -1; }

std::string PointsStandin::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string PointsStandin::control_call(const std::string& method, const std::string& path_and_query,
                                        const std::string& body) const {
  const Reply reply = plain_request(method, base_url() + path_and_query, body, tls_);
  if (reply.status != 200) {
    throw std::runtime_error("stand-in refused " + path_and_query + ": " + reply.body);
  }
  return reply.body;
}

void PointsStandin::control(const std::string& query) { control_call("POST", "/__control?" + query); }

void PointsStandin::preset_status(const std::string& address, const std::string& json) {
  control_call("POST", "/__preset?wallet_address=" + address, json);
}

void PointsStandin::preset_checkin(const std::string& address, const std::string& json) {
  control_call("POST", "/__preset_checkin?wallet_address=" + address, json);
}

nlohmann::ordered_json PointsStandin::requests() const {
  return nlohmann::ordered_json::parse(control_call("GET", "/__requests"));
}

void PointsStandin::clear_requests() { control_call("POST", "/__requests/clear"); }

std::optional<TlsFiles> make_self_signed_certificate(const std::string& dir) {
  const std::string openssl = "/usr/bin/openssl";
  // Checked first so that a missing openssl gives nullopt, which a caller can tell from a failed
  // run, which throws.
  if (access(openssl.c_str(), X_OK) != 0) return std::nullopt;
  TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
  // -nodes leaves the key without a passphrase, so a server can load it unattended. The address is
  // also given as subjectAltName, which is where TLS clients look for an IP address.
  const auto [status, output] = run_command({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                             "-keyout", files.key, "-out", files.cert, "-days", "2", "-subj",
                                             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (status != 0) throw std::runtime_error("openssl req failed: " + output);
  return files;
}

std::vector<std::string> header_values(const nlohmann::ordered_json& request, const std::string& name) {
  const auto lower = [](std::string text) {
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  std::vector<std::string> values;
  // Each header is a [name, value] pair, so a repeated header yields one value per occurrence, in
  // logged order, and an absent one an empty vector.
  for (const auto& header : request.at("headers")) {
    if (lower(header.at(0).get<std::string>()) == lower(name))
      values.push_back(header.at(1).get<std::string>());
  }
  return values;
}

}  // namespace tarnwick::testing
