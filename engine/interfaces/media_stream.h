// The byte source the player engine reads media from. The program hands one to
// IMediaPlayer::Open; typically it serves a temporary file that a download is still filling.
//
// Threads: the engine calls every slot from its own threads (one at a time per stream); the
// stream's owner updates sizes from other threads, so implementations guard their state.
// Slot order is fixed (18 slots, IUnknown included); never reorder or insert.

#ifndef ENGINE_INTERFACES_MEDIA_STREAM_H_
#define ENGINE_INTERFACES_MEDIA_STREAM_H_

#include <cstdint>

#include "engine/interfaces/com_types.h"

// {0C4170B6-785B-42E4-BF93-B001C1F8D067}
inline constexpr GUID kIidIMediaStream = {0x0C4170B6,
                                          0x785B,
                                          0x42E4,
                                          {0xBF, 0x93, 0xB0, 0x01, 0xC1, 0xF8, 0xD0, 0x67}};

// Origins for IMediaStream::Seek.
inline constexpr int32_t kStreamSeekSet = 0;
inline constexpr int32_t kStreamSeekCurrent = 1;
// Offset counted back from the total size: position = total - offset.
inline constexpr int32_t kStreamSeekEnd = 2;

// Bits answered by IMediaStream::GetCapabilities.
inline constexpr int32_t kStreamCanSeek = 1;
inline constexpr int32_t kStreamMayGrow = 2;

class IMediaStream : public IUnknown {
 public:
  // Slot 3. Reads up to `size` bytes at the current position and advances it. Returns the
  // number of bytes read (> 0); 0 when the data there is not available yet (late data, or the
  // end: see IsEndOfStream); -1 on an error that retrying will not cure. A call never blocks
  // for more than a short poll.
  virtual int32_t Read(void* buffer, uint32_t size) = 0;
  // Slot 4. False while the total size is not known and may never be (no length from the
  // source); GetTotalSize then grows with the data.
  virtual bool IsLengthKnown() = 0;
  // Slot 5. kStream* bits; a download-backed stream answers 3 (seekable, may still grow).
  virtual int32_t GetCapabilities() = 0;
  // Slot 6. True when the total is known (not 0) and the position equals it. Only this tells
  // the end from late data when Read answers 0.
  virtual bool IsEndOfStream() = 0;
  // Slot 7. The absolute read position in bytes (0 when the stream is not open).
  virtual int64_t GetPosition() = 0;
  // Slot 8. Same as Seek(position, kStreamSeekSet).
  virtual int64_t SetPosition(int64_t position) = 0;
  // Slot 9. Moves the read position, clamped to 0..total, and returns the new position. May
  // restart the underlying download and block the caller until that has begun.
  virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
  // Slot 10. Total media size in bytes; 0 means "not known yet" (or not open).
  virtual int64_t GetTotalSize() = 0;
  // Slot 11. Length of the current transfer in bytes (0 until known or when not open).
  virtual int64_t GetDownloadLength() = 0;
  // Slot 12. Asks the stream to make Read block until data arrives. Returns false when it
  // cannot; a download-backed stream always answers false and the engine waits itself.
  virtual bool SetBlockingRead(int32_t enable) = 0;
  // Slot 13. UTF-8 path of the backing file, owned by the stream and valid until it is closed
  // or reset; null when no file is open.
  virtual const char* GetTempFilePath() = 0;
  // Slot 14. A hint: the byte position the engine is currently playing from. Streams may use
  // it to prioritise downloading; nothing depends on it.
  virtual void SetPlaybackHint(int64_t bytePosition) = 0;
  // Slot 15. Absolute end of the data present: start offset of the backing file + bytes
  // downloaded (0 when not open).
  virtual int64_t GetAvailableEnd() = 0;
  // Slot 16. Bytes present from `position` to GetAvailableEnd() when `position` lies inside
  // the downloaded range, else 0.
  virtual int64_t GetAvailableAhead(int64_t position) = 0;
  // Slot 17. Same contract as Read.
  virtual int32_t ReadBlock(void* buffer, uint32_t size) = 0;

 protected:
  ~IMediaStream() = default;
};

#endif  // ENGINE_INTERFACES_MEDIA_STREAM_H_
