// A stand-in for the program's start-up and shutdown, for the instance-control tests. The tests
// run copies of it under names of their own and with lock names of their own, so that ending
// "the other instances" can only ever hit the test's own copies.
//
//   zemor_instance_helper --locks PREFIX [--before-main-form-ms N] [--startup-ms N]
//                         [--run-ms N] [--shutdown-ms N] [--crash]
//
// The locks are PREFIX.instance, PREFIX.mainform, PREFIX.destroying and the window block
// PREFIX.map. N = -1 means for ever. Each step is one line on standard output.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main_window_handle_map.h"
#include "app/single_instance_guard.h"
#include "base/thread.h"
#include "base/waitable_event.h"
#include "platform/window_message_port.h"

namespace {

void Say(const char* format, unsigned value = 0) {
  std::printf(format, value);
  std::printf("\n");
  std::fflush(stdout);
}

void Sleep(long ms) {
  if (ms < 0) {
    for (;;) {
      pause();
    }
  }
  usleep(static_cast<useconds_t>(ms) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix;
  long beforeMainFormMs = 0, startupMs = 0, runMs = -1, shutdownMs = 0;
  bool crash = false;
  for (int i = 1; i < argc; ++i) {
    auto value = [&] { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
    if (!std::strcmp(argv[i], "--locks") && i + 1 < argc) {
      prefix = argv[++i];
    } else if (!std::strcmp(argv[i], "--before-main-form-ms")) {
      beforeMainFormMs = value();
    } else if (!std::strcmp(argv[i], "--startup-ms")) {
      startupMs = value();
    } else if (!std::strcmp(argv[i], "--run-ms")) {
      runMs = value();
    } else if (!std::strcmp(argv[i], "--shutdown-ms")) {
      shutdownMs = value();
    } else if (!std::strcmp(argv[i], "--crash")) {
      crash = true;
    } else {
      return 2;
    }
  }
  if (prefix.empty()) {
    return 2;
  }

  app::SingleInstanceGuard guard(prefix + ".instance", prefix + ".mainform",
                                 prefix + ".destroying");
  app::MainWindowHandleMap map(prefix + ".map");
  if (!guard.CheckInstance()) {
    bool delivered = app::HandOverToRunningInstance(&map);
    Say("handed over delivered=%u", delivered ? 1 : 0);
    return 0;
  }
  Say("instance");
  Sleep(beforeMainFormMs);
  guard.TakeMainFormMutex();
  map.Create();
  Say("starting");
  Sleep(startupMs);

  base::Thread window("window");
  window.Start();
  std::unique_ptr<platform::WindowMessagePort> port;
  base::WaitableEvent ready;
  window.task_runner()->PostTask(FROM_HERE("InstanceHelper::CreateWindow"), [&] {
    port = platform::WindowMessagePort::Create(window.task_runner(),
                                               [](uint32_t message, uint64_t, int64_t) {
                                                 Say("shown message=0x%x", message);
                                                 return int64_t{0};
                                               });
    ready.Signal();
  });
  ready.TimedWait(base::TimeDelta(5000));
  if (port) {
    map.Publish(port->token());
  }
  guard.ReleaseMainFormMutex();
  Say("running token=%08x", port ? port->token() : 0);
  if (crash) {
    _exit(3);  // Dies holding the instance lock, its token still published.
  }
  Sleep(runMs);

  guard.TakeDestroyingMutex();
  Say("destroying");
  Sleep(shutdownMs);
  window.task_runner()->PostTask(FROM_HERE("InstanceHelper::CloseWindow"), [&] { port.reset(); });
  window.Stop();
  map.Clear();
  Say("exit");
  return 0;
}
