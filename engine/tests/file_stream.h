// A test IMediaStream over a media file held in memory, behaving like the program's download-
// backed stream: reads answer 0 while data is late (the test decides how much is "downloaded"),
// -1 beyond the downloaded data once failed, and the end shows only through IsEndOfStream.
// Thread-safe; counts reads.

#ifndef ENGINE_TESTS_FILE_STREAM_H_
#define ENGINE_TESTS_FILE_STREAM_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_stream.h"

namespace zmplayer::testing {

class FileStream final : public ComObject<FileStream, IMediaStream, kIidIMediaStream> {
 public:
  // Starts with one reference (the test's) and everything available.
  explicit FileStream(const std::filesystem::path& file);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Test controls.
  void SetAvailable(int64_t bytes);  // Clamped to the size.
  void AddAvailable(int64_t bytes);
  void SetFailed();                 // Reads beyond the available data answer -1.
  void SetLengthKnown(bool known);  // Unknown: total reads 0 until everything is available.
  int64_t size() const { return static_cast<int64_t>(data_.size()); }
  int64_t available() const;
  uint32_t readCalls() const { return readCalls_; }
  uint32_t lateReads() const { return lateReads_; }
  uint32_t refCount() const { return RefCount(); }

  // IMediaStream.
  int32_t Read(void* buffer, uint32_t size) override;
  bool IsLengthKnown() override;
  int32_t GetCapabilities() override { return kStreamCanSeek | kStreamMayGrow; }
  bool IsEndOfStream() override;
  int64_t GetPosition() override;
  int64_t SetPosition(int64_t position) override { return Seek(position, kStreamSeekSet); }
  int64_t Seek(int64_t offset, int32_t origin) override;
  int64_t GetTotalSize() override;
  int64_t GetDownloadLength() override { return GetTotalSize(); }
  bool SetBlockingRead(int32_t) override { return false; }
  const char* GetTempFilePath() override { return path_.c_str(); }
  void SetPlaybackHint(int64_t) override {}
  int64_t GetAvailableEnd() override { return available(); }
  int64_t GetAvailableAhead(int64_t position) override;
  int32_t ReadBlock(void* buffer, uint32_t size) override { return Read(buffer, size); }

 private:
  friend ComObject;
  ~FileStream() = default;
  int64_t TotalLocked() const;

  const std::string path_;
  const std::vector<uint8_t> data_;
  std::atomic<uint32_t> readCalls_{0};
  std::atomic<uint32_t> lateReads_{0};
  mutable std::mutex lock_;
  // Guarded by lock_.
  int64_t position_ = 0;
  int64_t available_ = 0;
  bool failed_ = false;
  bool lengthKnown_ = true;
};

}  // namespace zmplayer::testing

#endif  // ENGINE_TESTS_FILE_STREAM_H_
