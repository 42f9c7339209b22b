#ifndef UI_TOOLKIT_MAIN_THREAD_H_
#define UI_TOOLKIT_MAIN_THREAD_H_

#include <thread>

namespace zemor_ui {

// The thread that owns every window and control. Set once at start-up; controls check in debug
// builds that they are changed only there. Before it is set every thread passes the check.
//
// The toolkit needs no counterpart of a message-loop join or of pump hooks: its nested loops
// (DoModal) are QEventLoops, and the main thread's task runner (base::QtTaskRunner) delivers its
// tasks as Qt events, so posted tasks keep running inside any nested loop without help.
void SetMainThreadId(std::thread::id id);
bool OnMainThread();

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_MAIN_THREAD_H_
