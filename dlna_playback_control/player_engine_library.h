#ifndef DLNA_PLAYBACK_CONTROL_PLAYER_ENGINE_LIBRARY_H_
#define DLNA_PLAYBACK_CONTROL_PLAYER_ENGINE_LIBRARY_H_

#include <filesystem>

#include "base/lazy_singleton.h"

namespace dlna {

class DLNAPlayer;

// Loads the player engine (libzmplayer.so from the executable's folder), creates its player with
// DLNAPlayer's event sink, registers the sink for the engine's notifications, configures the
// engine (log level 0, the per-user data folder) and installs the player into DLNAPlayer. When the
// library is missing, lacks "CreatePlayer2" or fails to create a player, DLNAPlayer keeps its
// NullMediaPlayer: playback requests then do nothing (no error is raised).
//
// A process-wide lazy singleton created by the first play and destroyed by the at-exit manager
// before DLNAPlayer: it puts a fresh NullMediaPlayer into DLNAPlayer (releasing the engine's
// player, which joins the engine's threads) and then unloads the library.
//
// Threads: constructed on the thread of the first play (a UPnP action thread); destroyed on the
// main thread at exit.
class PlayerEngineLibrary {
 public:
  static PlayerEngineLibrary* GetInstance();

  // Loads `folder`/libzmplayer.so for `player` (not owned; outlives this object).
  PlayerEngineLibrary(DLNAPlayer* player, const std::filesystem::path& folder);
  ~PlayerEngineLibrary();
  PlayerEngineLibrary(const PlayerEngineLibrary&) = delete;
  PlayerEngineLibrary& operator=(const PlayerEngineLibrary&) = delete;

  // True when the engine's player was installed.
  bool loaded() const { return loaded_; }

 private:
  friend class base::LazySingleton<PlayerEngineLibrary, base::ExitList::kAtExitManager>;
  PlayerEngineLibrary();

  bool Load(const std::filesystem::path& folder);

  DLNAPlayer* const player_;
  void* library_ = nullptr;  // dlopen handle.
  bool loaded_ = false;
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_PLAYER_ENGINE_LIBRARY_H_
