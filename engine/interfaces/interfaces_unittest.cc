// Checks the vtable slot of every named method: the slot numbers are the binary contract
// between the program and the engine library.

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/interfaces/media_player.h"
#include "engine/interfaces/media_stream.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function stores 1 + the byte offset of its
// vtable entry.
template <typename Method>
int SlotOf(Method method) {
  // A pointer to member function must be two words here, the function word and the
  // this-adjustment; the assert stops the test from compiling where that layout does not hold.
  static_assert(sizeof(Method) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  // Copying the bytes reads the pointer's representation without casting it; only the first word
  // is used.
  std::memcpy(words, &method, sizeof(words));
  // On a 64-bit target, slot 3 sits at byte offset 24, so the word holds 25 and (25 - 1) / 8 gives
  // 3.
  return static_cast<int>((words[0] - 1) / sizeof(void*));
}

// AddRef at slot 1 is not checked by name; QueryInterface at 0 and Release at 2 pin it between
// them.
TEST(EngineInterfacesTest, StreamSlots) {
  EXPECT_EQ(SlotOf(&IMediaStream::QueryInterface), 0);
  EXPECT_EQ(SlotOf(&IMediaStream::Release), 2);
  EXPECT_EQ(SlotOf(&IMediaStream::Read), 3);
  EXPECT_EQ(SlotOf(&IMediaStream::IsLengthKnown), 4);
  EXPECT_EQ(SlotOf(&IMediaStream::GetCapabilities), 5);
  EXPECT_EQ(SlotOf(&IMediaStream::IsEndOfStream), 6);
  EXPECT_EQ(SlotOf(&IMediaStream::GetPosition), 7);
  EXPECT_EQ(SlotOf(&IMediaStream::SetPosition), 8);
  EXPECT_EQ(SlotOf(&IMediaStream::Seek), 9);
  EXPECT_EQ(SlotOf(&IMediaStream::GetTotalSize), 10);
  EXPECT_EQ(SlotOf(&IMediaStream::GetDownloadLength), 11);
  EXPECT_EQ(SlotOf(&IMediaStream::SetBlockingRead), 12);
  EXPECT_EQ(SlotOf(&IMediaStream::GetTempFilePath), 13);
  EXPECT_EQ(SlotOf(&IMediaStream::SetPlaybackHint), 14);
  EXPECT_EQ(SlotOf(&IMediaStream::GetAvailableEnd), 15);
  EXPECT_EQ(SlotOf(&IMediaStream::GetAvailableAhead), 16);
  EXPECT_EQ(SlotOf(&IMediaStream::ReadBlock), 17);  // The last of 18.
}

// Reserved slots are checked only at some borders, yet inserting or removing any slot before the
// last checked one shifts a checked neighbour and fails the test.
TEST(EngineInterfacesTest, PlayerSlots) {
  EXPECT_EQ(SlotOf(&IMediaPlayer::Open), 3);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Play), 6);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Pause), 7);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Stop), 8);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Seek), 9);
  EXPECT_EQ(SlotOf(&IMediaPlayer::GetPosition), 10);
  EXPECT_EQ(SlotOf(&IMediaPlayer::SetVolume), 11);
  EXPECT_EQ(SlotOf(&IMediaPlayer::GetVolume), 12);
  EXPECT_EQ(SlotOf(&IMediaPlayer::SetMute), 13);
  EXPECT_EQ(SlotOf(&IMediaPlayer::QueryMediaInfo), 17);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Reserved18), 18);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Reserved19), 19);
  EXPECT_EQ(SlotOf(&IMediaPlayer::Reserved26), 26);  // The last of 27.

  // The engine calls these slots on the program's object, so this layout binds the boundary in the
  // other direction.
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnStarted), 3);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnPaused), 5);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnPlaying), 6);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnStopped), 7);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnEnded), 8);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnBuffering), 11);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnPosition), 13);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnDuration), 14);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnAudioFormat), 15);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnUnderrun), 16);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnClosed), 17);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::Reserved18), 18);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnVolumeChanged), 20);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnMuteChanged), 21);
  EXPECT_EQ(SlotOf(&IMediaPlayerEvents::OnVolumeState), 22);  // The last of 23.

  EXPECT_EQ(SlotOf(&IMediaPlayerHost::GetHostFlags), 3);  // The last of 4.
  EXPECT_EQ(SlotOf(&IMediaPlayerNotify::OnEngineMessage), 3);
  EXPECT_EQ(SlotOf(&IMediaPlayerNotify::OnQueueStatus), 4);
  EXPECT_EQ(SlotOf(&IMediaPlayerNotify::OnAudioOutput), 5);
  EXPECT_EQ(SlotOf(&IMediaPlayerNotify::Reserved6), 6);  // The last of 7.
  EXPECT_EQ(SlotOf(&IMediaPlayerNotifySource::SetNotify), 3);
  // Slots 4-6 are reserved, so SetDataDirectory at 7 pins how many there are.
  EXPECT_EQ(SlotOf(&IMediaPlayerConfig::SetLogLevel), 3);
  EXPECT_EQ(SlotOf(&IMediaPlayerConfig::SetDataDirectory), 7);
}

// Identifiers compare by field values, not by address: a separately built constant with the same
// value must match.
TEST(EngineInterfacesTest, IdentifiersCompareByValue) {
  constexpr GUID kSame = {
      0x0C4170B6, 0x785B, 0x42E4, {0xBF, 0x93, 0xB0, 0x01, 0xC1, 0xF8, 0xD0, 0x67}};
  EXPECT_TRUE(kSame == kIidIMediaStream);
  EXPECT_FALSE(kIidIMediaPlayerConfig == kIidIMediaPlayerNotifySource);
  GUID lastByte = kSame;
  // Flipping the low bit of the final byte checks that the comparison reaches the last element of
  // data4.
  lastByte.data4[7] ^= 1;
  EXPECT_FALSE(lastByte == kIidIMediaStream);
}

}  // namespace
