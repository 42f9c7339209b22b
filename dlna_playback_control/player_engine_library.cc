/*
 * Loads the playback engine's shared library once per process and hands its player to DLNAPlayer.
 * The library is opened from the given folder and CreatePlayer2 is called with the DLNAPlayer
 * sink's events and host interfaces. The notify and config interfaces are attached if the engine
 * offers them, and the result is installed with SetEngine. On any earlier failure the library is
 * closed and the player gets no engine. Destruction gives the player a placeholder before the
 * library is unmapped.
 */
#include "dlna_playback_control/player_engine_library.h"

#include <dlfcn.h>

#include <string>

#include "base/lazy_singleton.h"
#include "base/paths.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "engine/interfaces/com_ptr.h"
#include "engine/interfaces/media_player.h"

namespace dlna {

// Created on first use and destroyed by the at-exit manager, which runs the unload below.
PlayerEngineLibrary* PlayerEngineLibrary::GetInstance() {
  return base::LazySingleton<PlayerEngineLibrary, base::ExitList::kAtExitManager>::Get();
}

PlayerEngineLibrary::PlayerEngineLibrary()
    : PlayerEngineLibrary(DLNAPlayer::GetInstance(), base::ExecutableFolder()) {}

PlayerEngineLibrary::PlayerEngineLibrary(DLNAPlayer* player, const std::filesystem::path& folder)
    : player_(player) {
  // loaded_ is true only when SetEngine received the engine, so the destructor swaps it out only
  // then.
  loaded_ = Load(folder);
}

PlayerEngineLibrary::~PlayerEngineLibrary() {
  if (loaded_) {
    // Releases the engine's player, whose destruction joins the engine's threads; only then may
    // the code they ran be unmapped.
    player_->SetEngine(nullptr);
  }
  if (library_) {
    dlclose(library_);
  }
}

bool PlayerEngineLibrary::Load(const std::filesystem::path& folder) {
  std::filesystem::path path = folder / kEngineLibraryFileName;
  // RTLD_NOW resolves every symbol at load, so a broken library fails here instead of at a later
  // call; RTLD_LOCAL keeps its symbols out of the global namespace.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    // dlerror may return null, in which case an empty string is traced.
    const char* error = dlerror();
    base::TraceF("PlayerEngineLibrary::PlayerEngineLibrary(){ dlopen(%s) failed: %s }\r\n",
                 path.string(), error ? error : "");
    return false;
  }
  // A missing symbol gives a null create, which takes the same failure path with E_FAIL.
  auto* create = reinterpret_cast<CreatePlayer2Function*>(dlsym(library_, kCreatePlayer2Symbol));
  ComPtr<IMediaPlayer> engine;
  HRESULT hr =
      create ? create(engine.Receive(), player_->sink()->AsEvents(), player_->sink()->AsHost())
             : E_FAIL;
  // A success code with no player is treated as a failure as well.
  if (Failed(hr) || !engine) {
    base::TraceF("PlayerEngineLibrary::PlayerEngineLibrary(){ %s failed(%d) }\r\n",
                 create ? "CreatePlayer2" : "dlsym(CreatePlayer2)", hr);
    // The engine's player is released while its code is still mapped; only then is the library
    // closed.
    engine.Reset();
    dlclose(library_);
    library_ = nullptr;
    return false;
  }

  ComPtr<IMediaPlayerNotifySource> source;
  // Notify support is optional; if the query fails, the engine simply gets no notify sink.
  if (Succeeded(engine->QueryInterface(kIidIMediaPlayerNotifySource,
                                       reinterpret_cast<void**>(source.Receive()))) &&
      source) {
    source->SetNotify(player_->sink()->AsNotify());
  }
  ComPtr<IMediaPlayerConfig> config;
  if (Succeeded(engine->QueryInterface(kIidIMediaPlayerConfig,
                                       reinterpret_cast<void**>(config.Receive()))) &&
      config) {
    config->SetLogLevel(0);
    config->SetDataDirectory(base::DataFolder().c_str());
  }
  // The player takes its own reference here; the local one is released when engine leaves scope.
  player_->SetEngine(engine.get());
  return true;
}

}  // namespace dlna
