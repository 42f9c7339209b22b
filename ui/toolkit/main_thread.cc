/*
 * Holds the main thread's id in an atomic; until a non-default id is stored, OnMainThread passes
 * on every thread.
 */
#include "ui/toolkit/main_thread.h"

#include <atomic>

namespace zemor_ui {
namespace {

std::atomic<std::thread::id> g_mainThread{std::thread::id()};

}  // namespace

void SetMainThreadId(std::thread::id id) {
  g_mainThread.store(id);
}

bool OnMainThread() {
  const std::thread::id main = g_mainThread.load();
  return main == std::thread::id() || main == std::this_thread::get_id();
}

}  // namespace zemor_ui
