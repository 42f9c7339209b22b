#ifndef TOOLS_DEV_RUNNER_COMMAND_INPUT_H_
#define TOOLS_DEV_RUNNER_COMMAND_INPUT_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace dev_runner {

// Prints "zemor_dev_runner: <line>" on standard output and flushes.
void Say(const std::string& line);

// The runner's commands, one per line, from standard input and, if given, a FIFO (made if
// missing, removed again at the end). Each command is run on the main thread and answered with
// "zemor_dev_runner: ok <command>" or "zemor_dev_runner: failed <command>". The end of standard
// input stops reading it; the runner goes on. Needs the QCoreApplication; main thread only.
class CommandInput {
 public:
  using Run = std::function<bool(const std::string& line)>;

  CommandInput(std::string controlFifo, Run run);
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;

  // False when the FIFO could not be made or opened (the reason is on standard error).
  bool ok() const { return ok_; }

 private:
  // Reads what is available on `fd` and runs each complete line. False at end of input.
  bool Read(int fd);

  const std::string controlFifo_;
  const Run run_;
  std::map<int, std::string> pending_;
  int fifoFd_ = -1;
  bool ok_ = true;
  std::unique_ptr<QSocketNotifier> stdinNotifier_;
  std::unique_ptr<QSocketNotifier> fifoNotifier_;
};

}  // namespace dev_runner

#endif  // TOOLS_DEV_RUNNER_COMMAND_INPUT_H_
