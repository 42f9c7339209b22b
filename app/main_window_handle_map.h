#ifndef APP_MAIN_WINDOW_HANDLE_MAP_H_
#define APP_MAIN_WINDOW_HANDLE_MAP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shared_memory.h"
#include "platform/window_message_port.h"

namespace app {

inline constexpr char kMainWindowMapName[] = "ZeMorDLNAMapFileName";
// Sent by a second instance to the running instance's main window: show and activate yourself.
inline constexpr uint32_t kShowMainWindowMessage = 0x8064;  // WM_APP + 100

// The 4-byte per-user block through which the running instance publishes its main window's token:
// offset 0, a little-endian 32-bit token, 0 while none is published.
//
// Used on the main thread. Creating it never fails loudly: without a view nothing is published or
// read. A map that published a token clears it again when destroyed (the block outlives the
// process), unless another instance has replaced it meanwhile.
class MainWindowHandleMap {
 public:
  explicit MainWindowHandleMap(std::string_view name = kMainWindowMapName);
  ~MainWindowHandleMap();
  MainWindowHandleMap(const MainWindowHandleMap&) = delete;
  MainWindowHandleMap& operator=(const MainWindowHandleMap&) = delete;

  // Creates or opens the block. False leaves the map without a view.
  bool Create();
  bool HasView() const { return block_ != nullptr; }

  // The published token, 0 without a view.
  platform::WindowToken Read() const;
  // Publishes the running instance's token; does nothing without a view.
  void Publish(platform::WindowToken token);
  // Clears the token this map published, if it is still there.
  void Clear();

 private:
  const std::string name_;
  std::unique_ptr<platform::SharedMemoryBlock> block_;
  platform::WindowToken published_ = 0;
};

// What a second process does instead of running: creates `map` if it has no view yet, reads the
// running instance's token and, when there is one, sends it kShowMainWindowMessage and waits for
// it to be handled (at most `timeout`). Always succeeds: the exit code is 0. Returns whether a
// message was delivered.
bool HandOverToRunningInstance(MainWindowHandleMap* map,
                               base::TimeDelta timeout = base::TimeDelta(5000));

}  // namespace app

#endif  // APP_MAIN_WINDOW_HANDLE_MAP_H_
