/*
 * Tests how LegacyHTTPStream serves a temp file that grows as it downloads: the fixture writes a
 * 10000-byte file of offset-dependent bytes, and each test drives the stream through OpenGrowing
 * or OpenComplete, UpdateProgress, reads, seeks and Close. The expected results pin down several
 * rules. Reads stop at the downloaded count. A read past it answers 0, or -1 once failed. Seeks
 * clamp into [0, total]. Length fields keep their first values. The tests also cover the trace
 * after repeated late reads and the two interfaces QueryInterface answers.
 */
#include "http_stream/legacy_http_stream.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/trace.h"

namespace http_stream {
namespace {

constexpr int64_t kFileSize = 10000;

// Mixes the offset into each byte so that data read from a wrong offset is unlikely to match;
// offset 300 gives (2100 + 1) & 0xFF = 53.
char Byte(int64_t offset) {
  return static_cast<char>((offset * 7 + offset / 251) & 0xFF);
}

// A stream over a temp file of kFileSize bytes, driven the way the download manager drives it;
// no manager exists, so seeks never restart anything.
class LegacyHTTPStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array,
    // not a string literal.
    char pattern[] = "/tmp/zemor_stream_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "media.zm!").string();
    std::ofstream file(path_, std::ios::binary);
    for (int64_t i = 0; i < kFileSize; ++i) {
      file.put(Byte(i));
    }
    file.close();
    // Every test begins from this stream over the fixture's file; no test opens it before calling
    // OpenGrowing or OpenComplete itself.
    stream_ = new LegacyHTTPStream(base::MD5Digest{}, path_, "http://127.0.0.1/x", 0, {});
  }

  void TearDown() override {
    // Drops the reference the stream holds from construction; the QueryInterface test shows that
    // count stays at 1 between queries.
    stream_->Release();
    std::filesystem::remove_all(folder_);
  }

  // Reads `size` bytes; returns the result of Read and appends what came to `out`.
  int32_t ReadInto(uint32_t size, std::string* out) {
    std::vector<char> buffer(size);
    int32_t n = stream_->Read(buffer.data(), size);
    if (n > 0) {
      out->append(buffer.data(), static_cast<size_t>(n));
    }
    return n;
  }

  // Builds the bytes the fixture wrote at [offset, offset + size), to compare against what Read
  // returned.
  static std::string Expected(int64_t offset, int64_t size) {
    std::string bytes;
    for (int64_t i = 0; i < size; ++i) {
      bytes += Byte(offset + i);
    }
    return bytes;
  }

  std::filesystem::path folder_;
  std::string path_;
  LegacyHTTPStream* stream_ = nullptr;
};

TEST_F(LegacyHTTPStreamTest, ServesTheDownloadedRangeAndAnswersZeroForLateData) {
  ASSERT_TRUE(stream_->OpenGrowing());
  // From here on the total is 20000 and 4000 bytes are downloaded, so the data available ahead of
  // position 1000 is 4000 - 1000 = 3000.
  stream_->UpdateProgress(false, 20000, 20000, 4000);
  EXPECT_TRUE(stream_->IsLengthKnown());
  EXPECT_EQ(stream_->GetTotalSize(), 20000);
  EXPECT_EQ(stream_->GetAvailableEnd(), 4000);
  EXPECT_EQ(stream_->GetAvailableAhead(1000), 3000);
  EXPECT_EQ(stream_->GetAvailableAhead(4000), 0);
  EXPECT_STREQ(stream_->GetTempFilePath(), path_.c_str());

  std::string got;
  EXPECT_EQ(ReadInto(3000, &got), 3000);
  EXPECT_EQ(ReadInto(3000, &got), 1000);  // Up to the downloaded end.
  EXPECT_EQ(got, Expected(0, 4000));
  EXPECT_EQ(stream_->GetPosition(), 4000);

  // A read that finds no downloaded data answers 0 rather than an error, and counts itself in
  // test_flag, without marking the end of the stream.
  const int32_t lateBefore = stream_->test_flag();
  EXPECT_EQ(ReadInto(100, &got), 0);
  EXPECT_GT(stream_->test_flag(), lateBefore);
  EXPECT_FALSE(stream_->IsEndOfStream());

  // Length fields stay as first given; the downloaded count follows every update.
  stream_->UpdateProgress(false, 99999, 99999, kFileSize);
  EXPECT_EQ(stream_->GetTotalSize(), 20000);
  // Position 4000 with 10000 now downloaded leaves 6000 to read, although the total still says
  // 20000.
  EXPECT_EQ(ReadInto(8000, &got), 6000);
  EXPECT_EQ(got, Expected(0, kFileSize));
}

TEST_F(LegacyHTTPStreamTest, FailureTurnsReadsOutsideTheRangeIntoErrors) {
  ASSERT_TRUE(stream_->OpenGrowing());
  stream_->UpdateProgress(false, 20000, 20000, 4000);
  stream_->SetFailed(true);
  std::string got;
  // Failure does not hide what is already downloaded; only reads at or past the downloaded end
  // turn into -1.
  EXPECT_EQ(ReadInto(4000, &got), 4000);
  EXPECT_EQ(ReadInto(10, &got), -1);
  EXPECT_EQ(stream_->Seek(100, kStreamSeekSet), 100);
  EXPECT_EQ(ReadInto(10, &got), 10);
  EXPECT_EQ(got.substr(4000), Expected(100, 10));
  // After a close (the next transfer is being set up) a failed stream keeps answering -1.
  stream_->Close();
  EXPECT_EQ(ReadInto(10, &got), -1);
  stream_->SetFailed(false);
  // The -1 comes from the failed flag, not from the Close: once the flag is cleared the same late
  // read answers 0 again.
  EXPECT_EQ(ReadInto(10, &got), 0);
}

TEST_F(LegacyHTTPStreamTest, SeekResolvesOriginsAndClampsToTheTotal) {
  ASSERT_TRUE(stream_->OpenGrowing());
  stream_->UpdateProgress(false, 20000, 20000, 4000);
  // kMax makes the current and end origins overflow if the stream added naively; the expected
  // values show that the result still clamps to the total.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t from;
    int64_t offset;
    int32_t origin;
    int64_t expected;
  } kCases[] = {
      {0, 500, kStreamSeekSet, 500},
      {0, -5, kStreamSeekSet, 0},
      {0, 25000, kStreamSeekSet, 20000},
      {700, 100, kStreamSeekCurrent, 800},
      {700, -900, kStreamSeekCurrent, 0},
      {700, kMax, kStreamSeekCurrent, 20000},
      {0, 0, kStreamSeekEnd, 20000},
      {0, 5000, kStreamSeekEnd, 15000},
      {0, -kMax, kStreamSeekEnd, 20000},
      {0, 30000, kStreamSeekEnd, 0},
      {0, 12345, 7 /* unknown: absolute */, 12345},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.offset << " " << c.origin);
    // Each case first moves to `from`, so kStreamSeekCurrent cases start at 700; for example, 700
    // - 900 clamps to 0.
    stream_->Seek(c.from, kStreamSeekSet);
    EXPECT_EQ(stream_->Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(stream_->GetPosition(), c.expected);
  }
  EXPECT_EQ(stream_->SetPosition(3000), 3000);

  stream_->Close();
  // After Close the stream reports no total and no file path, and a seek leaves the position where
  // it was.
  EXPECT_EQ(stream_->Seek(500, kStreamSeekSet), 0);  // Not open: the position stays.
  EXPECT_EQ(stream_->GetTotalSize(), 0);
  EXPECT_EQ(stream_->GetTempFilePath(), nullptr);
}

TEST_F(LegacyHTTPStreamTest, CompletionWithoutLengthEndsAtTheDownloadedCount) {
  ASSERT_TRUE(stream_->OpenGrowing());
  // A finished download without a length leaves the total at 0, and a total of 0 bounds no seek or
  // read yet.
  stream_->UpdateProgress(true, 0, 0, 6000);
  EXPECT_FALSE(stream_->IsLengthKnown());
  EXPECT_EQ(stream_->GetTotalSize(), 0);
  // Without a length no seek restarts anything, and the total (0) bounds nothing yet.
  EXPECT_EQ(stream_->Seek(0, kStreamSeekSet), 0);

  // The downloaded count (6000) becomes both the total and the download length, so a read of 8000
  // ends at 6000 at the end of the stream.
  stream_->CompleteWithoutLength();
  EXPECT_TRUE(stream_->IsLengthKnown());
  EXPECT_EQ(stream_->GetTotalSize(), 6000);
  EXPECT_EQ(stream_->GetDownloadLength(), 6000);
  std::string got;
  EXPECT_EQ(ReadInto(8000, &got), 6000);
  EXPECT_EQ(got, Expected(0, 6000));
  EXPECT_TRUE(stream_->IsEndOfStream());
}

TEST_F(LegacyHTTPStreamTest, CompleteFileIsTheWholeMedia) {
  // These progress values come before OpenComplete, and the file's real size of 10000 overrides
  // them.
  stream_->UpdateProgress(false, 50, 50, 50);
  ASSERT_TRUE(stream_->OpenComplete());
  EXPECT_EQ(stream_->GetTotalSize(), kFileSize);
  EXPECT_EQ(stream_->GetDownloadLength(), kFileSize);
  EXPECT_EQ(stream_->GetAvailableEnd(), kFileSize);
  EXPECT_EQ(stream_->Seek(0, kStreamSeekEnd), kFileSize);
  EXPECT_TRUE(stream_->IsEndOfStream());
  EXPECT_EQ(stream_->Seek(kFileSize - 100, kStreamSeekSet), kFileSize - 100);
  std::string got;
  // From 9900 only 100 bytes remain, so the read is cut short and the position lands on the end
  // again.
  EXPECT_EQ(ReadInto(1000, &got), 100);
  EXPECT_EQ(got, Expected(kFileSize - 100, 100));
  EXPECT_TRUE(stream_->IsEndOfStream());
}

TEST_F(LegacyHTTPStreamTest, TracesAfterMoreThanTenLateReads) {
  std::mutex lock;
  std::vector<std::string> traces;
  base::SetTraceSinkForTesting([&](std::string_view line) {
    // The same lock guards the vector while the sink appends and while the test compares it at the
    // end.
    std::scoped_lock guard(lock);
    traces.emplace_back(line);
  });
  ASSERT_TRUE(stream_->OpenGrowing());
  stream_->UpdateProgress(false, 20000, 20000, 100);
  stream_->Seek(100, kStreamSeekSet);
  std::string got;
  for (int i = 0; i < 11; ++i) {
    // Eleven late reads in a row at position 100, where only 100 bytes are downloaded.
    ASSERT_EQ(ReadInto(10, &got), 0);
  }
  stream_->UpdateProgress(false, 20000, 20000, 200);
  // Once data arrives the read succeeds and test_flag resets to 0; only the single trace line
  // carrying the count 11 is expected.
  EXPECT_EQ(ReadInto(10, &got), 10);
  EXPECT_EQ(stream_->test_flag(), 0);
  base::SetTraceSinkForTesting(nullptr);
  std::scoped_lock guard(lock);
  EXPECT_EQ(traces, std::vector<std::string>{"int LegacyHTTPStream::ReadPiece(){ testFlag_(11) }"});
}

TEST_F(LegacyHTTPStreamTest, AnswersItsTwoIdentitiesOnly) {
  void* object = nullptr;
  // Each successful query adds a reference, so the Release that follows brings the count back to
  // the fixture's 1.
  ASSERT_EQ(stream_->QueryInterface(kIidIMediaStream, &object), S_OK);
  EXPECT_EQ(object, static_cast<IMediaStream*>(stream_));
  EXPECT_EQ(stream_->Release(), 1u);
  ASSERT_EQ(stream_->QueryInterface(kIidIUnknown, &object), S_OK);
  EXPECT_EQ(object, static_cast<IUnknown*>(static_cast<IMediaStream*>(stream_)));
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u);

  constexpr GUID kOther = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  object = stream_;
  // On an unknown interface the out pointer is cleared, not left holding its old value; a null out
  // pointer gives E_POINTER.
  EXPECT_EQ(stream_->QueryInterface(kOther, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(stream_->QueryInterface(kIidIMediaStream, nullptr), E_POINTER);
  EXPECT_EQ(stream_->GetCapabilities(), 3);
  EXPECT_FALSE(stream_->SetBlockingRead(1));
}

}  // namespace
}  // namespace http_stream
