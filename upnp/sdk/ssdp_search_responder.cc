/*
 * Takes over answering SSDP M-SEARCH requests from the GSSDP resource group. Install blocks the
 * group's handlers on the client's message-received signal and connects OnMessageReceived instead.
 * HandleSearch filters a request and picks the matching targets. It then sends at once or parks a
 * PendingAnswer behind a main-loop timeout that OnAnswerDue fires. The destructor drops pending
 * answers and unblocks the group.
 */
#include "upnp/sdk/ssdp_search_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "base/checked_math.h"
#include "base/trace.h"

namespace upnp::sdk {

namespace {

// The message types GSSDP passes with "message-received" (its private _GSSDPMessageType).
constexpr gint kDiscoveryRequest = 0;
// This caps the reply delay, so MX 10 or MX 120 still waits under five seconds.
constexpr unsigned kMaxReplyDelaySeconds = 5;

// Gives the current time in the RFC 1123 form HTTP uses, in GMT; gmtime_r needs no shared static
// buffer.
std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

}  // namespace

std::optional<unsigned> SearchReplyDelaySeconds(std::string_view mx, uint32_t random) {
  if (mx.empty() || mx.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t seconds = 0;
  // Saturates instead of overflowing, so a 23-digit MX still reaches the cap: with random 8 it
  // gives 8 % 5 = 3.
  base::SaturatingFromChars(mx.data(), mx.data() + mx.size(), seconds);
  if (seconds <= 1) {
    return 0u;
  }
  // For MX 3 and random 5: min(3, 5) = 3 and 5 % 3 = 2 seconds.
  return random % static_cast<unsigned>(std::min<uint64_t>(seconds, kMaxReplyDelaySeconds));
}

// One delayed answer. It copies the sender and the requested ST so they outlive the signal call,
// and it sits in pending_ while its source is attached. It is deleted by OnAnswerDue or by the
// destructor.
struct SsdpSearchResponder::PendingAnswer {
  SsdpSearchResponder* responder;
  std::string toIp;
  guint toPort;
  std::vector<const Target*> targets;
  std::string searchTarget;  // As requested; each answer's ST is its target's own.
  GSource* source = nullptr;
};

SsdpSearchResponder::SsdpSearchResponder(GSSDPClient* client,
                                         GSSDPResourceGroup* group,
                                         std::string address,
                                         std::string location,
                                         std::string serverId,
                                         unsigned maxAge,
                                         std::vector<Target> targets)
    : client_(client),
      group_(group),
      address_(std::move(address)),
      location_(std::move(location)),
      serverId_(std::move(serverId)),
      maxAge_(maxAge),
      targets_(std::move(targets)) {}

// Destroying each source first keeps OnAnswerDue from running on a deleted responder.
SsdpSearchResponder::~SsdpSearchResponder() {
  for (PendingAnswer* answer : pending_) {
    g_source_destroy(answer->source);
    g_source_unref(answer->source);
    delete answer;
  }
  if (handlerId_) {
    g_signal_handler_disconnect(client_, handlerId_);
  }
  if (blockedHandlers_) {
    g_signal_handlers_unblock_matched(client_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, group_);
  }
}

bool SsdpSearchResponder::Install() {
  // The group listens to its client's "message-received" with itself as the handler's data, and
  // uses it for nothing but search answers.
  blockedHandlers_ =
      g_signal_handlers_block_matched(client_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, group_);
  // Zero blocked handlers means the group had nothing to switch off and would keep answering, so
  // our handler is not connected.
  if (blockedHandlers_ == 0) {
    base::Trace("bool SsdpSearchResponder::Install(){ GSSDP's search handler not found }");
    return false;
  }
  handlerId_ = g_signal_connect(client_, "message-received", G_CALLBACK(&OnMessageReceived), this);
  return true;
}

void SsdpSearchResponder::OnMessageReceived(GSSDPClient*,
                                            const char* fromIp,
                                            guint fromPort,
                                            gint type,
                                            SoupMessageHeaders* headers,
                                            gpointer self) {
  if (type == kDiscoveryRequest && fromIp && headers) {
    static_cast<SsdpSearchResponder*>(self)->HandleSearch(fromIp, fromPort, headers);
  }
}

void SsdpSearchResponder::HandleSearch(const char* fromIp,
                                       guint fromPort,
                                       SoupMessageHeaders* headers) {
  const char* st = soup_message_headers_get_one(headers, "ST");
  const char* man = soup_message_headers_get_one(headers, "MAN");
  const char* mx = soup_message_headers_get_one(headers, "MX");
  // Requests arriving before SetAvailable(true), or lacking ST, MAN or MX, are dropped silently,
  // as is any MAN other than the exact quoted token.
  if (!available_ || !st || !man || !mx || std::string_view(man) != "\"ssdp:discover\"") {
    return;
  }
  std::optional<unsigned> delay = SearchReplyDelaySeconds(mx, g_random_int());
  if (!delay) {
    return;
  }
  auto* answer = new PendingAnswer{this, fromIp, fromPort, {}, st};
  for (const Target& target : targets_) {
    if (answer->searchTarget == "ssdp:all" || answer->searchTarget == target.searchTarget) {
      answer->targets.push_back(&target);
    }
  }
  if (answer->targets.empty()) {
    delete answer;
    return;
  }
  // For MX 0 or 1 the answer is sent at once and nothing is queued.
  if (*delay == 0) {
    Send(*answer);
    delete answer;
    return;
  }
  // Attached to the calling thread's default context, so OnAnswerDue runs from that thread's loop.
  answer->source = g_timeout_source_new_seconds(*delay);
  g_source_set_callback(answer->source, &OnAnswerDue, answer, nullptr);
  g_source_attach(answer->source, g_main_context_get_thread_default());
  pending_.push_back(answer);
}

gboolean SsdpSearchResponder::OnAnswerDue(gpointer data) {
  auto* answer = static_cast<PendingAnswer*>(data);
  SsdpSearchResponder* self = answer->responder;
  self->Send(*answer);
  // Unlinked before the delete, so the destructor never touches it. The unref drops the reference
  // taken at creation, and G_SOURCE_REMOVE detaches the source.
  std::erase(self->pending_, answer);
  g_source_unref(answer->source);
  delete answer;
  return G_SOURCE_REMOVE;
}

void SsdpSearchResponder::Send(const PendingAnswer& answer) const {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;
  }
  // Port 0 lets the kernel pick a source port; binding to address_ makes the answer leave from
  // this interface's address.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(answer.toPort));
  // If either address fails to parse or the bind fails, no answer is sent.
  if (inet_pton(AF_INET, address_.c_str(), &local.sin_addr) != 1 ||
      inet_pton(AF_INET, answer.toIp.c_str(), &to.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd);
    return;
  }
  // Taken once, so every datagram of this answer carries the same Date.
  const std::string date = HttpDate();
  for (const Target* target : answer.targets) {
    const std::string message = fmt::format(
        "HTTP/1.1 200 OK\r\nLocation: {}\r\nCache-Control: max-age={}\r\nServer: {}\r\nEXT: \r\n"
        "USN: {}\r\nST: {}\r\nDate: {}\r\n\r\n",
        location_, maxAge_, serverId_, target->usn, target->searchTarget, date);
    // Each target gets its own datagram with its own USN and ST, and a failed sendto does not stop
    // the rest.
    sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  close(fd);
}

}  // namespace upnp::sdk
