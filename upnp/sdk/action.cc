/*
 * Holds one action call. In-arguments stay as the received pairs. Out-arguments go into
 * outValues_, one optional slot per SCPD argument, so GetOutArguments() returns them in SCPD order
 * whatever order they were set in. Name lookups scan the SCPD description and ignore case.
 */
#include "upnp/sdk/action.h"

#include "upnp/sdk/service.h"

namespace upnp::sdk {

Action::Action(std::shared_ptr<Service> service,
               const ScpdAction* desc,
               std::vector<std::pair<std::string, std::string>> inArguments,
               std::string peerAddress)
    : service_(std::move(service)),
      desc_(desc),
      inArguments_(std::move(inArguments)),
      peerAddress_(std::move(peerAddress)),
      outValues_(desc_->arguments.size()) {}

Action::~Action() = default;

const std::string& Action::GetActionName() const {
  return desc_->name;
}

const std::string& Action::GetServiceType() const {
  return service_->GetServiceType();
}

Result Action::GetArgumentValue(std::string_view name, std::string& value) const {
  bool declared = false;
  for (const ScpdArgument& arg : desc_->arguments) {
    // The name must be declared as an in-argument first. A request pair named like an
    // out-argument, or with an undeclared name, is never returned.
    if (!arg.out && EqualsIgnoringCase(arg.name, name)) {
      declared = true;
      break;
    }
  }
  if (!declared) {
    return Result::kNoSuchItem;
  }
  // If the request holds the same name twice, the first pair wins.
  for (const auto& [argName, argValue] : inArguments_) {
    if (EqualsIgnoringCase(argName, name)) {
      value = argValue;
      return Result::kSuccess;
    }
  }
  return Result::kNoSuchItem;
}

Result Action::SetArgumentValue(std::string_view name, std::string_view value) {
  const Scpd* scpd = service_->GetScpd();
  for (size_t i = 0; i < desc_->arguments.size(); ++i) {
    const ScpdArgument& arg = desc_->arguments[i];
    if (!arg.out || !EqualsIgnoringCase(arg.name, name)) {
      continue;
    }
    // When the related variable is not in the SCPD, the check is skipped and any value is
    // accepted.
    const ScpdStateVariable* variable = scpd->FindStateVariable(arg.relatedStateVariable);
    if (variable && !IsAllowedValue(*variable, value)) {
      return Result::kInvalidParameters;
    }
    // Setting the same argument again overwrites its slot.
    outValues_[i] = std::string(value);
    return Result::kSuccess;
  }
  return Result::kNoSuchItem;
}

Result Action::SetArgumentsOutFromStateVariable() {
  for (const ScpdArgument& arg : desc_->arguments) {
    if (!arg.out) {
      continue;
    }
    std::string value;
    // Out-arguments set earlier in this loop keep their values when a later one fails, and the
    // failing Result is returned.
    Result result = service_->GetStateVariableValue(arg.relatedStateVariable, value);
    if (Succeeded(result)) {
      result = SetArgumentValue(arg.name, value);
    }
    if (!Succeeded(result)) {
      return result;
    }
  }
  return Result::kSuccess;
}

void Action::SetError(int code, std::string_view description) {
  errorCode_ = code;
  errorDescription_ = description;
}

std::vector<std::pair<std::string, std::string>> Action::GetOutArguments() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < desc_->arguments.size(); ++i) {
    // Out-arguments that were never set, and every in-argument slot, are left out of the answer.
    if (outValues_[i]) {
      out.emplace_back(desc_->arguments[i].name, *outValues_[i]);
    }
  }
  return out;
}

}  // namespace upnp::sdk
