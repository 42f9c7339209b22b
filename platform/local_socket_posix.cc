#include "platform/local_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

bool MakeAddress(const std::filesystem::path& path, sockaddr_un* addr) {
  const std::string& s = path.native();
  if (s.empty() || s.size() >= sizeof(addr->sun_path)) {
    return false;
  }
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, s.c_str(), s.size() + 1);
  return true;
}

int NewSocket() {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int RemainingMs(base::TimeTicks deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 60000));
}

bool WaitFor(int fd, short events, base::TimeTicks deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, RemainingMs(deadline));
    if (rc > 0) {
      return true;
    }
    if (rc == 0 || errno != EINTR) {
      return false;
    }
  }
}

// Moves `size` bytes with `io(done, left)`, a send or a recv of the `left` bytes after the first
// `done`, waiting for `events` while the socket would block. Fails on an error, on a peer that has
// gone (a zero-byte transfer) and at `deadline`.
template <class Io>
bool TransferAll(int fd, size_t size, short events, base::TimeTicks deadline, Io io) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = io(done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, events, deadline)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

std::optional<ucred> PeerCredentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::nullopt;
  }
  return cred;
}

}  // namespace

bool EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
  }
  const bool created = mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) {
    return false;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return false;
  }
  if ((st.st_mode & 077) == 0) {
    return true;
  }
  // Only a folder made here is tightened. One that was there already and is open to others (say
  // XDG_RUNTIME_DIR=/tmp, run as root) is someone else's to set: it is refused, never chmod-ed.
  return created && chmod(folder.c_str(), 0700) == 0;
}

int ListenLocal(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) {
    return -1;
  }
  if (IsListening(path)) {
    return -1;  // A live server holds the name: never steal it.
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
      return -1;
    }
    unlink(path.c_str());  // A dead server's leftover.
  }
  int fd = NewSocket();
  if (fd < 0) {
    return -1;
  }
  // Bind with a closed mask so the socket never exists with looser permissions, then make sure.
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  umask(old);
  if (rc != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
    if (rc == 0) {
      unlink(path.c_str());
    }
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectLocal(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) {
    return -1;
  }
  int fd = NewSocket();
  if (fd < 0) {
    return -1;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // EAGAIN: the server's backlog is full, which counts as busy, like a pipe with no free
    // instance.
    close(fd);
    return -1;
  }
  return fd;
}

bool IsListening(const std::filesystem::path& path) {
  int fd = ConnectLocal(path);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

std::optional<uid_t> PeerUid(int fd) {
  if (std::optional<ucred> cred = PeerCredentials(fd)) {
    return cred->uid;
  }
  return std::nullopt;
}

std::optional<pid_t> PeerPid(int fd) {
  if (std::optional<ucred> cred = PeerCredentials(fd)) {
    return cred->pid;
  }
  return std::nullopt;
}

bool WriteAll(int fd, const void* data, size_t size, base::TimeTicks deadline) {
  const char* p = static_cast<const char*>(data);
  return TransferAll(fd, size, POLLOUT, deadline, [fd, p](size_t done, size_t left) {
    return send(fd, p + done, left, MSG_NOSIGNAL);
  });
}

bool ReadAll(int fd, void* data, size_t size, base::TimeTicks deadline) {
  char* p = static_cast<char*>(data);
  return TransferAll(fd, size, POLLIN, deadline,
                     [fd, p](size_t done, size_t left) { return recv(fd, p + done, left, 0); });
}

int AcceptUnlessWoken(int listenFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (fds[1].revents) {
      return -1;
    }
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      return fd;
    }
  }
}

}  // namespace platform
