/*
 * Keeps the device description and its services, with the service list and the locations guarded
 * by one lock. The constructor fills an empty uuid with a random one. AddService() rejects a null
 * service, one without an SCPD, or a second service of a type already added. Readers get copies of
 * the lists, so they can use them after the lock is released. The default request handlers refuse
 * everything.
 */
#include "upnp/sdk/device_host.h"

#include <glib.h>

#include "upnp/sdk/description.h"

namespace upnp::sdk {

namespace {

DeviceDescription WithUuid(DeviceDescription description) {
  if (description.uuid.empty()) {
    // g_uuid_string_random() returns a newly allocated string, so it is copied into the
    // std::string and then freed with g_free().
    gchar* text = g_uuid_string_random();
    description.uuid = text;
    g_free(text);
  }
  return description;
}

}  // namespace

DeviceHost::DeviceHost(DeviceDescription description)
    : description_(WithUuid(std::move(description))) {}

DeviceHost::~DeviceHost() = default;

// Default for subclasses: every action returns kNotImplemented.
Result DeviceHost::OnAction(Action&) {
  return Result::kNotImplemented;
}

Result DeviceHost::ProcessHttpGetRequest(const HttpGetRequest&, HttpGetResponse&) {
  return Result::kNoSuchItem;
}

Result DeviceHost::AddService(std::shared_ptr<Service> service) {
  // Checked before the lock is taken.
  if (!service || !service->GetScpd()) {
    return Result::kInvalidParameters;
  }
  std::scoped_lock lock(lock_);
  for (const auto& s : services_) {
    // The service type is the key: a duplicate type returns kInvalidState and leaves the list
    // unchanged.
    if (s->GetServiceType() == service->GetServiceType()) {
      return Result::kInvalidState;
    }
  }
  services_.push_back(std::move(service));
  return Result::kSuccess;
}

std::shared_ptr<Service> DeviceHost::FindServiceByType(const std::string& serviceType) const {
  std::scoped_lock lock(lock_);
  for (const auto& s : services_) {
    if (s->GetServiceType() == serviceType) {
      return s;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<Service>> DeviceHost::GetServices() const {
  std::scoped_lock lock(lock_);
  return services_;
}

std::string DeviceHost::GetDescriptionXML() const {
  // GetServices() copies the list under the lock, so the XML is built without holding it.
  return BuildDeviceDescription(description_, GetServices());
}

std::vector<std::string> DeviceHost::GetLocations() const {
  std::scoped_lock lock(lock_);
  return locations_;
}

void DeviceHost::ClearServices() {
  std::vector<std::shared_ptr<Service>> old;
  // The lock is declared after `old`, so it is released first. The removed services then drop
  // their references outside the lock.
  std::scoped_lock lock(lock_);
  old.swap(services_);
}

void DeviceHost::SetLocations(std::vector<std::string> locations) {
  std::scoped_lock lock(lock_);
  locations_ = std::move(locations);
}

}  // namespace upnp::sdk
