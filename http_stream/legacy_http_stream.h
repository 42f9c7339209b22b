#ifndef HTTP_STREAM_LEGACY_HTTP_STREAM_H_
#define HTTP_STREAM_LEGACY_HTTP_STREAM_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/md5.h"
#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_stream.h"

namespace http_stream {

class HttpStreamDownloadManager;

// The byte source the player engine reads: the media's temporary file, served while the download
// manager is still filling it. A read of data that has not arrived yet sleeps 20 ms once and
// answers 0; after a failed download, reads outside the downloaded range answer -1. A seek far
// from the downloaded range (before it, or more than 1 MiB past its end) restarts the download
// at the new place, aligned down to 1024 bytes; a seek to the end of a known total is the end of
// the stream and needs no transfer.
//
// Offsets are absolute media positions, 64-bit. The temp file holds the media from the start
// offset on; "downloaded" counts the bytes present in it.
//
// Reference counted (COM style; the count starts at 0, destroyed by the last Release()).
// Threads: the engine calls the IMediaStream slots from its own threads; the download manager
// calls the operations below from its callers' threads and its own. All sizes and the file are
// guarded by one lock; the read position is atomic. A seek that restarts the download calls the
// manager on the seeking thread, without the lock, and blocks until the old transfer has ended.
class LegacyHTTPStream final : public ComObject<LegacyHTTPStream, IMediaStream, kIidIMediaStream> {
 public:
  static constexpr int64_t kPieceSize = 1024;
  static constexpr int64_t kLookAhead = 1024 * 1024;
  static constexpr int kLateDataSleepMs = 20;

  // Starts with one reference, the creator's.
  LegacyHTTPStream(const base::MD5Digest& hash,
                   std::string path,
                   std::string url,
                   int64_t startOffset,
                   std::weak_ptr<HttpStreamDownloadManager> manager);
  LegacyHTTPStream(const LegacyHTTPStream&) = delete;
  LegacyHTTPStream& operator=(const LegacyHTTPStream&) = delete;

  // IMediaStream.
  int32_t Read(void* buffer, uint32_t size) override;
  bool IsLengthKnown() override;
  int32_t GetCapabilities() override;
  bool IsEndOfStream() override;
  int64_t GetPosition() override;
  int64_t SetPosition(int64_t position) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int64_t GetTotalSize() override;
  int64_t GetDownloadLength() override;
  bool SetBlockingRead(int32_t enable) override;
  const char* GetTempFilePath() override;
  void SetPlaybackHint(int64_t bytePosition) override;
  int64_t GetAvailableEnd() override;
  int64_t GetAvailableAhead(int64_t position) override;
  int32_t ReadBlock(void* buffer, uint32_t size) override;

  // Operations of the download manager.
  // Opens the temp file as the whole media: start offset 0, every size = the file's size.
  bool OpenComplete();
  // Opens the temp file that a transfer is filling; the sizes come with the progress updates.
  bool OpenGrowing();
  // Closes the file; clears the position, start offset, downloaded count and download length.
  void Close();
  // Points the stream at another transfer: URL, path, hash and read position; downloaded = 0.
  void Reset(std::string url, std::string path, const base::MD5Digest& hash, int64_t position);
  void SetTotalSize(int64_t total);
  void SetStartOffset(int64_t startOffset);
  void SetFailed(bool failed);
  void SetComplete(bool complete);
  // Length fields are taken only while the download length is not yet positive; `downloaded`
  // always.
  void UpdateProgress(bool lengthUnknown,
                      int64_t downloadLength,
                      int64_t total,
                      int64_t downloaded);
  // The transfer ended without a length: what arrived is the whole media.
  void CompleteWithoutLength();

  int64_t start_offset();
  bool length_known_by_transfer();  // The download length has been set (> 0).
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  int32_t test_flag() const { return testFlag_.load(std::memory_order_relaxed); }

 private:
  friend ComObject;
  ~LegacyHTTPStream();

  // Reads what is there at the position, at most `*size` bytes, and advances buffer, size and
  // position: > 0 bytes read, 0 data not there yet, -1 failure.
  int32_t ReadPiece(char** buffer, uint32_t* size);
  bool InRangeLocked(int64_t position) const;
  bool OpenLocked();
  void CloseFileLocked();

  std::atomic<int64_t> position_{0};
  std::atomic<bool> failed_{false};
  std::atomic<int32_t> testFlag_{0};  // Reads that found no data since the last trace.
  const std::weak_ptr<HttpStreamDownloadManager> manager_;

  mutable std::mutex lock_;
  // Guarded by lock_.
  base::MD5Digest hash_;
  std::string path_;
  std::string url_;
  int fd_ = -1;
  int64_t startOffset_ = 0;
  int64_t downloaded_ = 0;
  int64_t total_ = 0;
  int64_t downloadLength_ = 0;
  bool complete_ = false;
  bool lengthUnknown_ = false;
};

}  // namespace http_stream

#endif  // HTTP_STREAM_LEGACY_HTTP_STREAM_H_
