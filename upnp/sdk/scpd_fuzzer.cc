// Fuzz target for the service-description parser and the SOAP body reader: any input is parsed
// or refused without crashing, and a parsed description is consistent (every action found by its
// name, every argument's state variable present).
//
// Run (fuzz preset): scripts/fuzz.sh scpd_fuzzer 60

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "upnp/sdk/scpd.h"
#include "upnp/sdk/soap_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace upnp::sdk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<Scpd> scpd = ParseScpd(text)) {
    for (const ScpdAction& action : scpd->actions) {
      if (!scpd->FindAction(action.name)) {
        std::abort();
      }
      for (const ScpdArgument& argument : action.arguments) {
        const ScpdStateVariable* variable = scpd->FindStateVariable(argument.relatedStateVariable);
        if (!variable) {
          std::abort();
        }
        IsAllowedValue(*variable, text.substr(0, 64));
      }
    }
  }
  // The same bytes as a SOAP request body.
  if (!HasDocumentTypeDeclaration(text)) {
    ParseSoapArguments(text);
  }
  return 0;
}
