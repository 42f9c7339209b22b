// UPnPRender: RenderingControl and ConnectionManager handlers.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "base/checked_math.h"
#include "upnp/sdk/scpd.h"
#include "upnp/sdk/upnp_error.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_delegate.h"

namespace upnp {

namespace {

using sdk::EqualsIgnoringCase;
using sdk::Result;

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The leading decimal number of `text` (sign allowed, any length), 0 when there is none, clamped
// to the volume range: the player takes 0..100 only.
int ParseVolume(std::string_view text) {
  text = TrimSpaces(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  long long value = 0;
  base::SaturatingFromChars(text.data(), text.data() + text.size(), value);
  return static_cast<int>(std::clamp<long long>(value, 0, 100));
}

// "DesiredMute": an unsigned number (non-zero mutes) or a UPnP boolean word in any case.
std::optional<bool> ParseMute(std::string_view text) {
  text = TrimSpaces(text);
  if (EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "yes")) {
    return true;
  }
  if (EqualsIgnoringCase(text, "false") || EqualsIgnoringCase(text, "no")) {
    return false;
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value != 0;
}

}  // namespace

Result UPnPRender::OnSetVolume(sdk::Action& action) {
  std::string desired;
  if (Result r = action.GetArgumentValue("DesiredVolume", desired); r != Result::kSuccess) {
    return r;
  }
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate) {
    return Result::kNotImplemented;
  }
  // Once the player has taken it, "Volume" changes as it does for a change made in the window or
  // the tray, so that GetVolume, "Volume" and LastChange agree for every controller.
  const int volume = ParseVolume(desired);
  if (delegate->SetVolume(volume)) {
    OnVolumeChanged(volume);
  }
  return Result::kSuccess;
}

Result UPnPRender::OnGetVolume(sdk::Action& action) {
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate) {
    return Result::kNotImplemented;
  }
  action.SetArgumentValue("CurrentVolume", std::to_string(delegate->GetVolume()));
  return Result::kSuccess;
}

Result UPnPRender::OnGetVolumeDBRange(sdk::Action&) {
  return Result::kNotImplemented;
}

Result UPnPRender::OnSetMute(sdk::Action& action) {
  std::string desired;
  if (Result r = action.GetArgumentValue("DesiredMute", desired); r != Result::kSuccess) {
    return r;
  }
  std::optional<bool> mute = ParseMute(desired);
  if (!mute) {
    return Result::kFailure;
  }
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate) {
    return Result::kNotImplemented;
  }
  // As for the volume: "Mute" follows once the player has taken the change.
  if (delegate->SetMute(*mute)) {
    OnMuteChanged(*mute);
  }
  return Result::kSuccess;
}

Result UPnPRender::OnGetCurrentConnectionInfo(sdk::Action& action) {
  std::string id;
  action.GetArgumentValue("ConnectionID", id);
  if (!EqualsIgnoringCase(id, "0")) {
    action.SetError(sdk::kNoSuchConnection);
    return Result::kFailure;
  }
  std::string protocolInfo;
  action.GetService().GetStateVariableValue("A_ARG_TYPE_ProtocolInfo", protocolInfo);
  const std::pair<const char*, std::string> kOut[] = {
      {"RcsID", "0"},
      {"AVTransportID", "0"},
      {"ProtocolInfo", protocolInfo},
      {"PeerConnectionManager", "/"},
      {"PeerConnectionID", "-1"},
      {"Direction", "Input"},
      {"Status", "Unknown"},
  };
  for (const auto& [name, value] : kOut) {
    if (action.SetArgumentValue(name, value) != Result::kSuccess) {
      return Result::kFailure;
    }
  }
  return Result::kSuccess;
}

}  // namespace upnp
