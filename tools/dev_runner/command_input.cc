/*
 * Turns lines arriving on standard input, and on an optional named pipe, into calls of the run
 * callback and reports each result through Say. Each source has a Qt read notifier that calls
 * Read. Read keeps a buffer per descriptor, so a partial line waits for its newline.
 */
#include "tools/dev_runner/command_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QObject>
#include <QSocketNotifier>

namespace dev_runner {

namespace {

// Returns the descriptor, or -1 after printing why; an existing FIFO at the path is reused.
int OpenControlFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "zemor_dev_runner: cannot make FIFO %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return -1;
  }
  // Read-write, so that the FIFO never reports end of input when a writer closes it.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zemor_dev_runner: cannot open FIFO %s: %s\n", path.c_str(),
                 std::strerror(errno));
  }
  return fd;
}

}  // namespace

void Say(const std::string& line) {
  std::printf("zemor_dev_runner: %s\n", line.c_str());
  std::fflush(stdout);
}

CommandInput::CommandInput(std::string controlFifo, Run run)
    : controlFifo_(std::move(controlFifo)), run_(std::move(run)) {
  if (!controlFifo_.empty()) {
    fifoFd_ = OpenControlFifo(controlFifo_);
    if (fifoFd_ < 0) {
      ok_ = false;
      return;
    }
    fifoNotifier_ = std::make_unique<QSocketNotifier>(fifoFd_, QSocketNotifier::Read);
    // The notifier is also the connection's context, so destroying it disconnects the lambda that
    // captures this.
    QObject::connect(fifoNotifier_.get(), &QSocketNotifier::activated, fifoNotifier_.get(),
                     [this] { Read(fifoFd_); });
  }
  stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(stdinNotifier_.get(), &QSocketNotifier::activated, stdinNotifier_.get(), [this] {
    if (!Read(STDIN_FILENO)) {
      stdinNotifier_->setEnabled(false);  // End of input: keep running.
    }
  });
}

CommandInput::~CommandInput() {
  // The notifiers go first, so no activation can read the FIFO descriptor after it is closed.
  stdinNotifier_.reset();
  fifoNotifier_.reset();
  if (fifoFd_ >= 0) {
    close(fifoFd_);
    unlink(controlFifo_.c_str());
  }
}

bool CommandInput::Read(int fd) {
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof(buffer));
  // Zero bytes means end of input and returns false, as do errors other than EAGAIN or EINTR;
  // those two just mean nothing is ready yet.
  if (n <= 0) {
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
  std::string& pending = pending_[fd];
  pending.append(buffer, static_cast<size_t>(n));
  // The check runs before lines are split, so a chunk that pushes the buffer past 4096 bytes is
  // dropped even if it contains newlines.
  if (pending.size() > 4096) {
    pending.clear();  // Not a command stream.
  }
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    // A trailing carriage return is removed so CRLF input gives the same command; empty lines get
    // no answer.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty()) {
      Say((run_(line) ? "ok " : "failed ") + line);
    }
  }
  return true;
}

}  // namespace dev_runner
