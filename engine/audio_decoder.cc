/*
 * Reads a container through StreamIo's custom AVIO context, opens its best audio stream and turns
 * it into interleaved S16 stereo at the output rate. Open() must succeed before Decode() or
 * SeekTo() is used. Decode() alternates between pulling frames from the codec and feeding it
 * packets, resampling each frame through a resampler that is rebuilt whenever the input format
 * changes. SeekTo() repositions the demuxer, resets the codec, resampler and end-of-input flags,
 * and sets discardUntil_, so the next Decode() trims output to the exact target. Every time handed
 * out is in 100-ns units.
 */
#include "engine/audio_decoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "engine/audio_output.h"
#include "engine/engine_log.h"
#include "engine/stream_io.h"

namespace zmplayer {

namespace {

// The 100-ns base in which every time and duration leaves this class.
constexpr AVRational kHnsBase = {1, 10'000'000};
constexpr int kOutRate = AudioOutput::kSampleRate;
constexpr int kOutChannels = AudioOutput::kChannels;
// AV_TIME_BASE counts microseconds, so this is 500,000 µs, half a second.
constexpr int64_t kMaxAnalyzeDuration = AV_TIME_BASE / 2;

}  // namespace

void AVFormatContextCloser::operator()(AVFormatContext* context) const {
  // avformat_close_input takes a pointer to the pointer and nulls it; only the local copy is
  // nulled here.
  avformat_close_input(&context);
}
void AVCodecContextDeleter::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void AVFrameDeleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void AVPacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}
void SwrContextDeleter::operator()(SwrContext* context) const {
  swr_free(&context);
}

AudioDecoder::AudioDecoder(StreamIo* io) : io_(io) {}

AudioDecoder::~AudioDecoder() = default;

int AudioDecoder::Open() {
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  AVFormatContext* format = avformat_alloc_context();
  if (!frame_ || !packet_ || !format) {
    avformat_free_context(format);
    return AVERROR(ENOMEM);
  }
  // With AVFMT_FLAG_CUSTOM_IO, FFmpeg reads through StreamIo's context and leaves freeing it to
  // the caller.
  format->pb = io_->context();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Lets StreamIo abort a blocking read; Decode() reports such an abort as kInterrupted.
  format->interrupt_callback = {&StreamIo::InterruptTrampoline, io_};
  // By default FFmpeg analyses seconds of audio before it reports the stream open, which on a
  // download means waiting for that much data; the parameters of an audio stream are known
  // well before.
  format->max_analyze_duration = kMaxAnalyzeDuration;
  // MP3: a seek goes straight to the byte that the Xing table of contents (or the constant bit
  // rate) gives for the target, as a peer renderer does, instead of reading the stream up to it;
  // on a download a far seek then restarts the transfer there at once. Other demuxers ignore it.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "usetoc", "1", 0);
  // The URL is null because the data comes from pb; avformat_open_input leaves unused options in
  // the dictionary, which is then freed.
  int ret = avformat_open_input(&format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (ret < 0) {
    return ret;  // FFmpeg freed the context.
  }
  // Ownership passes to format_ only after a successful open, so later failures close the input
  // through AVFormatContextCloser.
  format_.reset(format);
  ret = avformat_find_stream_info(format, nullptr);
  if (ret < 0) {
    return ret;
  }
  const AVCodec* codec = nullptr;
  // Yields the stream index and fills `codec`, or a negative FFmpeg error such as no audio stream,
  // which Open() returns as is.
  streamIndex_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (streamIndex_ < 0) {
    return streamIndex_;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex_) {
      format->streams[i]->discard = AVDISCARD_ALL;  // Cover art and the like.
    }
  }
  AVStream* stream = format->streams[streamIndex_];
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) {
    return AVERROR(ENOMEM);
  }
  ret = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
  if (ret < 0) {
    return ret;
  }
  // Gives the decoder the stream's time base for the frame timestamps that FrameTime() rescales.
  codec_->pkt_timebase = stream->time_base;
  codec_->thread_count = 1;
  ret = avcodec_open2(codec_.get(), codec, nullptr);
  if (ret < 0) {
    return ret;
  }
  info_.sampleRate = codec_->sample_rate;
  info_.channels = codec_->ch_layout.nb_channels;
  // The stream's own bit rate is preferred, then the container's total; it stays 0 when neither is
  // known.
  info_.bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format->bit_rate;
  // The container duration is in µs and the stream duration in the stream time base; both are
  // rescaled to 100 ns, e.g. 180,000,000 µs becomes 1,800,000,000. It stays 0 if neither is known.
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    info_.duration = av_rescale_q(format->duration, AV_TIME_BASE_Q, kHnsBase);
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info_.duration = av_rescale_q(stream->duration, stream->time_base, kHnsBase);
  }
  Log(LogLevel::kInfo, "opened %s/%s, %d Hz, %d channels", format->iformat->name, codec->name,
      info_.sampleRate, info_.channels);
  return 0;
}

// Converts a frame's timestamp to time since the stream's start, e.g. time base 1/44100 and a
// timestamp of start + 44,100 gives 10,000,000 (1 s); -1 when the frame has no timestamp.
int64_t AudioDecoder::FrameTime(const AVFrame& frame) const {
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
    return -1;
  }
  const AVStream* stream = format_->streams[streamIndex_];
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  return av_rescale_q(frame.best_effort_timestamp - start, stream->time_base, kHnsBase);
}

bool AudioDecoder::EnsureResampler(const AVFrame& frame) {
  // The layout mask is only meaningful for native channel order; other orders compare as 0, so
  // only rate, format and count tell them apart.
  const uint64_t mask =
      frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
  // The resampler is reused while the input format is unchanged, and rebuilt as soon as any of
  // these change mid-stream.
  if (swr_ && frame.sample_rate == swrRate_ && frame.format == swrFormat_ &&
      frame.ch_layout.nb_channels == swrChannels_ && mask == swrLayoutMask_) {
    return true;
  }
  AVChannelLayout inLayout;
  // An unspecified layout gets the default layout for its channel count, so the resampler can
  // still map it to stereo.
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&inLayout, &frame.ch_layout) < 0) {
    return false;
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  int ret =
      swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kOutRate, &inLayout,
                          static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  // swr_alloc_set_opts2 keeps its own copy of the layout, so the local one can be released here.
  av_channel_layout_uninit(&inLayout);
  // Stored before the checks, so a half-built context is freed through the deleter on either
  // failure.
  swr_.reset(swr);
  if (ret < 0 || swr_init(swr) < 0) {
    swr_.reset();
    return false;
  }
  // The format is recorded only after success, so a failed setup is retried on the next frame.
  swrRate_ = frame.sample_rate;
  swrFormat_ = frame.format;
  swrChannels_ = frame.ch_layout.nb_channels;
  swrLayoutMask_ = mask;
  return true;
}

bool AudioDecoder::Convert(const AVFrame* frame, std::vector<int16_t>* pcm) {
  if (frame && !EnsureResampler(*frame)) {
    return false;
  }
  // No resampler yet (no frame decoded since Open or a seek) means there is nothing to drain.
  if (!swr_) {
    return true;
  }
  const int inFrames = frame ? frame->nb_samples : 0;
  // The output is appended to `pcm`: room for the resampler's upper bound plus 32 frames is made,
  // then trimmed to what it produced. Example: 1152 input frames need at least 1184 frames of
  // room, so 2368 samples are added before the trim.
  const int room = swr_get_out_samples(swr_.get(), inFrames) + 32;
  const size_t used = pcm->size();
  pcm->resize(used + static_cast<size_t>(room) * kOutChannels);
  auto* out = reinterpret_cast<uint8_t*>(pcm->data() + used);
  const int got =
      swr_convert(swr_.get(), &out, room,
                  frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
  // A negative result appends nothing and is reported as failure.
  pcm->resize(used + static_cast<size_t>(std::max(got, 0)) * kOutChannels);
  return got >= 0;
}

AudioDecoder::Status AudioDecoder::Decode(std::vector<int16_t>* pcm, int64_t* startTime) {
  pcm->clear();
  *startTime = -1;
  while (!drained_) {
    int ret = avcodec_receive_frame(codec_.get(), frame_.get());
    if (ret == 0) {
      // The timestamp is read before av_frame_unref wipes the frame.
      const int64_t time = FrameTime(*frame_);
      const bool converted = Convert(frame_.get(), pcm);
      av_frame_unref(frame_.get());
      if (!converted) {
        return Status::kDecodeError;
      }
      *startTime = time;
      // Trimming after a seek: with target 100,000,000 (10 s) and a frame at 99,800,000, 200,000 ×
      // 44,100 / 10^7 = 882 frames are dropped and the start time becomes the target. A frame
      // wholly before the target is cleared, and an untimed frame ends the trim.
      if (discardUntil_ >= 0) {
        // NOLINTNEXTLINE(bugprone-branch-clone): two different cases that both end the discard.
        if (time < 0) {
          discardUntil_ = -1;
        } else if (time < discardUntil_) {
          const size_t drop =
              static_cast<size_t>(av_rescale(discardUntil_ - time, kOutRate, 10'000'000));
          const size_t frames = pcm->size() / kOutChannels;
          if (drop >= frames) {
            pcm->clear();
            continue;
          }
          pcm->erase(pcm->begin(), pcm->begin() + static_cast<ptrdiff_t>(drop * kOutChannels));
          *startTime = discardUntil_;
          discardUntil_ = -1;
        } else {
          discardUntil_ = -1;
        }
      }
      // The resampler can hold back a whole frame, so an empty result keeps the loop going.
      if (!pcm->empty()) {
        return Status::kFrames;
      }
      continue;
    }
    // EAGAIN after the null packet was sent also means the codec has nothing left.
    if (ret == AVERROR_EOF || (ret == AVERROR(EAGAIN) && inputDone_)) {
      drained_ = true;
      // Flushes the resampler's buffered tail into `pcm`; the next call skips the loop and reports
      // kEndOfStream.
      Convert(nullptr, pcm);
      break;
    }
    if (ret != AVERROR(EAGAIN)) {
      return Status::kDecodeError;
    }
    ret = av_read_frame(format_.get(), packet_.get());
    if (ret < 0) {
      // An abort is checked first so that a stop is not reported as an error, then a stream
      // failure; only a demux error before the end of the file counts as a decode error.
      if (io_->interrupted() || ret == AVERROR_EXIT) {
        return Status::kInterrupted;
      }
      if (io_->failed()) {
        return Status::kStreamError;
      }
      if (ret != AVERROR_EOF && !avio_feof(format_->pb)) {
        return Status::kDecodeError;
      }
      // The null packet puts the codec into draining mode; inputDone_ then turns a later EAGAIN
      // into the end.
      avcodec_send_packet(codec_.get(), nullptr);
      inputDone_ = true;
      continue;
    }
    if (packet_->stream_index == streamIndex_) {
      ret = avcodec_send_packet(codec_.get(), packet_.get());
      if (ret < 0 && ret != AVERROR(EAGAIN)) {
        // A damaged packet costs a few milliseconds of audio, not the whole item.
        Log(LogLevel::kDebug, "packet dropped: %d", ret);
      }
    }
    // Every packet is released, including those of other streams that still arrive.
    av_packet_unref(packet_.get());
  }
  return pcm->empty() ? Status::kEndOfStream : Status::kFrames;
}

// Converts 100 ns to µs and adds the container start, e.g. target 50,000,000 gives 5,000,000 µs +
// start. The seek may land at or before ts but never after, so the trim in Decode() can reach the
// exact target; a plain backward seek is tried if that fails.
int AudioDecoder::SeekTo(int64_t target) {
  const int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
  const int64_t ts = av_rescale_q(target, kHnsBase, AV_TIME_BASE_Q) + start;
  int ret = avformat_seek_file(format_.get(), -1, INT64_MIN, ts, ts, 0);
  if (ret < 0) {
    ret = av_seek_frame(format_.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
  }
  if (ret < 0) {
    return ret;
  }
  avcodec_flush_buffers(codec_.get());
  // Dropping the resampler discards samples buffered from the old position; it is rebuilt on the
  // next frame.
  swr_.reset();
  inputDone_ = false;
  drained_ = false;
  discardUntil_ = target;
  return 0;
}

}  // namespace zmplayer
