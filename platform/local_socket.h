#ifndef PLATFORM_LOCAL_SOCKET_H_
#define PLATFORM_LOCAL_SOCKET_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "base/clock.h"

namespace platform {

// Small helpers for per-user local (Unix-domain, stream) sockets. Thread-safe; the descriptors
// they return belong to the caller, are close-on-exec and non-blocking.

// Makes sure `folder` exists as a directory of this user, private to it (made 0700; missing
// parents are created with default permissions). False when it is not so: it belongs to someone
// else, is not a directory, or existed already with access for others (an existing folder's mode
// is never changed).
bool EnsurePrivateFolder(const std::filesystem::path& folder);

// Binds and listens on `path` with mode 0600. It never replaces a socket on which a server is
// listening (answers -1); a stale socket file left by a dead server is replaced.
int ListenLocal(const std::filesystem::path& path);

// Connects to `path` without waiting; -1 when nobody listens there.
int ConnectLocal(const std::filesystem::path& path);

// True when a server listens on `path`.
bool IsListening(const std::filesystem::path& path);

// The user and process at the other end of a connected socket.
std::optional<uid_t> PeerUid(int fd);
std::optional<pid_t> PeerPid(int fd);

// Writes or reads exactly `size` bytes before `deadline`; false on error, end of stream or
// time-out.
bool WriteAll(int fd, const void* data, size_t size, base::TimeTicks deadline);
bool ReadAll(int fd, void* data, size_t size, base::TimeTicks deadline);

// For a server thread: waits for the next connection on the listening socket `listenFd` (any
// kind) and returns it, or -1 once `wakeFd` becomes readable (the server is asked to stop) or
// waiting fails. Interrupted waits and failed accepts are retried.
int AcceptUnlessWoken(int listenFd, int wakeFd);

}  // namespace platform

#endif  // PLATFORM_LOCAL_SOCKET_H_
