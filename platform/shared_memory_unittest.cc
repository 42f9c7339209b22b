/*
 * Tests that a new block reads zero and that two openers share stores and compare-exchange. It
 * also checks that the contents persist after every opener closes, that reopening with a larger
 * size fails, and that bad names and sizes are refused.
 */
#include "platform/shared_memory.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/shm_util_posix.h"

namespace platform {
namespace {

TEST(SharedMemoryBlockTest, NewBlockReadsZeroAndIsSharedBetweenOpeners) {
  std::string name = "zemor-shm-test-" + std::to_string(getpid());
  {
    auto first = SharedMemoryBlock::Open(name, 4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Load32(0), 0u);
    auto second = SharedMemoryBlock::Open(name, 4);
    ASSERT_TRUE(second);
    first->Store32(0, 0xdeadbeef);
    EXPECT_EQ(second->Load32(0), 0xdeadbeefu);
    EXPECT_FALSE(second->CompareExchange32(0, 1, 2));
    EXPECT_TRUE(second->CompareExchange32(0, 0xdeadbeef, 0));
    EXPECT_EQ(first->Load32(0), 0u);
    first->Store32(0, 7);
  }
  auto reopened = SharedMemoryBlock::Open(name, 4);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Load32(0), 7u) << "the block outlives its openers";
  // The 4-byte file fails the 8-byte minimum in every retry of Open, so this takes about 100
  // attempts of 1 ms each before returning null.
  EXPECT_FALSE(SharedMemoryBlock::Open(name, 8)) << "an existing block is never grown";
  // The block outlives its openers, so the test removes its file itself.
  unlink(internal::SharedMemoryPath(name).c_str());
}

TEST(SharedMemoryBlockTest, RefusesUnusableNamesAndSizes) {
  EXPECT_FALSE(SharedMemoryBlock::Open("", 4));
  // A '/' makes the path empty, and 3 is not a multiple of 4.
  EXPECT_FALSE(SharedMemoryBlock::Open("a/b", 4));
  EXPECT_FALSE(SharedMemoryBlock::Open("zemor-shm-odd", 3));
}

}  // namespace
}  // namespace platform
