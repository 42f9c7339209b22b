/*
 * Tests that OnceClosure owns move-only captures, runs once and then frees them. It also tests
 * Location's label, line and ToString output, and checks that a task posted against a WeakPtr
 * whose target is gone is dropped with one trace line naming its Location.
 */
#include "base/once_closure.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/manual_task_runner.h"
#include "base/trace.h"
#include "base/weak_ptr.h"

namespace base {
namespace {

// Compile-time checks that copying is rejected and that moving cannot throw.
static_assert(!std::is_copy_constructible_v<OnceClosure>);
static_assert(std::is_nothrow_move_constructible_v<OnceClosure>);

TEST(OnceClosureTest, OwnsMoveOnlyCapturesAndReleasesThemAfterRunning) {
  auto owned = std::make_unique<int>(7);
  std::weak_ptr<int> watch;
  auto shared = std::make_shared<int>(1);
  // watch does not own the int, so it expires only when the closure's captured shared_ptr is
  // destroyed.
  watch = shared;
  int seen = 0;
  // The lambda converts implicitly through the templated constructor, and the closure then owns
  // the moved unique_ptr.
  OnceClosure task = [owned = std::move(owned), shared = std::move(shared), &seen] {
    seen = *owned;
  };
  OnceClosure moved = std::move(task);
  EXPECT_FALSE(task);  // NOLINT(bugprone-use-after-move): a moved-from closure is empty.
  ASSERT_TRUE(moved);
  // Moving the closure to another object left the captures alive.
  EXPECT_FALSE(watch.expired());
  moved();
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(moved) << "run once, then empty";
  EXPECT_TRUE(watch.expired()) << "the captures are destroyed right after the run";
}

TEST(LocationTest, NamesLabelFileAndLine) {
  // __builtin_LINE takes the caller's line, so the expected line is the one where FROM_HERE is
  // written, just below.
  const int line = __LINE__ + 1;
  const Location from = FROM_HERE("Owner::Operation");
  EXPECT_STREQ(from.label, "Owner::Operation");
  EXPECT_EQ(from.line, line);
  // ToString keeps only the file name after the last slash, whatever full path __builtin_FILE
  // gave.
  EXPECT_EQ(from.ToString(), "Owner::Operation@once_closure_unittest.cc:" + std::to_string(line));
}

// A task dropped because its target has gone is traced with the label and position it was posted
// from.
TEST(LocationTest, DroppedTaskIsTracedWithItsLocation) {
  std::vector<std::string> lines;
  SetTraceSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  struct Target {
    WeakPtrFactory<Target> weakFactory{this};
  };
  std::shared_ptr<ManualTaskRunner> runner = ManualTaskRunner::Create();
  bool ran = false;
  {
    // The target is destroyed at the end of this scope, before the runner runs, so the weak
    // pointer is invalid when the task comes up.
    Target target;
    PostTask(FROM_HERE("Target::Gone"), TaskRunnerRef(runner), target.weakFactory.GetWeakPtr(),
             [&ran](Target*) { ran = true; });
  }
  runner->RunUntilIdle();
  EXPECT_FALSE(ran);
  // The runner is released while the sink is still set, so any line traced while it is destroyed
  // would still be collected.
  runner.reset();
  SetTraceSinkForTesting(nullptr);
  // Exactly one trace line is expected: the one for the dropped task.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("dropped task(Target::Gone@once_closure_unittest.cc:"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("target gone"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace base
