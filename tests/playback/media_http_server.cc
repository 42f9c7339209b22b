/*
 * Serves in-memory bodies over HTTP/1.1 on an IPv4 address, with one thread per accepted
 * connection. Start binds the listening socket and launches AcceptLoop. AcceptLoop hands each
 * socket to a thread that runs Serve and then closes it. Serve reads the request head, records it,
 * copies the matching route under lock_, then writes headers and a body that may be ranged,
 * throttled or cut short. Stop raises stopping_, joins the accept thread before the connection
 * threads, and only then closes the listening socket.
 */
#include "tests/playback/media_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace playback_test {

namespace {

// Codes without their own phrase get the generic "Status", so the status line stays well-formed
// for any status a route sets.
std::string ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Status";
  }
}

// Reads the request head (bounded in size and time).
std::string ReadHead(int fd) {
  std::string head;
  char buffer[2048];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Stops at the blank line that ends the head, or at 16 KiB. Bytes past the blank line stay in
  // the string. An empty result means timeout, poll error or a closed peer, and Serve then answers
  // nothing.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 200) < 0) {
      return {};
    }
    // A 200 ms poll timeout leaves revents at 0, and looping back rechecks the 5 s deadline.
    if (!(p.revents & POLLIN)) {
      continue;
    }
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      return {};
    }
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

std::string HeaderValue(const std::string& head, std::string_view lowerName) {
  size_t pos = 0;
  // The search starts at the first CRLF, so the request line is never matched as a header. The
  // first matching name wins, and lines without a colon, such as the blank final one, are skipped.
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    size_t end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    // Names are lowercased before comparing, so callers must pass lowerName already in lowercase.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name == lowerName) {
      size_t start = line.find_first_not_of(' ', colon + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return {};
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    // Partial sends loop until every byte has gone.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

MediaHttpServer::~MediaHttpServer() {
  Stop();
}

bool MediaHttpServer::Start(const std::string& address) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    return false;
  }
  int one = 1;
  // Lets the address be bound again while sockets from an earlier server linger.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // sa is zeroed, so sin_port is 0 and the kernel picks a free port, which getsockname reads back
  // for Url.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      listen(listenFd_, 16) != 0) {
    // Resetting listenFd_ keeps Stop and the destructor from closing this descriptor again.
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof(sa);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  address_ = address;
  // Started only after port_ and address_ are set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void MediaHttpServer::Stop() {
  stopping_ = true;
  // The accept thread is joined first so that no connection thread is appended after the swap
  // below. A second Stop finds nothing to join and listenFd_ at -1.
  if (acceptThread_.joinable()) {
    acceptThread_.join();
  }
  std::vector<std::thread> connections;
  {
    std::scoped_lock lock(lock_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) {
    t.join();
  }
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
}

std::string MediaHttpServer::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void MediaHttpServer::SetRoute(const std::string& path, MediaRoute route) {
  std::scoped_lock lock(lock_);
  routes_[path] = std::move(route);
}

std::vector<MediaHttpServer::Request> MediaHttpServer::Requests() {
  std::scoped_lock lock(lock_);
  return requests_;
}

void MediaHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms poll bounds how long Stop waits for the loop to notice stopping_.
    if (poll(&p, 1, 100) <= 0) {
      continue;
    }
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    // A stalled send fails after 5 s, so Serve returns and Stop's join completes.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    std::scoped_lock lock(lock_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

void MediaHttpServer::Serve(int fd) {
  std::string head = ReadHead(fd);
  if (head.empty()) {
    return;
  }
  // For "GET /a.mp3 HTTP/1.1" the path is "/a.mp3", the text between the first two spaces.
  size_t sp1 = head.find(' ');
  size_t sp2 = head.find(' ', sp1 + 1);
  std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string range = HeaderValue(head, "range");
  MediaRoute route;
  bool found = false;
  {
    std::scoped_lock lock(lock_);
    // Recorded before the lookup, so requests that end in 404 also appear in Requests().
    requests_.push_back({path, range});
    auto it = routes_.find(path);
    if (it != routes_.end()) {
      route = it->second;
      found = true;
    }
  }
  if (!found) {
    route.status = 404;
  }
  const std::string empty;
  const std::string& body = route.body ? *route.body : empty;
  int64_t total = static_cast<int64_t>(body.size());
  int64_t first = 0;
  // last is inclusive, so an empty body gives -1 and no bytes.
  int64_t last = total - 1;
  int status = route.status;
  // Range is honoured only on 200. With a 1000-byte body, "bytes=100-" gives 206 and "bytes
  // 100-999/1000" with length 900. "bytes=0-4999" clamps last to 999, and a first of 1000 or more
  // gives 416.
  if (status == 200 && range.rfind("bytes=", 0) == 0) {
    std::string spec = range.substr(6);
    size_t dash = spec.find('-');
    first = static_cast<int64_t>(std::stoll(spec.substr(0, dash)));
    if (dash + 1 < spec.size()) {
      last = std::min<int64_t>(last, std::stoll(spec.substr(dash + 1)));
    }
    status = first < total ? 206 : 416;
  }
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
  response += "Connection: close\r\nAccept-Ranges: bytes\r\nContent-Type: audio/mpeg\r\n";
  if (status == 200 || status == 206) {
    response += "Content-Length: " + std::to_string(last - first + 1) + "\r\n";
    if (status == 206) {
      response += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                  "/" + std::to_string(total) + "\r\n";
    }
  } else {
    // Non-2xx answers send no body: last below first skips the loop.
    first = 0;
    last = -1;
    response += "Content-Length: 0\r\n";
  }
  response += "\r\n";
  if (!SendAll(fd, response.data(), response.size())) {
    return;
  }
  const int64_t chunk =
      route.bytesPerSecond > 0 ? std::max<int64_t>(1, route.bytesPerSecond / 10) : 64 * 1024;
  int64_t sent = 0;
  for (int64_t pos = first; pos <= last && !stopping_;) {
    int64_t n = std::min(chunk, last - pos + 1);
    // dropAfter counts body bytes of this response, not file offsets. With 40960 and 64 KiB
    // chunks, the first chunk is cut to 40960 bytes and the connection closes.
    if (route.dropAfter >= 0 && sent + n > route.dropAfter) {
      n = route.dropAfter - sent;
      SendAll(fd, body.data() + pos, static_cast<size_t>(n));
      return;  // Closed mid-body.
    }
    if (!SendAll(fd, body.data() + pos, static_cast<size_t>(n))) {
      return;
    }
    pos += n;
    sent += n;
    if (route.bytesPerSecond > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace playback_test
