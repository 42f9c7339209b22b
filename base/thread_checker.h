#ifndef BASE_THREAD_CHECKER_H_
#define BASE_THREAD_CHECKER_H_

#include <thread>

namespace base {

// Remembers the thread that created it; objects bound to one thread assert it with
// ZM_DCHECK(checker_.CalledOnValidThread()).
class ThreadChecker {
 public:
  ThreadChecker() : id_(std::this_thread::get_id()) {}
  bool CalledOnValidThread() const { return std::this_thread::get_id() == id_; }
  void DetachFromThread() { id_ = std::this_thread::get_id(); }

 private:
  std::thread::id id_;
};

}  // namespace base

#endif  // BASE_THREAD_CHECKER_H_
