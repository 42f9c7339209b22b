/*
 * Out-of-line definitions for the placeholder player. Every operation succeeds without effect,
 * queries report zero, and slots 18 and 19 answer E_FAIL like ReservedMediaPlayerSlots. Lifetime
 * follows an atomic reference count, and the object deletes itself on the last Release.
 */
#include "dlna_playback_control/null_media_player.h"

#include <cstring>

namespace dlna {

IMediaPlayer* NullMediaPlayer::Create() {
  return new NullMediaPlayer();
}

HRESULT NullMediaPlayer::QueryInterface(const GUID& iid, void** object) {
  if (!object) {
    return E_POINTER;
  }
  // Both ids return the same pointer and add a reference, which the caller then owns.
  if (iid == kIidIUnknown || iid == kIidIMediaPlayer) {
    AddRef();
    *object = static_cast<IMediaPlayer*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t NullMediaPlayer::AddRef() {
  // Relaxed order suffices here because the caller already holds a reference, so the object cannot
  // vanish during the increment.
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t NullMediaPlayer::Release() {
  // Acquire-release makes every thread's earlier use visible before the delete; 1 going to 0
  // deletes, and only the local count is returned afterwards.
  uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT NullMediaPlayer::Open(IMediaStream*, int32_t, int32_t) {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved4() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved5() {
  return S_OK;
}
HRESULT NullMediaPlayer::Play() {
  return S_OK;
}
HRESULT NullMediaPlayer::Pause() {
  return S_OK;
}
HRESULT NullMediaPlayer::Stop() {
  return S_OK;
}
HRESULT NullMediaPlayer::Seek(int64_t) {
  return S_OK;
}
HRESULT NullMediaPlayer::GetPosition(int64_t* position) {
  // A null out pointer is tolerated; the call still succeeds.
  if (position) {
    *position = 0;
  }
  return S_OK;
}
HRESULT NullMediaPlayer::SetVolume(int32_t) {
  return S_OK;
}
int32_t NullMediaPlayer::GetVolume() {
  return 0;
}
HRESULT NullMediaPlayer::SetMute(int32_t) {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved14() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved15() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved16() {
  return S_OK;
}
HRESULT NullMediaPlayer::QueryMediaInfo(EngineMediaInfo*) {
  // The caller's record stays zeroed: duration 0.
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved18() {
  return E_FAIL;
}
HRESULT NullMediaPlayer::Reserved19() {
  return E_FAIL;
}
HRESULT NullMediaPlayer::Reserved20() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved21() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved22() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved23() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved24() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved25() {
  return S_OK;
}
HRESULT NullMediaPlayer::Reserved26() {
  return S_OK;
}

}  // namespace dlna
