/*
 * Implements the raw-socket helpers declared in the header. They cover one-shot HTTP exchanges on
 * a nonblocking TCP socket, SOAP request builders, string-search XML lookups, a single SSDP
 * M-SEARCH, a multicast listener, and a GENA event sink. ParseHead is shared by HTTP responses,
 * incoming NOTIFYs and SSDP datagrams; datagrams get a blank line appended before parsing.
 * HttpExchange and MSearch compute each poll timeout from a single deadline through MillisLeft,
 * while SsdpListener::Drain waits a fixed time per poll. EventSink serves on its own thread, is
 * stopped through a pipe, and hands recorded events to callers through lock_ and changed_.
 */
#include "tests/upnp_sdk/upnp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace upnp_sdk_test {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

// Strips spaces and tabs at both ends only. "  a b\t" becomes "a b", and an all-blank string
// becomes empty.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) {
    return {};
  }
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Clamps to 0 because poll treats a negative timeout as waiting forever. A passed deadline
// therefore gives one non-waiting check.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Parses "start line + headers + CRLF CRLF"; returns the header block length or npos.
size_t ParseHead(const std::string& data,
                 std::string& startLine,
                 std::vector<std::string>& lines,
                 std::map<std::string, std::string>& headers) {
  // Until the blank line has arrived the head is incomplete and npos is returned. Callers then
  // append more data and call again.
  const size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) {
    return std::string::npos;
  }
  size_t pos = 0;
  bool first = true;
  // Each pass cuts one CRLF-terminated line. end is itself a CRLF position, so find always
  // succeeds before or at end, and the blank line is never included.
  while (pos < end) {
    size_t eol = data.find("\r\n", pos);
    std::string line = data.substr(pos, eol - pos);
    pos = eol + 2;
    if (first) {
      startLine = line;
      first = false;
      continue;
    }
    // headerLines keeps every line after the start line in its original case and order, even lines
    // without a colon.
    lines.push_back(line);
    const size_t colon = line.find(':');
    // Names are trimmed and lower-cased, and values are trimmed. "Content-Length: 12" becomes
    // headers["content-length"] = "12". A repeated name keeps its last value.
    if (colon != std::string::npos) {
      headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
  }
  // This is the offset just past CRLF CRLF, so the body starts here.
  return end + 4;
}

}  // namespace

// An absent header and an empty one both yield "".
std::string HttpResponse::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

Url ParseUrl(const std::string& url) {
  Url u;
  std::string rest = url.substr(url.find("//") + 2);
  const size_t slash = rest.find('/');
  const std::string hostPort = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = hostPort.find(':');
  u.host = hostPort.substr(0, colon);
  u.port = colon == std::string::npos
               ? 80
               : static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1)));
  return u;
}

HttpResponse HttpExchange(const std::string& host,
                          uint16_t port,
                          const std::string& request,
                          std::chrono::milliseconds timeout) {
  // Any return before a full head leaves received false and status 0.
  HttpResponse response;
  const Clock::time_point deadline = Clock::now() + timeout;
  // The socket is nonblocking, so connect returns immediately. The POLLOUT poll below then bounds
  // how long the connect may take.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return response;
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  // The result is not checked. A refused or failed connect shows up as POLLERR or POLLHUP on the
  // poll that follows.
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  pollfd p = {fd, POLLOUT, 0};
  if (poll(&p, 1, MillisLeft(deadline)) != 1 || (p.revents & (POLLERR | POLLHUP))) {
    close(fd);
    return response;
  }
  size_t sent = 0;
  // Partial sends advance `sent` and are retried, each retry waiting for writability within the
  // same deadline.
  while (sent < request.size()) {
    p = {fd, POLLOUT, 0};
    if (poll(&p, 1, MillisLeft(deadline)) != 1) {
      break;
    }
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      break;  // The server may answer (413) before taking the whole body.
    }
    sent += static_cast<size_t>(n);
  }
  std::string data;
  size_t headLength = std::string::npos;
  std::string startLine;
  for (;;) {
    // With a head and a Content-Length, reading stops as soon as the body is complete. For
    // example, headLength 120 and length 30 stop once data holds 150 bytes. Without
    // Content-Length, only a close, an error or the deadline ends the loop.
    if (headLength != std::string::npos && response.headers.count("content-length") &&
        data.size() - headLength >= std::stoul(response.headers["content-length"])) {
      break;
    }
    p = {fd, POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) != 1) {
      break;
    }
    char buffer[16384];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
    // The head is parsed once. Later chunks are only appended.
    if (headLength == std::string::npos) {
      headLength = ParseHead(data, startLine, response.headerLines, response.headers);
    }
  }
  close(fd);
  // A status line needs at least 12 characters to reach "HTTP/1.1 404", because the code sits at
  // offsets 9 to 11.
  if (headLength == std::string::npos || startLine.size() < 12) {
    return response;
  }
  response.received = true;
  // For "HTTP/1.1 404 Not Found", substr(9, 3) is "404".
  response.status = std::atoi(startLine.substr(9, 3).c_str());
  response.body = data.substr(headLength);
  return response;
}

// Sends no Connection header or body, so the answer ends by Content-Length or by the server
// closing.
HttpResponse HttpGet(const Url& base, const std::string& path) {
  return HttpExchange(base.host, base.port,
                      "GET " + path + " HTTP/1.1\r\nHost: " + base.host + ":" +
                          std::to_string(base.port) + "\r\n\r\n");
}

// Names and values are pasted in without escaping, so a caller can send markup or entity
// references on purpose.
std::string SoapBody(const std::string& serviceType,
                     const std::string& action,
                     const std::vector<std::pair<std::string, std::string>>& arguments) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
      action + " xmlns:u=\"" + serviceType + "\">";
  for (const auto& [name, value] : arguments) {
    body += "<" + name + ">" + value + "</" + name + ">";
  }
  body += "</u:" + action + "></s:Body></s:Envelope>";
  return body;
}

// Content-Length counts the body's bytes, and the SOAPACTION value is wrapped in double quotes as
// given.
std::string SoapRequest(const Url& base,
                        const std::string& controlPath,
                        const std::string& soapAction,
                        const std::string& body) {
  return "POST " + controlPath + " HTTP/1.1\r\nHost: " + base.host + ":" +
         std::to_string(base.port) +
         "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" + soapAction +
         "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The SOAP action header is formed as "serviceType#action".
HttpResponse SoapCall(const Url& base,
                      const std::string& controlPath,
                      const std::string& serviceType,
                      const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& arguments) {
  return HttpExchange(base.host, base.port,
                      SoapRequest(base, controlPath, serviceType + "#" + action,
                                  SoapBody(serviceType, action, arguments)));
}

// Matches only the exact tag "<name>". A start tag with attributes is not found, and a prefixed
// "<u:name>" does not match "name". The text comes back still escaped.
std::string XmlElementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) {
    return {};
  }
  const size_t end = xml.find("</" + name + ">", start);
  return end == std::string::npos ? std::string()
                                  : xml.substr(start + open.size(), end - start - open.size());
}

// Finds the first "<parent" (which can also match a longer tag name starting with it) and skips to
// the end of its start tag. A self-closing parent has no children.
std::vector<std::string> XmlChildNames(const std::string& xml, const std::string& parent) {
  std::vector<std::string> names;
  size_t pos = xml.find("<" + parent);
  if (pos == std::string::npos) {
    return names;
  }
  pos = xml.find('>', pos);
  if (pos != std::string::npos && xml[pos - 1] == '/') {
    return names;
  }
  const std::string close = "</" + parent + ">";
  // A child's name runs up to a space, '/' or '>'. A self-closing child is skipped past its tag;
  // otherwise the scan jumps past its closing tag, so grandchildren are never listed. For
  // "<a><b>1</b><c/></a>" with parent "a" the result is {"b", "c"}.
  while (pos != std::string::npos) {
    pos = xml.find('<', pos);
    if (pos == std::string::npos || xml.compare(pos, close.size(), close) == 0) {
      break;
    }
    const size_t nameEnd = xml.find_first_of(" />", pos + 1);
    const std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
    names.push_back(name);
    const size_t tagEnd = xml.find('>', pos);
    if (xml[tagEnd - 1] == '/') {
      pos = tagEnd;
    } else {
      pos = xml.find("</" + name + ">", tagEnd);
      // Adding 3 accounts for "</" and ">" around the name.
      pos = pos == std::string::npos ? pos : pos + name.size() + 3;
    }
  }
  return names;
}

// Makes a single pass, so "&amp;lt;" becomes "&lt;" and not "<". An unknown entity or a lone '&'
// is copied unchanged.
std::string XmlUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
      bool replaced = false;
      for (const auto& [entity, c] : kEntities) {
        if (text.compare(i, std::strlen(entity), entity) == 0) {
          out += c;
          // The index moves to the entity's last character, and the loop's ++i then steps past it.
          i += std::strlen(entity) - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) {
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Binds to localAddress with port 0, so the kernel picks a free port for the unicast replies.
std::vector<std::map<std::string, std::string>> MSearch(const std::string& localAddress,
                                                        const std::string& searchTarget,
                                                        std::chrono::milliseconds wait,
                                                        const std::string& mx) {
  std::vector<std::map<std::string, std::string>> replies;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return replies;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr);
  in_addr ifaddr = local.sin_addr;
  // Makes the multicast request leave through the interface that owns localAddress.
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof(ifaddr));
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd);
    return replies;
  }
  const std::string request =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
      "MAN: \"ssdp:discover\"\r\nMX: " +
      mx + "\r\nST: " + searchTarget + "\r\n\r\n";
  sockaddr_in group = {};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  // The request is sent exactly once. A lost datagram simply means no replies.
  sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof(group));
  // The listening window starts after sending, and every reply that arrives within `wait` is
  // collected.
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) != 1) {
      break;
    }
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    std::string data(buffer, static_cast<size_t>(n));
    std::string startLine;
    std::vector<std::string> lines;
    std::map<std::string, std::string> headers;
    // A blank line is appended so ParseHead accepts a datagram with no trailing CRLF CRLF. Because
    // parsing stops at the first blank line, a datagram that already has one parses the same. Only
    // the headers are kept.
    if (ParseHead(data + "\r\n\r\n", startLine, lines, headers) != std::string::npos) {
      replies.push_back(std::move(headers));
    }
  }
  close(fd);
  return replies;
}

// Any failure in bind, listen or pipe2 leaves fd_ at -1 and starts no thread, so ok() reports
// false.
EventSink::EventSink(const std::string& address, uint16_t port) : address_(address), port_(port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd_, 16) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // The server thread starts last, once the listening socket and the stop pipe exist.
  thread_ = std::thread([this] { Serve(); });
}

EventSink::~EventSink() {
  if (thread_.joinable()) {
    (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
  }
  // Descriptors left at -1 by a failed construction are skipped.
  for (int fd : {fd_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

std::string EventSink::CallbackUrl(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void EventSink::Serve() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // The listening socket is polled without a timeout, and a readable stop pipe ends the loop.
    // Connections are handled one at a time on this thread.
    if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) {
      return;
    }
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    const Clock::time_point deadline = Clock::now() + kIoTimeout;
    std::string data;
    std::string startLine;
    std::vector<std::string> lines;
    std::map<std::string, std::string> headers;
    size_t head = std::string::npos;
    for (;;) {
      // A missing Content-Length counts as 0, so the head alone completes a request.
      if (head != std::string::npos &&
          data.size() - head >= std::stoul(headers.count("content-length")
                                               ? headers["content-length"]
                                               : std::string("0"))) {
        break;
      }
      pollfd c = {client, POLLIN, 0};
      if (poll(&c, 1, MillisLeft(deadline)) != 1) {
        break;
      }
      char buffer[16384];
      ssize_t n = recv(client, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        break;
      }
      data.append(buffer, static_cast<size_t>(n));
      if (head == std::string::npos) {
        head = ParseHead(data, startLine, lines, headers);
      }
    }
    // Every connection gets 200 and is closed, even one whose request never completed.
    static const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!send(client, kOk, sizeof(kOk) - 1, MSG_NOSIGNAL);
    close(client);
    // Only requests with a complete head are recorded.
    if (head == std::string::npos) {
      continue;
    }
    Event event;
    // The receive time is recorded here so tests can measure the spacing between notifications.
    event.at = Clock::now();
    event.sid = headers["sid"];
    // The value is -1 when the request carries no SEQ header.
    event.seq = headers.count("seq") ? std::atoi(headers["seq"].c_str()) : -1;
    event.body = data.substr(head);
    {
      std::scoped_lock lock(lock_);
      events_.push_back(std::move(event));
    }
    // Notifies after releasing lock_, waking any WaitForEvents caller to recheck the count.
    changed_.notify_all();
  }
}

bool EventSink::WaitForEvents(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  // Counts every event since the last Clear(). Returns false if `count` is not reached within
  // `timeout`.
  return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

std::vector<EventSink::Event> EventSink::Events() const {
  std::scoped_lock lock(lock_);
  // A copy is returned, so callers can iterate while Serve keeps appending.
  return events_;
}

void EventSink::Clear() {
  std::scoped_lock lock(lock_);
  events_.clear();
}

// Binds to the SSDP group address and port 1900. SO_REUSEADDR is set so the port can be shared
// with other sockets. The group is joined on the interface that owns localAddress. Either failure
// leaves fd_ at -1.
SsdpListener::SsdpListener(const std::string& localAddress) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &addr.sin_addr);
  ip_mreq membership = {};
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

std::vector<std::map<std::string, std::string>> SsdpListener::Drain(
    std::chrono::milliseconds wait) {
  std::vector<std::map<std::string, std::string>> messages;
  // Each poll waits up to `wait`, so the method returns after a quiet gap of that length. It
  // returns at most 1000 messages.
  for (int i = 0; i < 1000; ++i) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) {
      break;
    }
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    std::string startLine;
    std::vector<std::string> lines;
    std::map<std::string, std::string> headers;
    if (ParseHead(std::string(buffer, static_cast<size_t>(n)) + "\r\n\r\n", startLine, lines,
                  headers) != std::string::npos) {
      messages.push_back(std::move(headers));
    }
  }
  return messages;
}

// Asks for a 1800-second subscription. The callback is placed inside angle brackets as given.
HttpResponse Subscribe(const Url& base, const std::string& eventPath, const std::string& callback) {
  return HttpExchange(base.host, base.port,
                      "SUBSCRIBE " + eventPath + " HTTP/1.1\r\nHost: " + base.host + ":" +
                          std::to_string(base.port) + "\r\nCALLBACK: <" + callback +
                          ">\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n\r\n");
}

}  // namespace upnp_sdk_test
