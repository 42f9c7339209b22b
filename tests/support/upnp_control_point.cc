/*
 * Client side for tests that drive the program over UPnP. It offers a small blocking HTTP/1.1
 * client: URL parsing, connecting under a deadline, request building, and bodies that are chunked,
 * length-delimited or end at close. Other parts do SSDP search and multicast listening, raw and
 * half-sent requests to the program's server, SOAP calls, and a GENA event sink. The sink accepts
 * NOTIFY requests on its own thread and queues them for tests to wait on. Most waits go through
 * poll against one deadline taken per operation, so a silent peer yields an error instead of a
 * hang. HttpConnection keeps one socket per host:port and retries once when a reused socket fails.
 */
#include "tests/support/upnp_control_point.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/local_socket.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Header names are stored lower-case, so lookups through Header() ignore the case the peer used.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// An all-blank string gives "". Leading CR is kept, but a trailing CR is removed.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Clamped at 0 so that poll returns at once after the deadline; a negative value would make poll
// wait without limit.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// An EINTR retries with the time that remains, while a timeout or any other error gives false.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, RemainingMs(deadline));
    if (r > 0) {
      return true;
    }
    if (r == 0 || errno != EINTR) {
      return false;
    }
  }
}

// Connects without blocking. An EINPROGRESS is followed by a wait for writability, and SO_ERROR
// then tells success from failure. The host must be a dotted IPv4 address, since no name is
// resolved. On failure *error is set and -1 returned.
int Connect(const Url& url, Clock::time_point deadline, std::string* error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(url.port);
  if (fd < 0 || inet_pton(AF_INET, url.host.c_str(), &addr.sin_addr) != 1) {
    *error = "bad address " + url.host;
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  int one = 1;
  // TCP_NODELAY sends small requests at once instead of holding them back for more data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno != EINPROGRESS) {
    *error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  int soError = 0;
  socklen_t len = sizeof(soError);
  if (!WaitFd(fd, POLLOUT, deadline) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
      soError != 0) {
    *error = std::string("connect: ") + (soError ? std::strerror(soError) : "timed out");
    close(fd);
    return -1;
  }
  return fd;
}

// Keeps sending until everything is out. EAGAIN on the nonblocking socket waits for POLLOUT until
// the deadline, and any other failure gives false.
bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFd(fd, POLLOUT, deadline)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// Reads into `buffer` until `done(buffer)` or end of stream. False on timeout or error.
bool ReadUntil(int fd,
               std::string& buffer,
               const std::function<bool(const std::string&)>& done,
               Clock::time_point deadline,
               bool* closed) {
  *closed = false;
  // Returns true once `done` holds, and also at end of stream with *closed set, so callers must
  // check for themselves whether `done` was reached. `done` is checked before each read, so an
  // already satisfied buffer returns without reading.
  char chunk[16384];
  while (!done(buffer)) {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      *closed = true;
      return true;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitFd(fd, POLLIN, deadline)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// Parses the head of an HTTP message: the start line's parts and the headers.
bool ParseHead(const std::string& head,
               std::string* startLine,
               std::map<std::string, std::string>* headers) {
  // Returns false only when there is no CRLF at all. Lines without a colon are skipped, and a
  // repeated header keeps the last value.
  size_t pos = head.find("\r\n");
  if (pos == std::string::npos) {
    return false;
  }
  *startLine = head.substr(0, pos);
  pos += 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) {
      end = head.size();
    }
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      (*headers)[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    pos = end + 2;
  }
  return true;
}

// Decodes a chunked body; nullopt while incomplete.
std::optional<std::string> Dechunk(const std::string& data) {
  // The whole buffer is decoded again from its start on each call; ReadResponse uses it as the
  // completion test after every read. Sizes are hex, and strtoul stops at a chunk extension.
  // "5\r\nhello\r\n0\r\n\r\n" gives "hello". Without the final CRLF after "0" the result is
  // nullopt.
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t eol = data.find("\r\n", pos);
    if (eol == std::string::npos) {
      return std::nullopt;
    }
    size_t size = std::strtoul(data.substr(pos, eol - pos).c_str(), nullptr, 16);
    pos = eol + 2;
    if (size == 0) {
      return data.find("\r\n", pos) == std::string::npos ? std::nullopt
                                                         : std::optional<std::string>(out);
    }
    // A chunk is complete only when its data and its closing CRLF are both present.
    if (data.size() < pos + size + 2) {
      return std::nullopt;
    }
    out.append(data, pos, size);
    pos += size + 2;
  }
}

// Reads one response from `fd`. `closed` tells whether the server closed the connection.
HttpResponse ReadResponse(int fd, bool headOnly, Clock::time_point deadline, bool* closed) {
  // Reads the head first, then the body as the headers describe it. Status 0 with `error` set
  // marks any failure, so callers and the retry in Request check only the status.
  HttpResponse response;
  std::string buffer;
  bool ok = ReadUntil(
      fd, buffer, [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; },
      deadline, closed);
  size_t headEnd = buffer.find("\r\n\r\n");
  if (!ok || headEnd == std::string::npos) {
    response.error = ok ? "connection closed before the headers" : "timed out reading headers";
    return response;
  }
  std::string startLine;
  // The final CRLF is kept so that ParseHead sees the last header line complete.
  ParseHead(buffer.substr(0, headEnd + 2), &startLine, &response.headers);
  // Bytes read past the head already belong to the body.
  std::string body = buffer.substr(headEnd + 4);
  // "HTTP/1.1 200 OK"
  size_t sp1 = startLine.find(' ');
  size_t sp2 = startLine.find(' ', sp1 + 1);
  // The status is the second token, and a malformed one parses as 0, which counts as failure.
  response.status = std::atoi(startLine.substr(sp1 + 1, sp2 - sp1 - 1).c_str());
  response.reason = sp2 == std::string::npos ? "" : startLine.substr(sp2 + 1);
  // HEAD, 204 and 304 carry no body, so reading one would wait until the deadline.
  if (headOnly || response.status == 204 || response.status == 304) {
    return response;
  }
  // Chunked encoding is checked before Content-Length, so it wins when both are present.
  if (Lower(response.Header("transfer-encoding")) == "chunked") {
    ok = ReadUntil(
        fd, body, [](const std::string& b) { return Dechunk(b).has_value(); }, deadline, closed);
    std::optional<std::string> decoded = Dechunk(body);
    if (!decoded) {
      response.status = 0;
      response.error = "incomplete chunked body";
      return response;
    }
    response.body = *decoded;
  } else if (!response.Header("content-length").empty()) {
    // Exactly `length` bytes become the body; anything read beyond them is dropped.
    size_t length = std::strtoul(response.Header("content-length").c_str(), nullptr, 10);
    ok = ReadUntil(
        fd, body, [length](const std::string& b) { return b.size() >= length; }, deadline, closed);
    if (body.size() < length) {
      response.status = 0;
      response.error = "incomplete body";
      return response;
    }
    response.body = body.substr(0, length);
  } else {
    // The completion test never holds, so this read ends only at close, timeout or error. *closed
    // is then forced, so the socket is not reused.
    ok = ReadUntil(
        fd, body, [](const std::string&) { return false; }, deadline, closed);
    response.body = body;
    *closed = true;
  }
  // `ok` is false only after a timeout or error in the body read, and the status is then reset.
  if (!ok) {
    response.status = 0;
    response.error = "timed out reading the body";
  }
  return response;
}

// The Host header always carries the port. Content-Length is sent whenever there is a body and for
// every POST, so an empty POST says 0. A connection that is not kept asks the server to close.
std::string BuildRequest(const Url& url,
                         const std::string& method,
                         const Pairs& headers,
                         const std::string& body,
                         bool keepAlive) {
  std::string request = method + " " + url.path + " HTTP/1.1\r\nHost: " + url.host + ":" +
                        std::to_string(url.port) + "\r\n";
  for (const auto& [name, value] : headers) {
    request += name + ": " + value + "\r\n";
  }
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += keepAlive ? "" : "Connection: close\r\n";
  request += "\r\n" + body;
  return request;
}

}  // namespace

std::optional<Url> ParseUrl(const std::string& url) {
  static constexpr char kScheme[] = "http://";
  if (url.rfind(kScheme, 0) != 0) {
    return std::nullopt;
  }
  Url out;
  size_t hostStart = sizeof(kScheme) - 1;
  size_t pathStart = url.find('/', hostStart);
  std::string hostPort = url.substr(hostStart, pathStart - hostStart);
  out.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  size_t colon = hostPort.find(':');
  out.host = hostPort.substr(0, colon);
  if (colon != std::string::npos) {
    out.port = static_cast<uint16_t>(std::atoi(hostPort.substr(colon + 1).c_str()));
  }
  return out;
}

std::string ResolveUrl(const std::string& base, const std::string& ref) {
  if (ref.rfind("http://", 0) == 0) {
    return ref;
  }
  std::optional<Url> b = ParseUrl(base);
  if (!b) {
    return ref;
  }
  std::string root = "http://" + b->host + ":" + std::to_string(b->port);
  if (!ref.empty() && ref[0] == '/') {
    return root + ref;
  }
  std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
  return root + dir + ref;
}

// The name must be given in lower case, since headers are stored that way; a missing header gives
// "".
std::string HttpResponse::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

// A one-shot connection that asks the server to close and is discarded after the answer.
HttpResponse HttpRequest(const std::string& url,
                         const std::string& method,
                         const Pairs& headers,
                         const std::string& body,
                         Millis timeout) {
  HttpConnection once(/*keepAlive=*/false);
  return once.Request(url, method, headers, body, timeout);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

HttpResponse HttpConnection::Request(const std::string& url,
                                     const std::string& method,
                                     const Pairs& headers,
                                     const std::string& body,
                                     Millis timeout) {
  // One deadline covers connecting, sending and reading across both attempts.
  Clock::time_point deadline = Clock::now() + timeout;
  HttpResponse response;
  std::optional<Url> u = ParseUrl(url);
  if (!u) {
    response.error = "bad URL " + url;
    return response;
  }
  std::string hostPort = u->host + ":" + std::to_string(u->port);
  std::string request = BuildRequest(*u, method, headers, body, keepAlive_);
  // One retry: a kept connection may have been closed by the server meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A kept socket to a different host:port is closed instead of being reused.
    if (fd_ >= 0 && hostPort_ != hostPort) {
      close(fd_);
      fd_ = -1;
    }
    bool fresh = fd_ < 0;
    if (fresh) {
      fd_ = Connect(*u, deadline, &response.error);
      if (fd_ < 0) {
        return response;
      }
      hostPort_ = hostPort;
    }
    bool closed = false;
    if (SendAll(fd_, request, deadline)) {
      response = ReadResponse(fd_, method == "HEAD", deadline, &closed);
    } else {
      response = HttpResponse();
      response.error = "send failed";
      closed = true;
    }
    // The socket is dropped when the server closed it, when the exchange failed, or when the
    // server asked for Connection: close.
    if (closed || response.status == 0 || Lower(response.Header("connection")) == "close") {
      close(fd_);
      fd_ = -1;
    }
    // A retry happens only when a reused socket failed; a failure on a fresh connection is final.
    // When the server had closed an idle kept socket, the first attempt ends with status 0, fd_ is
    // reset, and the second attempt connects anew.
    if (response.status != 0 || fresh) {
      return response;
    }
  }
  return response;
}

std::string SsdpReply::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

namespace {

// A UDP socket on `localAddress` that multicasts M-SEARCH for `st` and reads the unicast replies.
class SsdpSearcher {
 public:
  // The M-SEARCH text is built once and sent as it is by every Send.
  SsdpSearcher(const std::string& localAddress, const std::string& st, const std::string& mx)
      : search_(
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: " +
            mx + "\r\nST: " + st + "\r\n\r\n") {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0 gives an ephemeral port, and unicast replies to the search come back to it.
    inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr);
    in_addr ifAddr = local.sin_addr;
    unsigned char ttl = 2;
    // TTL 2 keeps the multicast close by. IP_MULTICAST_IF picks the outgoing interface by its
    // local address.
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof(ifAddr));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SsdpSearcher() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  SsdpSearcher(const SsdpSearcher&) = delete;
  SsdpSearcher& operator=(const SsdpSearcher&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Send errors are ignored; a lost search simply yields no reply.
  void Send() {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    sendto(fd_, search_.data(), search_.size(), 0, reinterpret_cast<sockaddr*>(&group),
           sizeof(group));
  }

  // The next reply that arrives before `deadline`.
  std::optional<SsdpReply> Receive(Clock::time_point deadline) {
    // Datagrams whose start line is not "HTTP/1.1 200" are skipped, and waiting goes on until the
    // deadline.
    char buffer[4096];
    while (WaitFd(fd_, POLLIN, deadline)) {
      ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        continue;
      }
      SsdpReply reply;
      std::string startLine;
      if (ParseHead(std::string(buffer, static_cast<size_t>(n)), &startLine, &reply.headers) &&
          startLine.rfind("HTTP/1.1 200", 0) == 0) {
        return reply;
      }
    }
    return std::nullopt;
  }

 private:
  const std::string search_;
  int fd_ = -1;
};

}  // namespace

// All searches are sent at once, since any datagram may be lost. Replies are then collected until
// `listen` has passed. Duplicate replies caused by the repeated sends are all kept. An unusable
// socket gives an empty list.
std::vector<SsdpReply> SsdpSearch(const std::string& localAddress,
                                  const std::string& st,
                                  const std::string& mx,
                                  Millis listen,
                                  int sends) {
  std::vector<SsdpReply> replies;
  SsdpSearcher searcher(localAddress, st, mx);
  if (!searcher.ok()) {
    return replies;
  }
  for (int i = 0; i < sends; ++i) {
    searcher.Send();
  }
  Clock::time_point deadline = Clock::now() + listen;
  while (std::optional<SsdpReply> reply = searcher.Receive(deadline)) {
    replies.push_back(std::move(*reply));
  }
  return replies;
}

// Sends a search, then waits up to resendEvery for a reply before sending again, until the first
// reply or the timeout. With timeout 3 s and resendEvery 1 s, about three searches go out.
std::optional<SsdpReply> SsdpFirstReply(const std::string& localAddress,
                                        const std::string& st,
                                        int mx,
                                        Millis resendEvery,
                                        Millis timeout) {
  SsdpSearcher searcher(localAddress, st, std::to_string(mx));
  if (!searcher.ok()) {
    return std::nullopt;
  }
  Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    searcher.Send();
    if (std::optional<SsdpReply> reply =
            searcher.Receive(std::min(deadline, Clock::now() + resendEvery))) {
      return reply;
    }
  }
  return std::nullopt;
}

// The duration is H:MM:SS.000, so 3725 s gives "1:02:05.000". Title and hash are inserted without
// escaping, so they must already be valid XML text.
std::string PhoneMetadata(const std::string& title,
                          const std::string& md5Hex,
                          int durationSeconds,
                          int64_t size) {
  char duration[32];
  std::snprintf(duration, sizeof(duration), "%d:%02d:%02d.000", durationSeconds / 3600,
                durationSeconds / 60 % 60, durationSeconds % 60);
  return std::string(R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/")") +
         R"( xmlns:dc="http://purl.org/dc/elements/1.1/")" +
         R"( xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/")" +
         R"( xmlns:zm="urn:example-phone:didl-extension">)" +
         R"(<item id="9" parentID="0" restricted="1"><dc:title>)" + title +
         R"(</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>)" +
         R"(<res protocolInfo="http-get:*:audio/mpeg:*" size=")" + std::to_string(size) +
         R"(" duration=")" + duration + R"(">media</res>)" + "<zm:hash>" + md5Hex +
         "</zm:hash><zm:username>小明</zm:username><zm:phonename>Pixel 7</zm:phonename>" +
         "<zm:current>00:00:00.000</zm:current></item></DIDL-Lite>";
}

// Bound to the group address on port 1900 and joined to the group on the given interface, it
// receives the datagrams sent to the group. SO_REUSEADDR lets it share port 1900 with other
// sockets. Any failure leaves fd_ at -1.
SsdpListener::SsdpListener(const std::string& localAddress) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return;
  }
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &addr.sin_addr);
  ip_mreq membership{};
  membership.imr_multiaddr = addr.sin_addr;
  inet_pton(AF_INET, localAddress.c_str(), &membership.imr_interface);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

SsdpListener::~SsdpListener() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

// Collects messages until none arrives within `quiet`, with each arrival starting a new quiet
// period, up to 1000 messages. Every message that parses is kept, whatever its start line.
std::vector<SsdpReply> SsdpListener::Drain(Millis quiet) {
  std::vector<SsdpReply> messages;
  char buffer[4096];
  for (int i = 0; i < 1000 && WaitFd(fd_, POLLIN, Clock::now() + quiet); ++i) {
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    SsdpReply message;
    std::string startLine;
    if (ParseHead(std::string(buffer, static_cast<size_t>(n)), &startLine, &message.headers)) {
      messages.push_back(std::move(message));
    }
  }
  return messages;
}

HttpResponse HttpExchange(const Url& server, const std::string& request, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  HttpResponse response;
  int fd = Connect(server, deadline, &response.error);
  if (fd < 0) {
    return response;
  }
  // The server may answer (413) before it took the whole request: read the answer anyway.
  SendAll(fd, request, deadline);
  // The send result is ignored on purpose, and the request's first word decides whether a body is
  // expected.
  bool closed;
  response = ReadResponse(fd, request.rfind("HEAD ", 0) == 0, deadline, &closed);
  close(fd);
  return response;
}

// Connects and sends only `prefix`, keeping the socket open until destruction, so the server holds
// an incomplete request. fd_ is -1 when connecting or sending failed, and the error text is
// discarded.
StalledRequest::StalledRequest(const Url& server, const std::string& prefix, Millis timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  std::string error;
  fd_ = Connect(server, deadline, &error);
  if (fd_ >= 0 && !SendAll(fd_, prefix, deadline)) {
    close(fd_);
    fd_ = -1;
  }
}

StalledRequest::~StalledRequest() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::string SoapRequest(const Url& server,
                        const std::string& path,
                        const std::string& soapAction,
                        const std::string& body) {
  // Builds the complete request text, including a Content-Length that matches `body`.
  return "POST " + path + " HTTP/1.1\r\nHost: " + server.host + ":" + std::to_string(server.port) +
         "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" + soapAction +
         "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

SoapResult SoapCall(const std::string& controlUrl,
                    const std::string& serviceType,
                    const std::string& action,
                    const Pairs& args,
                    Millis timeout,
                    HttpConnection* connection) {
  Pairs headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                   {"SOAPAction", "\"" + serviceType + "#" + action + "\""}};
  std::string body = SoapEnvelope(serviceType, action, args);
  // A given connection is reused across calls; otherwise each call makes a one-shot request.
  HttpResponse response = connection
                              ? connection->Request(controlUrl, "POST", headers, body, timeout)
                              : HttpRequest(controlUrl, "POST", headers, body, timeout);
  return ParseSoapResponse(response, action);
}

EventSink::~EventSink() {
  if (thread_.joinable()) {
    // The byte on the wake pipe makes AcceptUnlessWoken return a negative value, so Serve returns
    // and the join can finish.
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool EventSink::Start(const std::string& localAddress) {
  address_ = localAddress;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, localAddress.c_str(), &addr.sin_addr);
  socklen_t len = sizeof(addr);
  // Binding with port 0 picks an ephemeral port, which getsockname reads back for CallbackUrl. On
  // failure the descriptors already open are left for the destructor to close.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wakeFds_, O_CLOEXEC) != 0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

std::string EventSink::CallbackUrl() const {
  return "http://" + address_ + ":" + std::to_string(port_) + "/event";
}

void EventSink::Serve() {
  for (;;) {
    // A negative result ends the thread, and the destructor's wake byte is how that is brought
    // about.
    const int fd = platform::AcceptUnlessWoken(listenFd_, wakeFds_[0]);
    if (fd < 0) {
      return;
    }
    // Serve requests on this connection until it closes (GENA senders may keep it alive); an idle
    // kept connection is dropped soon, so that it cannot hold up another sender's events.
    for (bool first = true;; first = false) {
      // The first request on a connection may take up to 3 s. Later ones on a kept connection get
      // 300 ms.
      Clock::time_point deadline = Clock::now() + (first ? Millis(3000) : Millis(300));
      std::string buffer;
      bool closed = false;
      ReadUntil(
          fd, buffer, [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; },
          deadline, &closed);
      size_t headEnd = buffer.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        break;
      }
      std::string startLine;
      std::map<std::string, std::string> headers;
      ParseHead(buffer.substr(0, headEnd + 2), &startLine, &headers);
      // A missing Content-Length reads as 0, so the body is empty.
      size_t length = std::strtoul(headers["content-length"].c_str(), nullptr, 10);
      std::string body = buffer.substr(headEnd + 4);
      ReadUntil(
          fd, body, [length](const std::string& b) { return b.size() >= length; }, deadline,
          &closed);
      EventNotification event;
      event.at = Clock::now();
      event.body = body.substr(0, length);
      event.sid = headers["sid"];
      // A missing SEQ is recorded as -1, so it can be told apart from sequence 0.
      event.seq = headers.count("seq") ? std::atol(headers["seq"].c_str()) : -1;
      if (std::optional<XmlElement> root = ParseXml(body.substr(0, length))) {
        // Each child of every property element becomes one name-to-text entry; a name repeated
        // later overwrites the earlier value.
        for (const XmlElement* property : root->Children("property")) {
          for (const XmlElement& variable : property->children) {
            event.properties[variable.name] = variable.text;
          }
        }
      }
      bool keepAlive = Lower(headers["connection"]) != "close";
      // The reply is written before the event is queued and waiters are woken.
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", deadline);
      {
        std::scoped_lock lock(lock_);
        events_.push_back(std::move(event));
      }
      arrived_.notify_all();
      if (closed || !keepAlive) {
        break;
      }
    }
    close(fd);
  }
}

// consumed_ is a cursor shared by all calls, and every event examined is consumed whether it
// matched or not, so later calls never see it again. Spurious wakeups just scan again. nullopt
// comes only when the deadline has passed and no unread event is left.
std::optional<EventNotification> EventSink::WaitFor(
    const std::function<bool(const EventNotification&)>& match,
    Millis timeout) {
  std::unique_lock lock(lock_);
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    while (consumed_ < events_.size()) {
      const EventNotification& event = events_[consumed_++];
      if (match(event)) {
        return event;
      }
    }
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout &&
        consumed_ == events_.size()) {
      return std::nullopt;
    }
  }
}

bool EventSink::WaitForCount(size_t count, Millis timeout) {
  std::unique_lock lock(lock_);
  // Counts every event since the last Clear, including those WaitFor has already consumed.
  return arrived_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

std::vector<EventNotification> EventSink::Events() const {
  std::scoped_lock lock(lock_);
  return events_;
}

void EventSink::Clear() {
  std::scoped_lock lock(lock_);
  // The cursor is reset with the list, so WaitFor starts from the first new event.
  events_.clear();
  consumed_ = 0;
}

HttpResponse SubscribeRequest(const std::string& eventUrl,
                              const std::string& callbackUrl,
                              Millis timeout) {
  // A new subscription asks for 1800 s and gives the callback in angle brackets.
  return HttpRequest(
      eventUrl, "SUBSCRIBE",
      {{"CALLBACK", "<" + callbackUrl + ">"}, {"NT", "upnp:event"}, {"TIMEOUT", "Second-1800"}}, "",
      timeout);
}

HttpResponse RenewSubscription(const std::string& eventUrl,
                               const std::string& sid,
                               Millis timeout) {
  // A renewal names the existing SID and sends neither CALLBACK nor NT.
  return HttpRequest(eventUrl, "SUBSCRIBE", {{"SID", sid}, {"TIMEOUT", "Second-1800"}}, "",
                     timeout);
}

std::string Subscribe(const std::string& eventUrl, const std::string& callbackUrl, Millis timeout) {
  HttpResponse response = SubscribeRequest(eventUrl, callbackUrl, timeout);
  // The SID is returned on 200; any other status, or a failure, gives "".
  return response.status == 200 ? response.Header("sid") : "";
}

}  // namespace test_support
