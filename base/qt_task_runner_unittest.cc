/*
 * Checks that tasks posted from several threads all run on the Qt main thread and that the loop
 * ends through a delayed quit once every task ran. It also checks that Shutdown refuses later
 * posts and clears the thread's current runner.
 */
#include "base/qt_task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace base {
namespace {

using std::chrono::milliseconds;

TEST(QtTaskRunnerTest, RunsTasksFromOtherThreadsOnTheMainLoop) {
  int argc = 1;
  char arg0[] = "base_unittests";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  auto runner = QtTaskRunner::Create();
  EXPECT_EQ(CurrentTaskRunner(), runner);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  int ran = 0;  // Touched only on the main thread.
  bool allOnMain = true;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // The threads post 4 × 200 = 800 tasks, and only the 800th schedules the quit, so exec
        // returns 0 only after all of them ran.
        runner->PostTask(FROM_HERE("QtTaskRunnerTest::Count"), [&] {
          allOnMain = allOnMain && runner->BelongsToCurrentThread();
          if (++ran == kThreads * kPerThread) {
            runner->PostDelayedTask(FROM_HERE("QtTaskRunnerTest::Quit"),
                                    [] { QCoreApplication::quit(); }, milliseconds(30));
          }
        });
      }
    });
  }
  for (auto& p : posters) {
    p.join();
  }
  // If the quit never runs, the loop exits with 1 after ten seconds and the check below fails
  // instead of hanging.
  QTimer::singleShot(10'000, &app, [] { QCoreApplication::exit(1); });  // Safety net.
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(ran, kThreads * kPerThread);
  EXPECT_TRUE(allOnMain);

  runner->Shutdown();
  bool lateRan = false;
  // Shutdown closed the queue, so the post returns false and the lambda is destroyed unrun.
  EXPECT_FALSE(runner->PostTask(FROM_HERE("QtTaskRunnerTest::Late"), [&] { lateRan = true; }));
  EXPECT_EQ(CurrentTaskRunner(), nullptr);
}

}  // namespace
}  // namespace base
