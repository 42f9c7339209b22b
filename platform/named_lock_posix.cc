#include "platform/named_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <thread>

#include "platform/shm_util_posix.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x5a4d4c4b;  // "ZMLK"
constexpr uint32_t kVersion = 1;

struct SharedLock {
  uint32_t magic;
  uint32_t version;
  pthread_mutex_t mutex;
};

bool InitMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    return false;
  }
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
            pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

SharedLock* MapLock(int fd) {
  void* p = mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedLock*>(p);
}

// The mutex must be initialised exactly once, before any other process can see it. The segment is
// therefore built under a private name and then hard-linked to its public name, which is atomic:
// whoever loses the race to link simply opens the winner's segment.
SharedLock* CreateOrOpen(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (int fd = internal::OpenOwnSegment(path, sizeof(SharedLock)); fd >= 0) {
      SharedLock* lock = MapLock(fd);
      close(fd);
      if (lock && (lock->magic != kMagic || lock->version != kVersion)) {
        munmap(lock, sizeof(SharedLock));
        return nullptr;
      }
      return lock;
    }
    if (access(path.c_str(), F_OK) == 0) {
      return nullptr;  // Exists but is not ours or too small: never touch it.
    }
    std::random_device random;
    std::string temp = path + ".init." + std::to_string(getpid()) + "." + std::to_string(random());
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      return nullptr;
    }
    SharedLock* lock = nullptr;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, sizeof(SharedLock)) == 0) {
      lock = MapLock(fd);
    }
    close(fd);
    bool published = false;
    if (lock && InitMutex(&lock->mutex)) {
      lock->magic = kMagic;
      lock->version = kVersion;
      published = link(temp.c_str(), path.c_str()) == 0;
    }
    unlink(temp.c_str());
    if (published) {
      return lock;
    }
    if (lock) {
      munmap(lock, sizeof(SharedLock));
    }
    // Lost the race (or failed): open the published one on the next attempt.
  }
  return nullptr;
}

// Waits are timed on the monotonic clock. ThreadSanitizer does not see pthread_mutex_clocklock,
// so its builds use the wall-clock variant it does see.
#if defined(__SANITIZE_THREAD__)
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
int TimedLock(pthread_mutex_t* mutex, const timespec* deadline) {
  return pthread_mutex_timedlock(mutex, deadline);
}
#else
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
int TimedLock(pthread_mutex_t* mutex, const timespec* deadline) {
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, deadline);
}
#endif

}  // namespace

struct NamedLock::Impl {
  SharedLock* shared = nullptr;
  // Whether this object's wait took the lock, and on which thread. A release from anywhere else
  // fails here without touching the mutex (pthread would refuse it too).
  bool held = false;
  std::thread::id holder;
};

NamedLock::NamedLock(std::string_view name) : name_(name), impl_(std::make_unique<Impl>()) {
  std::string path = internal::SharedMemoryPath(name);
  if (!path.empty()) {
    impl_->shared = CreateOrOpen(path);
  }
}

NamedLock::~NamedLock() {
  if (impl_->shared) {
    // Unmapping a held robust mutex would leave it held for ever (the kernel can no longer mark it
    // abandoned when the thread dies), so a holder lets go first.
    Release();
    munmap(impl_->shared, sizeof(SharedLock));
  }
}

bool NamedLock::IsValid() const {
  return impl_->shared != nullptr;
}

LockWaitResult NamedLock::Wait(base::TimeDelta timeout) {
  if (!impl_->shared) {
    return LockWaitResult::kFailed;
  }
  pthread_mutex_t* mutex = &impl_->shared->mutex;
  int rc;
  if (timeout.count() <= 0) {
    rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY) {
      return LockWaitResult::kTimedOut;
    }
  } else {
    timespec deadline{};
    clock_gettime(kWaitClock, &deadline);
    int64_t ms = timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    do {
      rc = TimedLock(mutex, &deadline);
    } while (rc == EINTR);
    if (rc == ETIMEDOUT) {
      return LockWaitResult::kTimedOut;
    }
  }
  if (rc == 0 || rc == EOWNERDEAD) {
    impl_->held = true;
    impl_->holder = std::this_thread::get_id();
  }
  if (rc == 0) {
    return LockWaitResult::kAcquired;
  }
  if (rc == EOWNERDEAD) {
    // The holder died: the lock is ours now. Make it usable again for everyone.
    pthread_mutex_consistent(mutex);
    return LockWaitResult::kAbandoned;
  }
  return LockWaitResult::kFailed;  // EDEADLK (already ours), ENOTRECOVERABLE, EINVAL...
}

bool NamedLock::Release() {
  if (!impl_->shared || !impl_->held || impl_->holder != std::this_thread::get_id()) {
    return false;
  }
  if (pthread_mutex_unlock(&impl_->shared->mutex) != 0) {
    return false;
  }
  impl_->held = false;
  return true;
}

const char* LockWaitResultName(LockWaitResult result) {
  switch (result) {
    case LockWaitResult::kAcquired:
      return "acquired";
    case LockWaitResult::kAbandoned:
      return "abandoned";
    case LockWaitResult::kTimedOut:
      return "timed out";
    case LockWaitResult::kFailed:
      return "failed";
  }
  return "?";
}

}  // namespace platform
