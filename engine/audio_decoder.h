// Demuxes and decodes the best audio stream of a StreamIo with FFmpeg and resamples it to the
// output format (S16 stereo, 44.1 kHz). Seeks are sample-accurate: after SeekTo, samples
// before the target are dropped.
//
// Lives on a playback session's decode thread.

#ifndef ENGINE_AUDIO_DECODER_H_
#define ENGINE_AUDIO_DECODER_H_

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace zmplayer {

class StreamIo;

struct AVFormatContextCloser {
  void operator()(AVFormatContext* context) const;
};
struct AVCodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
struct AVFrameDeleter {
  void operator()(AVFrame* frame) const;
};
struct AVPacketDeleter {
  void operator()(AVPacket* packet) const;
};
struct SwrContextDeleter {
  void operator()(SwrContext* context) const;
};

class AudioDecoder {
 public:
  struct Info {
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;   // Bits per second, 0 if unknown.
    int64_t duration = 0;  // 100-ns units, 0 if unknown.
  };

  enum class Status {
    kFrames,       // `pcm` holds new output.
    kEndOfStream,  // Everything decoded and flushed.
    kInterrupted,  // The read was told to give up (see StreamIo).
    kStreamError,  // The stream failed.
    kDecodeError,  // The media cannot be demuxed or decoded.
  };

  explicit AudioDecoder(StreamIo* io);  // `io` must outlive the decoder.
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;
  ~AudioDecoder();

  // Opens the container and the audio decoder. Returns 0 or an FFmpeg error code.
  int Open();
  const Info& info() const { return info_; }

  // Decodes until output is produced. `pcm` receives interleaved S16 stereo frames and
  // `startTime` the media time (100 ns) of the first of them, or -1 when unknown.
  Status Decode(std::vector<int16_t>* pcm, int64_t* startTime);

  // Repositions to `target` (100 ns from the start). Returns 0 or an FFmpeg error code.
  int SeekTo(int64_t target);

 private:
  bool EnsureResampler(const AVFrame& frame);
  // Converts `frame` (null to drain the resampler) and appends to `pcm`.
  bool Convert(const AVFrame* frame, std::vector<int16_t>* pcm);
  int64_t FrameTime(const AVFrame& frame) const;

  StreamIo* const io_;
  std::unique_ptr<AVFormatContext, AVFormatContextCloser> format_;
  std::unique_ptr<AVCodecContext, AVCodecContextDeleter> codec_;
  std::unique_ptr<SwrContext, SwrContextDeleter> swr_;
  std::unique_ptr<AVFrame, AVFrameDeleter> frame_;
  std::unique_ptr<AVPacket, AVPacketDeleter> packet_;
  int streamIndex_ = -1;
  Info info_;
  bool inputDone_ = false;
  bool drained_ = false;
  int64_t discardUntil_ = -1;  // Media time before which output is dropped (after a seek).
  // Input format the resampler was set up for.
  int swrRate_ = 0;
  int swrFormat_ = -1;
  int swrChannels_ = 0;
  uint64_t swrLayoutMask_ = 0;
};

}  // namespace zmplayer

#endif  // ENGINE_AUDIO_DECODER_H_
