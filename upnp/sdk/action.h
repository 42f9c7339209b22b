#ifndef UPNP_SDK_ACTION_H_
#define UPNP_SDK_ACTION_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/sdk/result.h"
#include "upnp/sdk/scpd.h"
#include "upnp/sdk/upnp_error.h"

namespace upnp::sdk {

class Service;

// One SOAP action invocation, already checked against the SCPD (known action, required
// in-arguments present, allowed values respected). DeviceHost::OnAction() reads the in-arguments,
// sets out-arguments or an error, and returns a Result; the layer answers from that:
// - success: 200 with the out-arguments that were set, in SCPD order;
// - failure with SetError(code, text): that UPnP error;
// - failure without an error: 501 "Action Failed".
//
// Threads: built on the UPnP thread, then used by one task thread at a time (OnAction runs on a
// task thread); not thread-safe itself.
class Action {
 public:
  // Built by the layer. `desc` must belong to `service`'s SCPD; `inArguments` are the request's
  // (name, value) pairs as received, names in any case.
  Action(std::shared_ptr<Service> service,
         const ScpdAction* desc,
         std::vector<std::pair<std::string, std::string>> inArguments,
         std::string peerAddress);
  ~Action();
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // The action's name as written in the SCPD, and its service's type.
  const std::string& GetActionName() const;
  const std::string& GetServiceType() const;
  Service& GetService() const { return *service_; }

  // An in-argument by name (ignoring case): the raw text, entities decoded, not trimmed.
  // kNoSuchItem when the action has no such in-argument.
  Result GetArgumentValue(std::string_view name, std::string& value) const;

  // Sets an out-argument by name (ignoring case). kNoSuchItem when the action has no such
  // out-argument; kInvalidParameters when the value is outside the related variable's allowed list.
  Result SetArgumentValue(std::string_view name, std::string_view value);
  // Copies each out-argument's related state variable, in SCPD order; stops at the first failure.
  Result SetArgumentsOutFromStateVariable();

  void SetError(int code, std::string_view description);
  void SetError(const UPnPError& error) { SetError(error.code, error.text); }
  // 0 when no error was set.
  int GetErrorCode() const { return errorCode_; }
  const std::string& GetErrorDescription() const { return errorDescription_; }

  // IPv4 address of the controller that sent the request ("192.0.2.2").
  const std::string& GetPeerAddress() const { return peerAddress_; }

  // The out-arguments that were set, in SCPD order.
  std::vector<std::pair<std::string, std::string>> GetOutArguments() const;

 private:
  const std::shared_ptr<Service> service_;
  const ScpdAction* const desc_;
  const std::vector<std::pair<std::string, std::string>> inArguments_;
  const std::string peerAddress_;
  std::vector<std::optional<std::string>> outValues_;  // Indexed like desc_->arguments.
  int errorCode_ = 0;
  std::string errorDescription_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_ACTION_H_
