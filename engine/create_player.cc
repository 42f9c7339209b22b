// The library's only export.

#include "engine/interfaces/media_player.h"
#include "engine/player.h"

extern "C" __attribute__((visibility("default"))) HRESULT CreatePlayer2(IMediaPlayer** player,
                                                                        IMediaPlayerEvents* events,
                                                                        IMediaPlayerHost* host) {
  return zmplayer::Player::Create(events, host, player);
}
