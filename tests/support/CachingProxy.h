// A caching HTTP proxy on 127.0.0.1 for tests, modelled on a company proxy: it is asked for whole
// addresses, can demand its own credentials (407), and answers from the copies it holds, which it
// counts fresh, unless the request tells it to ask the origin: `no-cache` (Cache-Control or
// Pragma) or `Cache-Control: max-age=0`. Asked conditionally for a copy it holds, it answers 304
// itself. What it does not hold goes to the origin, whose 200 replies it keeps.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpTestServer.h"

namespace testsupport {

class CachingProxy {
 public:
  // origin answers every request the proxy passes on, whatever host it names.
  explicit CachingProxy(HttpTestServer::Handler origin);

  int Port() const { return server_.Port(); }
  // "127.0.0.1:<port>", optionally as "http://user:password@127.0.0.1:<port>".
  std::string HostPort() const;
  std::string Url(const std::string& user = "", const std::string& password = "") const;

  // Demands Basic credentials in Proxy-Authorization before anything else.
  void RequireCredentials(const std::string& user, const std::string& password);
  // A copy of a whole address that the proxy holds as fresh (an old one, to be served stale).
  void Hold(const std::string& url, HttpReply copy);

  // Every request that reached the proxy (targets are whole addresses), and those it passed on.
  std::vector<HttpRequest> Requests() const { return server_.Requests(); }
  std::vector<HttpRequest> Forwarded() const;
  // Requests refused with 407.
  int Refused() const;

 private:
  HttpReply Answer(const HttpRequest& req);

  HttpTestServer::Handler origin_;
  mutable std::mutex lock_;
  std::string credentials_;  // "Basic ...", empty when none is demanded
  std::map<std::string, HttpReply> copies_;
  std::vector<HttpRequest> forwarded_;
  int refused_ = 0;
  HttpTestServer server_;  // last: its workers call Answer
};

}  // namespace testsupport
