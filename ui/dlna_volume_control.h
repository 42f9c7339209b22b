#ifndef UI_DLNA_VOLUME_CONTROL_H_
#define UI_DLNA_VOLUME_CONTROL_H_

#include <functional>

#include <QPointer>

namespace ui {

class VolumeView;

// The main window's volume: a value 0..200 shown on a track bar 0..100 (VolumeView). The user
// changes it by dragging or clicking the bar, with the arrow keys, or with the wheel (5 per
// notch); every such change runs the change callback, which passes the value on to the player.
// Values the player reports come in through SetVolume, which runs no callback. Main thread.
//
// The bar is made by the constructor and given to the window (AddControl), which then owns it;
// a bar never added is deleted with this object.
class DLNAVolumeControl {
 public:
  using ChangeCallback = std::function<void(DLNAVolumeControl* control)>;

  static constexpr int kMaxVolume = 200;
  static constexpr int kBarMax = 100;
  static constexpr int kWheelStep = 5;
  static constexpr int kWheelNotch = 120;

  DLNAVolumeControl();
  ~DLNAVolumeControl();
  DLNAVolumeControl(const DLNAVolumeControl&) = delete;
  DLNAVolumeControl& operator=(const DLNAVolumeControl&) = delete;

  int volume() const { return volume_; }
  // The bar, or null once its window destroyed it.
  VolumeView* view() const;
  void SetChangeCallback(ChangeCallback callback) { changeCallback_ = std::move(callback); }

  // A volume from elsewhere (the player): the same value changes nothing; otherwise the volume
  // becomes `volume` within 0..200 and the bar min(volume, 100). No callback.
  void SetVolume(int volume);
  // While muted the bar shows 0; unmuted, the volume (at most 100). No callback.
  void ShowMuted(bool muted);

  // From the bar: the user moved it to `pos`.
  void OnBarMoved(int pos);
  // From the bar: a wheel turn of `delta` (120 per notch). A part of a notch moves nothing but
  // still runs the callback.
  void OnWheel(int delta);

 private:
  void MoveBar(int pos);
  void RunChangeCallback();

  int volume_ = 100;
  QPointer<VolumeView> view_;
  ChangeCallback changeCallback_;
};

}  // namespace ui

#endif  // UI_DLNA_VOLUME_CONTROL_H_
