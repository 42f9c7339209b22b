#ifndef UPNP_SDK_SSDP_SEARCH_RESPONDER_H_
#define UPNP_SDK_SSDP_SEARCH_RESPONDER_H_

#include <libgssdp/gssdp.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upnp::sdk {

// The delay of a search answer, in whole seconds, for an M-SEARCH "MX" header and a random
// number: 0 for MX 0 and 1, else random % min(MX, 5) (MX 3 gives 0, 1 or 2 s). Nullopt when MX is
// not a plain decimal number, which leaves the search unanswered. Pure; any thread.
std::optional<unsigned> SearchReplyDelaySeconds(std::string_view mx, uint32_t random);

// Answers M-SEARCH requests for one published device on one interface in place of GSSDP's
// resource group, whose answers come after a uniform random delay in [0, MX) s (MX 1 waits up to
// a second, MX 10 up to ten). The group keeps announcing; only its search answers are switched
// off. Requests are taken as controllers know them: MAN exactly "\"ssdp:discover\"", ST matched
// exactly and case-sensitively ("ssdp:all" matches every target), MX as above. Each answer is
// sent unicast from a fresh socket on the interface's address.
//
// Lives on the UPnP thread: created, used and destroyed there (pending answers are dropped).
class SsdpSearchResponder {
 public:
  struct Target {
    std::string searchTarget;  // "upnp:rootdevice", "uuid:...", a device or service type.
    std::string usn;
  };

  // `client` and `group` (not owned) outlive the responder. False from Install() when GSSDP's
  // own answering could not be switched off; the group then keeps answering.
  SsdpSearchResponder(GSSDPClient* client,
                      GSSDPResourceGroup* group,
                      std::string address,
                      std::string location,
                      std::string serverId,
                      unsigned maxAge,
                      std::vector<Target> targets);
  ~SsdpSearchResponder();
  SsdpSearchResponder(const SsdpSearchResponder&) = delete;
  SsdpSearchResponder& operator=(const SsdpSearchResponder&) = delete;

  bool Install();
  // Searches are answered only while available (once the device has been announced).
  void SetAvailable(bool available) { available_ = available; }

 private:
  struct PendingAnswer;
  static void OnMessageReceived(GSSDPClient* client,
                                const char* fromIp,
                                guint fromPort,
                                gint type,
                                SoupMessageHeaders* headers,
                                gpointer self);
  static gboolean OnAnswerDue(gpointer pending);
  void HandleSearch(const char* fromIp, guint fromPort, SoupMessageHeaders* headers);
  void Send(const PendingAnswer& answer) const;

  GSSDPClient* const client_;
  GSSDPResourceGroup* const group_;
  const std::string address_;
  const std::string location_;
  const std::string serverId_;
  const unsigned maxAge_;
  const std::vector<Target> targets_;
  bool available_ = false;
  gulong handlerId_ = 0;
  unsigned blockedHandlers_ = 0;
  std::vector<PendingAnswer*> pending_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_SSDP_SEARCH_RESPONDER_H_
