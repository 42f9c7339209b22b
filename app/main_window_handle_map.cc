/*
 * Keeps the running instance's window token in a named 4-byte shared block, so a later process can
 * read it and ask that window to show itself. Publish remembers what it wrote, so Clear and the
 * destructor remove only a token that is still that value.
 */
#include "app/main_window_handle_map.h"

namespace app {

MainWindowHandleMap::MainWindowHandleMap(std::string_view name) : name_(name) {}

MainWindowHandleMap::~MainWindowHandleMap() {
  Clear();
}

bool MainWindowHandleMap::Create() {
  if (!block_) {
    // A failed open leaves block_ null, so a later Create tries again.
    block_ = platform::SharedMemoryBlock::Open(name_, 4);
  }
  return block_ != nullptr;
}

platform::WindowToken MainWindowHandleMap::Read() const {
  return block_ ? block_->Load32(0) : 0;
}

void MainWindowHandleMap::Publish(platform::WindowToken token) {
  if (block_) {
    block_->Store32(0, token);
    published_ = token;
  }
}

void MainWindowHandleMap::Clear() {
  if (block_ && published_ != 0) {
    // The compare-exchange leaves alone a token that another instance published over this one.
    block_->CompareExchange32(0, published_, 0);
    published_ = 0;
  }
}

bool HandOverToRunningInstance(MainWindowHandleMap* map, base::TimeDelta timeout) {
  map->Create();
  platform::WindowToken token = map->Read();
  if (token == 0) {
    return false;  // No window published yet: nothing to show.
  }
  return platform::SendWindowMessage(token, kShowMainWindowMessage, 0, 0, timeout).has_value();
}

}  // namespace app
