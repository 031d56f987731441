/*
 * Connects HTTP paths to a PointsBook, which decides the answers and keeps the request log. The
 * service paths and the catch-all handlers first hand a description of the request to the book,
 * then write either the book's Answer or a fixed JSON error. The control paths read or change the
 * book and leave no log entry. Handlers run on httplib's worker threads and share the one book by
 * reference. The order of registration matters, since the catch-all patterns would take requests
 * meant for routes placed after them.
 */
#include "routes.h"

#include <cctype>
#include <utility>
#include <vector>

#include "recording_server.h"

namespace points_standin {
namespace {

std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  // Text of nothing but blanks has to return here, because substr would throw when started at
  // npos.
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string raw_query(const httplib::Request& request) {
  const std::size_t question = request.target.find('?');
  return question == std::string::npos ? "" : request.target.substr(question + 1);
}

std::string percent_decoded(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text; otherwise the percent sign is kept as an ordinary
    // character. So "%41+b%4" becomes "A b%4": the first escape decodes, the plus turns into a
    // space, and the cut-off escape at the end stays as sent.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      result.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      result.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return result;
}

// The query's pairs in their order; the raw (undecoded) values when `decode` is false. The
// request body never counts, whatever its content type.
std::vector<std::pair<std::string, std::string>> query_pairs(const httplib::Request& request, bool decode) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string query = raw_query(request);
  std::size_t begin = 0;
  // The last item has no '&' after it, so end becomes query.size() and begin moves one past it,
  // which ends the loop. Empty items are dropped: "a=1&&b" gives ("a", "1") and ("b", "").
  while (begin <= query.size() && !query.empty()) {
    const std::size_t end = std::min(query.find('&', begin), query.size());
    const std::string item = query.substr(begin, end - begin);
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      std::string key = item.substr(0, equals);
      std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
      // Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value cannot be
      // mistaken for a separator.
      pairs.emplace_back(decode ? percent_decoded(key) : key, decode ? percent_decoded(value) : value);
    }
    begin = end + 1;
  }
  return pairs;
}

// One request as the log shows it: from the raw head when the server kept it, so header
// order and spelling are as sent; from httplib's parse otherwise (the TLS server).
Json describe(const httplib::Request& request) {
  Json entry;
  // Headers are kept as an array of [name, value] pairs, since a JSON object could not hold a
  // repeated name.
  Json headers = Json::array();
  std::string target = request.target;
  std::string method = request.method;
  if (const auto head = RecordingServer::current_head()) {
    std::size_t line_end = head->find("\r\n");
    const std::string request_line = head->substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t last_space = request_line.rfind(' ');
    method = request_line.substr(0, first_space);
    // The target is what lies between the first and the last space. For "GET /ip HTTP/1.1" these
    // are at 3 and 7, so three characters from index 4 give "/ip".
    target = request_line.substr(first_space + 1, last_space - first_space - 1);
    // line_end stays on the CRLF before the line to be read. A head that ends in CRLF stops the
    // loop by the size test, and one that does not stops it when next is npos, after the rest was
    // taken as the last line.
    while (line_end != std::string::npos && line_end + 2 < head->size()) {
      const std::size_t next = head->find("\r\n", line_end + 2);
      const std::string line = head->substr(line_end + 2, next - line_end - 2);
      const std::size_t colon = line.find(':');
      headers.push_back(Json::array(
          {line.substr(0, colon), colon == std::string::npos ? "" : trimmed(line.substr(colon + 1))}));
      line_end = next;
    }
  } else {
    for (const auto& [name, value] : request.headers) {
      // These names describe the connection and are kept out of the logged headers. A client
      // header spelled the same way is dropped too, though just in this branch.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      headers.push_back(Json::array({name, value}));
    }
  }
  const std::size_t question = target.find('?');
  entry["method"] = method;
  entry["path"] = target.substr(0, question);
  entry["query"] = question == std::string::npos ? "" : target.substr(question + 1);
  entry["headers"] = std::move(headers);
  entry["body"] = request.body;
  entry["remote_port"] = request.remote_port;
  return entry;
}

void send(const Answer& answer, httplib::Response& response, PointsBook& book) {
  // A hanging answer ignores the other fields of Answer. The wait goes in steps of 50 ms so that
  // both a stop and a departed client are noticed soon, and the worker thread stays occupied until
  // then.
  if (answer.hang) {
    // Never answer; give the worker back once the client leaves or the server stops.
    while (!book.wait_stopped(std::chrono::milliseconds(50)) && !RecordingServer::current_client_gone()) {
    }
    response.status = 503;
    return;
  }
  response.status = answer.status;
  if (answer.huge_size > 0) {
    const std::size_t total = answer.huge_size;
    // The provider runs after this function has returned, so it copies the total instead of
    // referring to the answer. It builds at most 64 KiB per call: a total of 100000 goes out as
    // 65536 bytes and then 34464, if the sink is offered the full remainder each time. Returning
    // false on a stop breaks off the transfer.
    response.set_content_provider(
        total, answer.content_type,
        [total, &book](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (book.wait_stopped(std::chrono::milliseconds(0))) return false;
          // One JSON text: a quote, then x..., then a quote.
          std::string chunk(std::min<std::size_t>(length, 64 * 1024), 'x');
          if (offset == 0) chunk.front() = '"';
          if (offset + chunk.size() == total) chunk.back() = '"';
          return sink.write(chunk.data(), chunk.size());
        });
    return;
  }
  response.set_content(answer.body, answer.content_type);
}

void send_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  // Logged bodies and headers are whatever clients sent; bytes that are not UTF-8 become U+FFFD.
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// The address exactly as the query gives it (not decoded); the answer to a call without one.
bool wallet_address(const httplib::Request& request, httplib::Response& response, std::string& address) {
  // The first matching key wins, and "wallet_address=" counts as given, with an empty address. On
  // false the 400 answer is already written, so the caller must not send another.
  for (const auto& [key, value] : query_pairs(request, false)) {
    if (key == "wallet_address") {
      address = value;
      return true;
    }
  }
  send_json(response, 400, Json{{"error", "wallet_address required"}});
  return false;
}

}  // namespace

void install_routes(httplib::Server& server, PointsBook& book) {
  server.Get("/health", [&book](const httplib::Request& request, httplib::Response& response) {
    book.record(describe(request));
    send(book.health(), response, book);
  });
  server.Get("/ip", [&book](const httplib::Request& request, httplib::Response& response) {
    book.record(describe(request));
    send(book.ip(request.remote_addr), response, book);
  });
  server.Get("/checkin/status/simple", [&book](const httplib::Request& request, httplib::Response& response) {
    book.record(describe(request));
    // The request was recorded before this check, so calls refused for a missing address are in
    // the log as well.
    std::string address;
    if (wallet_address(request, response, address)) send(book.status(address), response, book);
  });
  server.Post("/checkin/simple", [&book](const httplib::Request& request, httplib::Response& response) {
    book.record(describe(request));
    std::string address;
    if (wallet_address(request, response, address)) send(book.checkin(address), response, book);
  });

  server.Post("/__control", [&book](const httplib::Request& request, httplib::Response& response) {
    // Control values are decoded, unlike wallet addresses, and an empty error text from the book
    // means that the settings were accepted.
    const std::string error = book.control(query_pairs(request, true));
    send_json(response, error.empty() ? 200 : 400,
              error.empty() ? Json{{"ok", true}} : Json{{"error", error}});
  });
  for (const auto& [path, route] :
       {std::pair{"/__preset", Route::kStatus}, std::pair{"/__preset_checkin", Route::kCheckin}}) {
    // The route is copied into the handler because the loop variable is gone by the time a request
    // arrives; the capture by name is needed since it is a structured binding.
    server.Post(path, [&book, route = route](const httplib::Request& request, httplib::Response& response) {
      std::string address;
      if (!wallet_address(request, response, address)) return;
      // The address goes in undecoded, just as the check-in routes pass it, so a preset and the
      // later call should spell it alike.
      book.preset(route, address, request.body);
      send_json(response, 200, Json{{"ok", true}});
    });
  }
  server.Get("/__requests", [&book](const httplib::Request&, httplib::Response& response) {
    send_json(response, 200, book.requests());
  });
  server.Post("/__requests/clear", [&book](const httplib::Request&, httplib::Response& response) {
    book.clear_requests();
    send_json(response, 200, Json{{"ok", true}});
  });

  // Anything else is logged too (a probe to "//health", say) and answered 404.
  const auto unknown = [&book](const httplib::Request& request, httplib::Response& response) {
    book.record(describe(request));
    send_json(response, 404, Json{{"error", "not found"}});
  };
  // httplib uses the first registered pattern that matches, so these stay last. A GET to a path
  // that is registered for POST alone, such as "/__control", also ends here and is logged.
  server.Get(".*", unknown);
  server.Post(".*", unknown);
}

}  // namespace points_standin
