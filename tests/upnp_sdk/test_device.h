#ifndef TESTS_UPNP_SDK_TEST_DEVICE_H_
#define TESTS_UPNP_SDK_TEST_DEVICE_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/waitable_event.h"
#include "upnp/sdk/device_host.h"

namespace upnp_sdk_test {

inline constexpr char kDeviceType[] = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr char kServiceType[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kServiceId[] = "urn:upnp-org:serviceId:AVTransport";
inline constexpr char kCounterServiceType[] = "urn:schemas-zemor-test:service:Counter:1";
inline constexpr char kLastChangeNs[] = "urn:schemas-upnp-org:metadata-1-0/AVT/";
extern const char kTransportScpd[];
extern const char kCounterScpd[];

// A small device with two services: a transport-like one with LastChange (moderated at
// 200 ms) and a counter service with one directly evented variable. Its actions:
//   GetInfo(InstanceID) -> State, Volume, Speed  (set in reverse order by the handler)
//   SetVolume(InstanceID, DesiredVolume)         (updates Volume, hence LastChange)
//   Seek(InstanceID, Unit, Target)               (records the unit it got)
//   Fail()                                       (fails without an error: 501)
//   FailWithError(InstanceID)                    (718 "Not valid InstanceID" unless it is 0)
//   Block()                                      (waits until Release() or 10 s)
class TestDevice : public upnp::sdk::DeviceHost {
 public:
  TestDevice();

  upnp::sdk::Result SetupServices() override;
  upnp::sdk::Result OnAction(upnp::sdk::Action& action) override;
  upnp::sdk::Result ProcessHttpGetRequest(const upnp::sdk::HttpGetRequest& request,
                                          upnp::sdk::HttpGetResponse& response) override;

  void Release() { release_.Signal(); }
  base::WaitableEvent& blockEntered() { return blockEntered_; }
  std::string lastSeekUnit() const;
  int setupCount() const { return setupCount_; }

 private:
  base::WaitableEvent blockEntered_;
  base::WaitableEvent release_;
  mutable std::mutex lock_;
  std::string lastSeekUnit_;  // Guarded by lock_.
  std::atomic<int> setupCount_{0};
};

}  // namespace upnp_sdk_test

#endif  // TESTS_UPNP_SDK_TEST_DEVICE_H_
