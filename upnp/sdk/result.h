#ifndef UPNP_SDK_RESULT_H_
#define UPNP_SDK_RESULT_H_

namespace upnp::sdk {

// Outcome of a device-host operation, with the meanings the renderer relies on. Handlers return
// them from OnAction() and ProcessHttpGetRequest(); the layer turns them into wire answers.
enum class Result {
  kSuccess,
  kFailure,
  kNoSuchItem,
  kInvalidState,
  kNotImplemented,
  kCancelled,
  kPermissionDenied,
  kInvalidParameters,  // A value outside its state variable's allowed list.
};

inline bool Succeeded(Result result) {
  return result == Result::kSuccess;
}

// "kSuccess", "kNoSuchItem", ... for traces.
const char* ResultToString(Result result);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_RESULT_H_
