#include "upnp/sdk/device_publisher.h"

#include <libsoup/soup.h>
#include <libxml/parser.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/check.h"
#include "base/trace.h"
#include "upnp/sdk/action.h"
#include "upnp/sdk/device_host.h"
#include "upnp/sdk/gobject_ref.h"
#include "upnp/sdk/idle_connection_timeout.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/service_eventing.h"
#include "upnp/sdk/soap_request.h"
#include "upnp/sdk/ssdp_search_responder.h"
#include "upnp/sdk/task_pool.h"
#include "upnp/sdk/upnp_error.h"

namespace upnp::sdk {

namespace {

constexpr int kPortAttempts = 8;
constexpr guint kSsdpMaxAge = 1800;
// GUPnP insists on a folder for the description file; it must not exist, so that nothing but
// our own handlers serves documents.
constexpr char kNoFolder[] = "/nonexistent/zemor-upnp-description";
constexpr char kXmlContentType[] = "text/xml; charset=\"utf-8\"";
// Announce anyway if the services' SCPD self-fetches have not all finished by then.
constexpr guint kReadyTimeoutMs = 3000;
constexpr char kNotReadyKey[] = "zemor-not-ready";
// How long the UPnP thread waits for a handler before leaving the answer to a later dispatch.
// Most handlers take microseconds: waiting saves the trip back through the loop (a wake-up and
// two more loop iterations in libsoup before the response is written). A handler that blocks costs
// the loop this much once.
constexpr std::chrono::microseconds kQuickAnswerWait{100};
constexpr std::chrono::microseconds kNoWait{0};
// Marks a request counted in DevicePublisher::requestsInFlight_.
constexpr char kInFlightKey[] = "zemor-in-flight";

void ReturnError(GUPnPServiceAction* action, const UPnPError& error) {
  gupnp_service_action_return_error(action, static_cast<guint>(error.code), error.text);
}

// One action on its way through a task thread.
struct ActionCall {
  ActionCall(std::shared_ptr<Service> service,
             const ScpdAction* desc,
             std::vector<std::pair<std::string, std::string>> arguments,
             std::string peer)
      : action(std::move(service), desc, std::move(arguments), std::move(peer)) {}

  Action action;
  Result result = Result::kFailure;  // Written by the task thread before handoff.Finish().
  TaskHandoff handoff;
};

// One extra GET on its way through a task thread.
struct GetCall {
  HttpGetRequest request;
  HttpGetResponse response;
  Result result = Result::kFailure;  // Written by the task thread before handoff.Finish().
  TaskHandoff handoff;
};

uint16_t RandomPort() {
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<uint16_t>(std::uniform_int_distribution<int>(49152, 65000)(engine));
}

std::string FlattenRequestBody(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = body ? soup_message_body_flatten(body) : nullptr;
  if (!bytes) {
    return {};
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

void SetBody(SoupServerMessage* message,
             int status,
             const std::string& contentType,
             const std::string& body,
             const std::string& serverId) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Server",
                               serverId.c_str());
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  if (!contentType.empty() || !body.empty()) {
    soup_server_message_set_response(message, contentType.empty() ? nullptr : contentType.c_str(),
                                     SOUP_MEMORY_COPY, body.data(), body.size());
  }
}

void OnGotHeaders(SoupServerMessage* message, gpointer server) {
  if (g_object_get_data(G_OBJECT(server), kNotReadyKey) &&
      std::strcmp(soup_server_message_get_method(message), "SUBSCRIBE") == 0) {
    // Until the services know their evented variables, an initial event would be empty.
    soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) >
          static_cast<goffset>(kMaxRequestBodyBytes)) {
    soup_server_message_set_status(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
  }
}

std::atomic<int64_t> idleTimeoutForTesting{0};  // Seconds; 0: kIdleConnectionTimeout.

void OnRequestStarted(SoupServer* server, SoupServerMessage* message, gpointer) {
  if (GSocket* socket = soup_server_message_get_socket(message)) {
    // Every wait on the connection, for the request's bytes and for the response's writes, ends
    // with a time-out error after this long; libsoup then closes the connection.
    const int64_t testing = idleTimeoutForTesting.load(std::memory_order_relaxed);
    g_socket_set_timeout(
        socket, static_cast<guint>(testing > 0 ? testing : kIdleConnectionTimeout.count()));
  }
  // libsoup 3.2 never closes its end of a keep-alive connection that the client closed; a
  // connection per request keeps the descriptors bounded.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
  g_signal_connect_object(message, "got-headers", G_CALLBACK(&OnGotHeaders), server,
                          static_cast<GConnectFlags>(0));
}

// libsoup sends a response's status line and headers, then its body, as two writes. Held back
// until the body is written, they leave in one segment: the client wakes once, and the UPnP
// thread does not lose the processor to it between the two writes.
void SetCorked(SoupServerMessage* message, bool corked) {
  if (GSocket* socket = soup_server_message_get_socket(message)) {
    g_socket_set_option(socket, IPPROTO_TCP, TCP_CORK, corked ? 1 : 0, nullptr);
  }
}

void OnWroteBody(SoupServerMessage* message, gpointer) {
  SetCorked(message, false);
}

void OnRequestRead(SoupServer*, SoupServerMessage* message, gpointer) {
  // Released when the body is written (every response here ends with "Connection: close", and
  // closing sends whatever a failed write left held back).
  SetCorked(message, true);
  g_signal_connect(message, "wrote-body", G_CALLBACK(&OnWroteBody), nullptr);
  if (soup_server_message_get_status(message) != 0) {
    return;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  if (body && body->length > static_cast<goffset>(kMaxRequestBodyBytes)) {
    // A chunked upload has no Content-Length to refuse early.
    soup_server_message_set_status(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, nullptr);
    return;
  }
  if (body && body->length > 0 && HasDocumentTypeDeclaration(FlattenRequestBody(message))) {
    soup_server_message_set_status(message, SOUP_STATUS_BAD_REQUEST,
                                   "Document type declarations are not accepted");
  }
}

}  // namespace

void SetIdleConnectionTimeoutForTesting(std::chrono::seconds timeout) {
  idleTimeoutForTesting.store(timeout.count(), std::memory_order_relaxed);
}

void InstallRequestGuards(SoupServer* server) {
  g_signal_connect(server, "request-started", G_CALLBACK(&OnRequestStarted), nullptr);
  g_signal_connect(server, "request-read", G_CALLBACK(&OnRequestRead), nullptr);
}

// The system's largest accept queue (net.core.somaxconn), SOMAXCONN when it cannot be read.
int SystemListenBacklog() {
  int backlog = 0;
  if (FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
    if (std::fscanf(file, "%d", &backlog) != 1) {
      backlog = 0;
    }
    std::fclose(file);
  }
  return backlog > 0 ? backlog : SOMAXCONN;
}

// GSocket listens with a backlog of 10, so a burst of controllers connecting at once overflows
// the accept queue and waits for SYN retransmissions (a second or more). Listening again on the
// same socket only changes the queue length (Linux).
void WidenListenBacklog(SoupServer* server) {
  const int backlog = SystemListenBacklog();
  GSList* listeners = soup_server_get_listeners(server);
  for (GSList* item = listeners; item; item = item->next) {
    if (listen(g_socket_get_fd(G_SOCKET(item->data)), backlog) != 0) {
      base::TraceF("void WidenListenBacklog(){ listen(%d) failed: errno(%d) }", backlog, errno);
    }
  }
  g_slist_free(listeners);
}

DevicePublisher::DevicePublisher(std::shared_ptr<const PublishedDevice> device,
                                 const PublisherEnvironment& environment,
                                 NetworkInterface networkInterface)
    : device_(std::move(device)),
      environment_(environment),
      interface_(std::move(networkInterface)) {}

std::unique_ptr<DevicePublisher> DevicePublisher::Create(
    std::shared_ptr<const PublishedDevice> device,
    const PublisherEnvironment& environment,
    const NetworkInterface& networkInterface,
    uint16_t& port,
    std::string& error) {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    const uint16_t candidate = (attempt == 0 && port != 0) ? port : RandomPort();
    std::unique_ptr<DevicePublisher> publisher(
        new DevicePublisher(device, environment, networkInterface));
    if (publisher->Publish(candidate, error)) {
      port = candidate;
      return publisher;
    }
    base::TraceF("DevicePublisher::Create(){ %s port(%d): %s }", networkInterface.name.c_str(),
                 candidate, error.c_str());
  }
  return nullptr;
}

bool DevicePublisher::Publish(uint16_t port, std::string& error) {
  AssertOnUPnPThread();
  const DeviceHost& device = *device_->device;
  GError* gerror = nullptr;
  GInetAddress* address = g_inet_address_new_from_string(interface_.address.c_str());
  if (!address) {
    error = "bad address " + interface_.address;
    return false;
  }
  context_ = GRef<GUPnPContext>::Adopt(gupnp_context_new_full(
      interface_.name.c_str(), address, port, GSSDP_UDA_VERSION_1_0, &gerror));
  g_object_unref(address);
  if (!context_) {
    error = gerror ? gerror->message : "context creation failed";
    g_clear_error(&gerror);
    return false;
  }
  GUPnPContext* context = context_.get();
  gssdp_client_set_server_id(GSSDP_CLIENT(context), environment_.serverId.c_str());
  // Self-introspection GETs must never go through a proxy (the env var covers event sessions).
  soup_session_set_proxy_resolver(gupnp_context_get_session(context), nullptr);
  SoupServer* server = gupnp_context_get_server(context);
  if (!server) {
    error = "no HTTP server";
    return false;
  }
  InstallRequestGuards(server);
  WidenListenBacklog(server);
  g_signal_connect(server, "request-read", G_CALLBACK(&OnServerRequestRead), this);
  g_signal_connect(server, "request-finished", G_CALLBACK(&OnServerRequestDone), this);
  g_signal_connect(server, "request-aborted", G_CALLBACK(&OnServerRequestDone), this);
  g_object_set_data(G_OBJECT(server), kNotReadyKey, GINT_TO_POINTER(1));
  // Each GUPnPService fetches its own SCPD through this session right after creation; GUPnP
  // sends initial events only for the variables it learnt from it.
  g_signal_connect(gupnp_context_get_session(context), "request-unqueued",
                   G_CALLBACK(&OnSessionRequestUnqueued), this);

  xmlDoc* xml = xmlReadMemory(device_->descriptionXml.data(),
                              static_cast<int>(device_->descriptionXml.size()), "description.xml",
                              nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!xml) {
    error = "description does not parse";
    return false;
  }
  GUPnPXMLDoc* doc = gupnp_xml_doc_new(xml);
  GUPnPResourceFactory* factory = gupnp_resource_factory_new();
  for (const auto& service : device_->services) {
    gupnp_resource_factory_register_resource_type(factory, service->GetServiceType().c_str(),
                                                  ZemorServiceGetType());
  }
  rootDevice_ = GRef<GUPnPRootDevice>::Adopt(
      gupnp_root_device_new_full(context, factory, doc, "description.xml", kNoFolder, &gerror));
  g_object_unref(factory);
  if (rootDevice_ && G_OBJECT(doc)->ref_count == 3) {
    // GUPnPDeviceInfo's "document" setter takes a reference it never drops, once too often.
    g_object_unref(doc);
  }
  g_object_unref(doc);
  if (!rootDevice_) {
    error = gerror ? gerror->message : "root device creation failed";
    g_clear_error(&gerror);
    return false;
  }
  // GUPnP hosts the description folder as a catch-all and the description at "/<name>"; we
  // serve the description at "/" ourselves and nothing from disk.
  gupnp_context_unhost_path(context, "");
  if (const char* name = gupnp_root_device_get_description_document_name(rootDevice_.get())) {
    std::string path = name[0] == '/' ? name : std::string("/") + name;
    gupnp_context_unhost_path(context, path.c_str());
  }
  // Before the services exist: each one fetches its own SCPD from us right away.
  gupnp_context_add_server_handler(context, FALSE, "/", &OnHttpRequestThunk, this, nullptr);

  for (size_t i = 0; i < device_->services.size(); ++i) {
    GUPnPServiceInfo* info = gupnp_device_info_get_service(
        GUPNP_DEVICE_INFO(rootDevice_.get()), device_->services[i]->GetServiceType().c_str());
    if (!info || !G_TYPE_CHECK_INSTANCE_TYPE(info, ZemorServiceGetType())) {
      if (info) {
        g_object_unref(info);
      }
      error = "service " + device_->services[i]->GetServiceType() + " not created";
      return false;
    }
    GUPnPService* service = GUPNP_SERVICE(info);
    SetServiceSignalHandler(service, this);
    device_->eventing[i]->AddBinding(service);
    services_.push_back(GRef<GUPnPService>::Adopt(service));
  }

  const guint boundPort = gupnp_context_get_port(context);
  location_ = "http://" + interface_.address + ":" + std::to_string(boundPort) + "/";
  ssdpGroup_ = GRef<GSSDPResourceGroup>::Adopt(gssdp_resource_group_new(GSSDP_CLIENT(context)));
  GSSDPResourceGroup* group = ssdpGroup_.get();
  gssdp_resource_group_set_max_age(group, kSsdpMaxAge);
  const std::string udn = device.GetUDN();
  std::vector<SsdpSearchResponder::Target> targets;
  auto add = [&](const std::string& target, const std::string& usn) {
    gssdp_resource_group_add_resource_simple(group, target.c_str(), usn.c_str(), location_.c_str());
    targets.push_back({target, usn});
  };
  add("upnp:rootdevice", udn + "::upnp:rootdevice");
  add(udn, udn);
  add(device.GetDeviceType(), udn + "::" + device.GetDeviceType());
  for (const auto& service : device_->services) {
    add(service->GetServiceType(), udn + "::" + service->GetServiceType());
  }
  // GSSDP keeps announcing; searches are answered by our responder with the delays controllers
  // expect (or by GSSDP, should its handler not be found).
  searchResponder_ = std::make_unique<SsdpSearchResponder>(
      GSSDP_CLIENT(context), group, interface_.address, location_, environment_.serverId,
      kSsdpMaxAge, std::move(targets));
  if (!searchResponder_->Install()) {
    searchResponder_.reset();
  }
  if (services_.empty()) {
    ScheduleReady();
  }
  readyTimeout_ = g_timeout_source_new(kReadyTimeoutMs);
  g_source_set_callback(readyTimeout_, &OnReadyIdle, this, nullptr);
  g_source_attach(readyTimeout_, g_main_context_get_thread_default());
  return true;
}

void DevicePublisher::OnSessionRequestUnqueued(SoupSession*, SoupMessage*, gpointer self) {
  static_cast<DevicePublisher*>(self)->OnIntrospectionRequestDone();
}

void DevicePublisher::OnIntrospectionRequestDone() {
  AssertOnUPnPThread();
  if (ready_ || readySource_ || ++introspectionsDone_ < services_.size()) {
    return;
  }
  ScheduleReady();
}

void DevicePublisher::ScheduleReady() {
  // The services parse their SCPD in callbacks that may still be queued: let everything of
  // higher priority run first.
  readySource_ = g_idle_source_new();
  g_source_set_priority(readySource_, G_PRIORITY_LOW);
  g_source_set_callback(readySource_, &OnReadyIdle, this, nullptr);
  g_source_attach(readySource_, g_main_context_get_thread_default());
}

gboolean DevicePublisher::OnReadyIdle(gpointer self) {
  static_cast<DevicePublisher*>(self)->BecomeReady();
  return G_SOURCE_REMOVE;
}

void DevicePublisher::BecomeReady() {
  AssertOnUPnPThread();
  if (ready_) {
    return;
  }
  ready_ = true;
  g_object_set_data(G_OBJECT(gupnp_context_get_server(context_.get())), kNotReadyKey, nullptr);
  gssdp_resource_group_set_available(ssdpGroup_.get(), TRUE);
  if (searchResponder_) {
    searchResponder_->SetAvailable(true);
  }
  base::TraceF("DevicePublisher::BecomeReady(){ %s %s }", interface_.name.c_str(),
               location_.c_str());
  if (environment_.onReady) {
    environment_.onReady(this);
  }
}

DevicePublisher::~DevicePublisher() {
  AssertOnUPnPThread();
  weakFactory_.InvalidateWeakPtrs();
  for (GSource* source : {readySource_, readyTimeout_}) {
    if (source) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
  // Requests still in a handler are released now (GUPnP needs every action answered); the server
  // goes away with the context, so their connections close unanswered. Late results are dropped.
  for (auto& [id, action] : pendingActions_) {
    ReturnError(action, kActionFailed);
  }
  pendingActions_.clear();
  for (auto& [id, message] : pendingGets_) {
    soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  pendingGets_.clear();
  // Dropping an available group sends every byebye at once (making it unavailable first would
  // queue them, and the queue dies with the group).
  searchResponder_.reset();
  ssdpGroup_.reset();
  for (size_t i = 0; i < services_.size(); ++i) {
    SetServiceSignalHandler(services_[i].get(), nullptr);
    device_->eventing[i]->RemoveBinding(services_[i].get());
  }
  services_.clear();
  if (context_) {
    if (rootDevice_) {
      gupnp_context_remove_server_handler(context_.get(), "/");
    }
    g_signal_handlers_disconnect_by_data(gupnp_context_get_session(context_.get()), this);
    if (SoupServer* server = gupnp_context_get_server(context_.get())) {
      g_signal_handlers_disconnect_by_data(server, this);
      g_signal_handlers_disconnect_by_func(server, reinterpret_cast<gpointer>(&OnRequestStarted),
                                           nullptr);
      g_signal_handlers_disconnect_by_func(server, reinterpret_cast<gpointer>(&OnRequestRead),
                                           nullptr);
    }
  }
  rootDevice_.reset();
  context_.reset();
}

void DevicePublisher::AssertOnUPnPThread() const {
  ZM_DCHECK(environment_.upnpRunner->BelongsToCurrentThread());
  ZM_DCHECK(!context_ || g_main_context_is_owner(g_main_context_get_thread_default()));
}

int DevicePublisher::ServiceIndex(GUPnPService* service) const {
  for (size_t i = 0; i < services_.size(); ++i) {
    if (services_[i].get() == service) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool DevicePublisher::OnQueryVariable(GUPnPService* service, const char* name, std::string& value) {
  AssertOnUPnPThread();
  const int index = ServiceIndex(service);
  return index >= 0 &&
         device_->eventing[static_cast<size_t>(index)]->QueryInitialValue(name, value);
}

void DevicePublisher::OnActionInvoked(GUPnPService* gservice, GUPnPServiceAction* gaction) {
  AssertOnUPnPThread();
  const int index = ServiceIndex(gservice);
  const char* name = gupnp_service_action_get_name(gaction);
  if (index < 0 || !name) {
    ReturnError(gaction, kInvalidAction);
    return;
  }
  const std::shared_ptr<Service>& service = device_->services[static_cast<size_t>(index)];
  const ScpdAction* desc = service->GetScpd()->FindAction(name);
  if (!desc) {
    base::TraceF("DevicePublisher::OnActionInvoked(){ unknown action(%s) }", name);
    ReturnError(gaction, kInvalidAction);
    return;
  }
  SoupServerMessage* message = gupnp_service_action_get_message(gaction);
  const std::string body = FlattenRequestBody(message);
  std::string peer = soup_server_message_get_remote_host(message)
                         ? soup_server_message_get_remote_host(message)
                         : "";
  g_object_unref(message);
  std::optional<std::vector<std::pair<std::string, std::string>>> arguments =
      ParseSoapArguments(body);
  if (!arguments) {
    ReturnError(gaction, kInvalidArgs);
    return;
  }
  const UPnPError check = CheckArguments(*service->GetScpd(), *desc, *arguments);
  if (check.code != 0) {
    ReturnError(gaction, check);
    return;
  }
  // The handler may block (the renderer calls the player synchronously): run it on a task
  // thread. A quick one is answered right here, still inside this dispatch; a slower one from
  // here when it returns, GUPnP keeping the request paused until then.
  auto call = std::make_shared<ActionCall>(service, desc, std::move(*arguments), std::move(peer));
  const uint64_t id = nextRequestId_++;
  bool idleThread = false;
  const bool posted = environment_.pool->Post(
      [device = device_->device, call, runner = environment_.upnpRunner,
       weak = weakFactory_.GetWeakPtr(), id] {
        call->result = device->OnAction(call->action);
        if (call->handoff.Finish()) {
          return;  // The UPnP thread is still waiting for it and answers.
        }
        base::PostTask(FROM_HERE("DevicePublisher::OnActionInvoked"), runner, weak,
                       [id, call](DevicePublisher* self) {
                         self->FinishAction(id, call->result, call->action);
                       });
      },
      &idleThread);
  if (posted && call->handoff.WaitBriefly(QuickAnswerWait(idleThread))) {
    AnswerAction(gaction, call->result, call->action);
    return;
  }
  pendingActions_[id] = gaction;
}

std::chrono::microseconds DevicePublisher::QuickAnswerWait(bool idleThread) const {
  // Waiting only makes sense when a task thread takes the request at once, and while no other
  // request is in flight: in a crowd of controllers the loop has their requests to read and their
  // answers to write, and waiting (yielding the processor to whatever else runs) would only hold
  // them back; this answer then comes back through the task queue.
  return idleThread && requestsInFlight_ <= 1 ? kQuickAnswerWait : kNoWait;
}

void DevicePublisher::OnServerRequestRead(SoupServer*, SoupServerMessage* message, gpointer self) {
  g_object_set_data(G_OBJECT(message), kInFlightKey, GINT_TO_POINTER(1));
  ++static_cast<DevicePublisher*>(self)->requestsInFlight_;
}

void DevicePublisher::OnServerRequestDone(SoupServer*, SoupServerMessage* message, gpointer self) {
  // A request ends once, finished or aborted; one closed before it was read was never counted.
  if (g_object_steal_data(G_OBJECT(message), kInFlightKey)) {
    --static_cast<DevicePublisher*>(self)->requestsInFlight_;
  }
}

void DevicePublisher::FinishAction(uint64_t id, Result result, const Action& action) {
  AssertOnUPnPThread();
  auto it = pendingActions_.find(id);
  if (it == pendingActions_.end()) {
    return;
  }
  GUPnPServiceAction* gaction = it->second;
  pendingActions_.erase(it);
  AnswerAction(gaction, result, action);
}

void DevicePublisher::AnswerAction(GUPnPServiceAction* gaction,
                                   Result result,
                                   const Action& action) {
  AssertOnUPnPThread();
  if (action.GetErrorCode() != 0) {
    gupnp_service_action_return_error(gaction, static_cast<guint>(action.GetErrorCode()),
                                      action.GetErrorDescription().c_str());
    return;
  }
  if (!Succeeded(result)) {
    ReturnError(gaction, kActionFailed);
    return;
  }
  for (const auto& [name, value] : action.GetOutArguments()) {
    StringGValue gvalue(value.c_str());
    gupnp_service_action_set_value(gaction, name.c_str(), gvalue.get());
  }
  gupnp_service_action_return_success(gaction);
}

void DevicePublisher::OnHttpRequestThunk(SoupServer*,
                                         SoupServerMessage* message,
                                         const char* path,
                                         GHashTable* query,
                                         gpointer self) {
  static_cast<DevicePublisher*>(self)->OnHttpRequest(message, path, query);
}

void DevicePublisher::OnHttpRequest(SoupServerMessage* message,
                                    const char* path,
                                    GHashTable* query) {
  AssertOnUPnPThread();
  const std::string method = soup_server_message_get_method(message);
  const std::string requestPath = path ? path : "";
  if (method == "GET" || method == "HEAD") {
    if (requestPath == "/") {
      SetBody(message, SOUP_STATUS_OK, kXmlContentType, device_->descriptionXml,
              environment_.serverId);
      return;
    }
    for (const auto& service : device_->services) {
      if (EqualsIgnoringCase(requestPath, service->GetSCPDURL())) {
        SetBody(message, SOUP_STATUS_OK, kXmlContentType, service->GetSCPDXML(),
                environment_.serverId);
        return;
      }
    }
    DispatchGet(message, path, query);
    return;
  }
  // SOAP and GENA requests for paths that are not a control or event URL.
  int status = SOUP_STATUS_METHOD_NOT_ALLOWED;
  if (method == "POST") {
    status = SOUP_STATUS_INTERNAL_SERVER_ERROR;
  } else if (method == "SUBSCRIBE" || method == "UNSUBSCRIBE") {
    status = SOUP_STATUS_BAD_REQUEST;
  }
  SetBody(message, status, {}, {}, environment_.serverId);
}

void DevicePublisher::DispatchGet(SoupServerMessage* message, const char* path, GHashTable* query) {
  auto call = std::make_shared<GetCall>();
  HttpGetRequest& request = call->request;
  request.method = soup_server_message_get_method(message);
  request.path = path ? path : "";
  if (query) {
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, query);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      request.query[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
    }
  }
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* name, const char* value, gpointer data) {
        std::string lower = name;
        for (char& c : lower) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        static_cast<HttpGetRequest*>(data)->headers[lower] = value;
      },
      &request);
  if (const char* peer = soup_server_message_get_remote_host(message)) {
    request.peerAddress = peer;
  }
  const uint64_t id = nextRequestId_++;
  bool idleThread = false;
  const bool posted = environment_.pool->Post(
      [device = device_->device, call, runner = environment_.upnpRunner,
       weak = weakFactory_.GetWeakPtr(), id] {
        call->result = device->ProcessHttpGetRequest(call->request, call->response);
        if (call->handoff.Finish()) {
          return;  // The UPnP thread is still waiting for it and answers.
        }
        base::PostTask(FROM_HERE("DevicePublisher::DispatchGet"), runner, weak,
                       [id, call](DevicePublisher* self) {
                         self->FinishGet(id, call->result, call->response);
                       });
      },
      &idleThread);
  if (posted && call->handoff.WaitBriefly(QuickAnswerWait(idleThread))) {
    // Not paused: libsoup writes the response as soon as this handler returns.
    SetGetResponse(message, call->result, call->response);
    return;
  }
  pendingGets_[id] = SOUP_SERVER_MESSAGE(g_object_ref(message));
  soup_server_message_pause(message);
}

void DevicePublisher::FinishGet(uint64_t id, Result result, const HttpGetResponse& response) {
  AssertOnUPnPThread();
  auto it = pendingGets_.find(id);
  if (it == pendingGets_.end()) {
    return;
  }
  SoupServerMessage* message = it->second;
  pendingGets_.erase(it);
  SetGetResponse(message, result, response);
  soup_server_message_unpause(message);
  g_object_unref(message);
}

void DevicePublisher::SetGetResponse(SoupServerMessage* message,
                                     Result result,
                                     const HttpGetResponse& response) {
  AssertOnUPnPThread();
  if (Succeeded(result)) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    SetBody(message, response.status, response.contentType, response.body, environment_.serverId);
    return;
  }
  int status = SOUP_STATUS_INTERNAL_SERVER_ERROR;
  if (result == Result::kNoSuchItem) {
    status = SOUP_STATUS_NOT_FOUND;
  } else if (result == Result::kPermissionDenied) {
    status = SOUP_STATUS_FORBIDDEN;
  }
  const std::string page = "<html><body><h1>" + std::to_string(status) + " " +
                           soup_status_get_phrase(static_cast<guint>(status)) +
                           "</h1></body></html>";
  SetBody(message, status, "text/html", page, environment_.serverId);
}

}  // namespace upnp::sdk
