#ifndef UPNP_SDK_SCPD_H_
#define UPNP_SDK_SCPD_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upnp::sdk {

// The parsed model of a service description (SCPD): what the layer checks actions against and
// what the state-variable table is built from. Immutable once parsed; safe to share across threads.

struct ScpdArgument {
  std::string name;
  bool out = false;
  std::string relatedStateVariable;
};

struct ScpdAction {
  std::string name;
  std::vector<ScpdArgument> arguments;  // In document order.
};

struct ScpdStateVariable {
  std::string name;
  std::string dataType;
  bool sendEvents = false;
  std::vector<std::string> allowedValues;  // Empty when the document lists none.
};

struct Scpd {
  std::vector<ScpdAction> actions;                // In document order.
  std::vector<ScpdStateVariable> stateVariables;  // In document order.

  // Names compare ignoring ASCII case. Null when absent.
  const ScpdAction* FindAction(std::string_view name) const;
  const ScpdStateVariable* FindStateVariable(std::string_view name) const;
};

// Parses SCPD text. Refuses documents with a DTD (entity declarations), network access, a root
// other than <scpd>, or an argument whose related state variable is missing.
std::optional<Scpd> ParseScpd(std::string_view text, std::string* error = nullptr);

// True when `value` is acceptable for `variable`: a string variable with an allowed list takes a
// comma-separated list whose tokens, trimmed of spaces, each match an allowed value ignoring ASCII
// case; any other variable takes any value.
bool IsAllowedValue(const ScpdStateVariable& variable, std::string_view value);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_SCPD_H_
