/*
 * Implements the test media server. Start binds an ephemeral port and starts an accept thread.
 * Each accepted connection gets a thread running Serve, which reads one request head, records its
 * path and Range header, copies the route under lock_ and writes the head and the body. The body
 * may be ranged, throttled, stalled or cut short, and the connection is then closed. Routes,
 * recorded requests, connection threads and the released flag share lock_. Every loop polls in 100
 * ms slices and checks the atomic stopping_, so Stop can join the accept thread and then each
 * connection thread. Generated bodies come from ContentByte, so any slice can be built without
 * storing the whole body.
 */
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

namespace test_support {

namespace {

// Every socket wait lasts at most this long, so a set stopping_ is noticed within about 100 ms.
constexpr int kPollMs = 100;
// A request head that is not complete within 5 s is dropped without an answer.
constexpr int kRequestTimeoutMs = 5000;
constexpr size_t kMaxRequestBytes = 16 * 1024;
// Upper bound on a stall when neither ReleaseStalls nor Stop comes; after it the body goes on.
constexpr auto kMaxStall = std::chrono::seconds(120);

// Used on header values: strips leading blanks and tabs, and trailing blanks and the CR left
// before the line's LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reason phrases for the statuses routes use; any other status gets the placeholder "Status" with
// its number unchanged.
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Status";
  }
}

// "bytes=<first>-[<last>]" into [first, last]; false when absent or unreadable.
bool ParseRange(std::string_view value, int64_t size, int64_t* first, int64_t* last) {
  constexpr std::string_view kPrefix = "bytes=";
  // Only the "bytes=" form is read. Anything else counts as no Range, and the whole body is
  // served.
  if (value.substr(0, kPrefix.size()) != kPrefix) {
    return false;
  }
  value.remove_prefix(kPrefix.size());
  size_t dash = value.find('-');
  // A leading dash (a suffix range such as "bytes=-500") is rejected, so such a request gets the
  // whole body with 200.
  if (dash == std::string_view::npos || dash == 0) {
    return false;
  }
  if (std::from_chars(value.data(), value.data() + dash, *first).ec != std::errc()) {
    return false;
  }
  *last = size - 1;
  std::string_view rest = value.substr(dash + 1);
  if (!rest.empty()) {
    int64_t end = 0;
    // An open end runs to the last byte, and an end past it is clamped. With size 1000,
    // "bytes=100-" gives [100, 999] and "bytes=100-5000" also gives [100, 999]. A first offset at
    // or past the size is still returned, and Serve answers it with 416.
    if (std::from_chars(rest.data(), rest.data() + rest.size(), end).ec != std::errc()) {
      return false;
    }
    *last = std::min(end, size - 1);
  }
  return true;
}

}  // namespace

// XOR-folds five shifted copies of the offset and then maps the result through ×31+7 mod 256, so
// the byte depends on higher bits as well as the lowest. Offset 0 gives 7 and offset 1 gives 38.
// Offset 1024 gives 131, because 1024 ^ 4 = 1028 and 1028 × 31 + 7 = 31875, whose low byte is 131.
uint8_t ContentByte(int64_t offset) {
  const uint64_t v = static_cast<uint64_t>(offset);
  return static_cast<uint8_t>((v ^ (v >> 8) ^ (v >> 16) ^ (v >> 24) ^ (v >> 32)) * 31 + 7);
}

// Builds the bytes for positions [offset, offset + size). Serve calls it per chunk, so every
// ranged slice matches the same positions of the whole body.
std::string MakeContent(int64_t offset, int64_t size) {
  std::string content(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) {
    content[static_cast<size_t>(i)] = static_cast<char>(ContentByte(offset + i));
  }
  return content;
}

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer() {
  Stop();
}

bool TestHttpServer::Start(const std::string& address) {
  // Close-on-exec keeps the listening socket out of processes that tests start.
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    return false;
  }
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in socketAddress = {};
  socketAddress.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port, and getsockname below reads back which one it chose.
  socketAddress.sin_port = 0;
  socklen_t length = sizeof(socketAddress);
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
    // On any failure the socket is closed and listenFd_ reset to -1, so Stop does not close it
    // again.
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  address_ = address;
  port_ = ntohs(socketAddress.sin_port);
  // The port is stored before the thread starts, so Url() is valid as soon as Start returns true.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TestHttpServer::Stop() {
  // The order matters. Setting stopping_ and released_ wakes every stalled Serve. The accept
  // thread is joined next, so no new connection thread can be added. Only then is the list taken
  // and joined.
  stopping_.store(true);
  {
    std::scoped_lock lock(lock_);
    released_ = true;
  }
  wake_.notify_all();
  if (acceptThread_.joinable()) {
    acceptThread_.join();
  }
  std::vector<std::thread> connections;
  {
    std::scoped_lock lock(lock_);
    // The threads are joined outside lock_ because each Serve takes lock_ itself; joining while
    // holding it could block forever.
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) {
    connection.join();
  }
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

// Serve copies the route under lock_, so a change affects only requests that arrive afterwards.
void TestHttpServer::SetRoute(const std::string& path, TestRoute route) {
  std::scoped_lock lock(lock_);
  routes_[path] = std::move(route);
}

// Returns a copy, so the caller can read it while connections keep appending.
std::vector<TestHttpServer::Request> TestHttpServer::Requests() {
  std::scoped_lock lock(lock_);
  return requests_;
}

// released_ is never reset. After this call every stall, on any route and on later requests too,
// passes at once.
void TestHttpServer::ReleaseStalls() {
  {
    std::scoped_lock lock(lock_);
    released_ = true;
  }
  wake_.notify_all();
}

void TestHttpServer::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd entry = {listenFd_, POLLIN, 0};
    // A timeout or error only loops back to check stopping_ again.
    if (poll(&entry, 1, kPollMs) <= 0) {
      continue;
    }
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    std::scoped_lock lock(lock_);
    // The thread is kept so Stop can join it; the lock guards the list against Stop swapping it
    // out.
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Writes in pieces, each after POLLOUT. MSG_NOSIGNAL turns a send to a closed peer into an error
// instead of SIGPIPE. Returns false on stop, on error or on a zero-byte send.
bool TestHttpServer::SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    if (stopping_.load()) {
      return false;
    }
    pollfd entry = {fd, POLLOUT, 0};
    if (poll(&entry, 1, kPollMs) <= 0) {
      continue;
    }
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TestHttpServer::WaitWhileStalled() {
  std::unique_lock lock(lock_);
  // Returns true when released, and also after the 120 s limit with neither flag set, so the body
  // then goes on. It returns false only when stopping.
  wake_.wait_for(lock, kMaxStall, [this] { return released_ || stopping_.load(); });
  return !stopping_.load();
}

void TestHttpServer::Serve(int fd) {
  std::string request;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  // Reads until the blank line ending the head, 16 KiB, the 5 s deadline or a stop, whichever
  // comes first. Any body bytes the client sent are not used.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes &&
         std::chrono::steady_clock::now() < deadline && !stopping_.load()) {
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, kPollMs) <= 0) {
      continue;
    }
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    request.append(buffer, static_cast<size_t>(n));
  }
  size_t lineEnd = request.find("\r\n");
  // An incomplete head is closed without an answer and is not recorded in requests_.
  if (lineEnd == std::string::npos || request.find("\r\n\r\n") == std::string::npos) {
    close(fd);
    return;
  }
  std::string_view line(request.data(), lineEnd);
  size_t space1 = line.find(' ');
  size_t space2 = line.find(' ', space1 + 1);
  // The path is the request line's second token, query string included. It must equal a route key
  // exactly.
  std::string path(line.substr(space1 + 1, space2 - space1 - 1));
  std::string range;
  size_t at = lineEnd + 2;
  while (at < request.size()) {
    size_t end = request.find("\r\n", at);
    if (end == std::string::npos || end == at) {
      break;
    }
    std::string_view header(request.data() + at, end - at);
    size_t colon = header.find(':');
    // The header name is matched without regard to case. When several Range headers come, the last
    // one wins.
    if (colon != std::string_view::npos && EqualsIgnoreCase(header.substr(0, colon), "Range")) {
      range = std::string(Trim(header.substr(colon + 1)));
    }
    at = end + 2;
  }

  TestRoute route;
  bool found = false;
  {
    std::scoped_lock lock(lock_);
    // Recorded before the lookup, so requests for unknown paths are also visible to tests.
    requests_.push_back(Request{path, range});
    auto it = routes_.find(path);
    if (it != routes_.end()) {
      route = it->second;
      found = true;
    }
  }
  if (!found) {
    route.status = 404;
    route.body = std::make_shared<const std::string>("no such media");
  }

  // A set body takes precedence over `size`.
  const int64_t size = route.body ? static_cast<int64_t>(route.body->size()) : route.size;
  int status = route.status;
  int64_t first = 0;
  int64_t last = size - 1;
  std::string extra;
  // Ranges apply only to routes answering 200 with honorRange. With size 1000, "bytes=200-" gives
  // 206, "Content-Range: bytes 200-999/1000" and 800 bytes. "bytes=1000-" gives 416 with last =
  // -1, so no body follows.
  if (status == 200 && route.honorRange && !range.empty() &&
      ParseRange(range, size, &first, &last)) {
    if (first >= size) {
      status = 416;
      first = 0;
      last = -1;
      extra = "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    } else {
      status = 206;
      extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
              std::to_string(size) + "\r\n";
    }
  }
  if (!route.location.empty()) {
    extra += "Location: " + route.location + "\r\n";
  }
  const int64_t length = std::max<int64_t>(last - first + 1, 0);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" +
                     "Connection: close\r\nContent-Type: " + route.contentType + "\r\n" + extra;
  // Range support is advertised only on routes that would honor a range.
  if (route.honorRange) {
    head += "Accept-Ranges: bytes\r\n";
  }
  // Without Content-Length the client can only find the end of the body from the close below.
  if (route.sendLength) {
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  head += "\r\n";
  if (!SendAll(fd, head.data(), head.size())) {
    close(fd);
    return;
  }

  std::string chunk;
  int64_t sent = 0;
  bool stalled = false;
  while (sent < length) {
    // A stall happens once per connection, when `sent` first reaches stallAfter. dropAfter then
    // cuts the body at exactly that many bytes.
    if (route.stallAfter >= 0 && sent >= route.stallAfter && !stalled) {
      stalled = true;
      if (!WaitWhileStalled()) {
        break;
      }
    }
    if (route.dropAfter >= 0 && sent >= route.dropAfter) {
      break;
    }
    int64_t count = std::min<int64_t>(static_cast<int64_t>(route.chunkSize), length - sent);
    // Chunks are trimmed so the stall and drop points fall on a send boundary. With stallAfter
    // 1000 and a chunk size of 256 KiB, the first send is 1000 bytes and the stall comes before
    // the second.
    if (route.stallAfter > sent && !stalled) {
      count = std::min(count, route.stallAfter - sent);
    }
    if (route.dropAfter > sent) {
      count = std::min(count, route.dropAfter - sent);
    }
    const char* data = nullptr;
    if (route.body) {
      // A stored body is sent straight from its buffer, shifted by the range's first byte.
      data = route.body->data() + first + sent;
    } else {
      chunk = MakeContent(first + sent, count);
      data = chunk.data();
    }
    if (!SendAll(fd, data, static_cast<size_t>(count))) {
      break;
    }
    sent += count;
    if (route.pauseMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(route.pauseMs));
    }
  }
  // Shutting down the write side first sends the end of stream before the descriptor is released.
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace test_support
