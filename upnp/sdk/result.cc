/*
 * Maps each Result to its enumerator's name for traces.
 */
#include "upnp/sdk/result.h"

namespace upnp::sdk {

const char* ResultToString(Result result) {
  switch (result) {
    case Result::kSuccess:
      return "kSuccess";
    case Result::kFailure:
      return "kFailure";
    case Result::kNoSuchItem:
      return "kNoSuchItem";
    case Result::kInvalidState:
      return "kInvalidState";
    case Result::kNotImplemented:
      return "kNotImplemented";
    case Result::kCancelled:
      return "kCancelled";
    case Result::kPermissionDenied:
      return "kPermissionDenied";
    case Result::kInvalidParameters:
      return "kInvalidParameters";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

}  // namespace upnp::sdk
