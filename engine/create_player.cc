// The library's only export.

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

#include "engine/interfaces/media_player.h"
#include "engine/player.h"

namespace {

// The program unloads this library when it no longer needs a player; the libraries it pulls in
// (FFmpeg with its codec libraries, SDL) stay. Several of them allocate in their initialisers or
// keep per-thread state, and unloading them is neither needed nor safe while the process runs.
// Holding one more reference to each direct dependency keeps the whole tree resident; this
// library itself still unloads.
void KeepDependenciesLoaded() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&KeepDependenciesLoaded), &self) || !self.dli_fname) {
    return;
  }
  void* handle = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    return;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld) {
    const char* strings = nullptr;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) {
        // The loader relocates these in place on most targets; not on all.
        auto address = static_cast<uintptr_t>(entry->d_un.d_ptr);
        strings =
            reinterpret_cast<const char*>(address < map->l_addr ? address + map->l_addr : address);
      }
    }
    for (const ElfW(Dyn)* entry = map->l_ld; strings && entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_NEEDED) {
        dlopen(strings + entry->d_un.d_val, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      }
    }
  }
  dlclose(handle);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT CreatePlayer2(IMediaPlayer** player,
                                                                        IMediaPlayerEvents* events,
                                                                        IMediaPlayerHost* host) {
  [[maybe_unused]] static const bool kept = (KeepDependenciesLoaded(), true);
  return zmplayer::Player::Create(events, host, player);
}
