#ifndef UPNP_SDK_GOBJECT_REF_H_
#define UPNP_SDK_GOBJECT_REF_H_

#include <glib-object.h>

#include <utility>

namespace upnp::sdk {

// Owns one reference to a GObject. Unref it on the thread that uses the object (the UPnP thread
// for everything GUPnP).
template <class T>
class GRef {
 public:
  GRef() = default;
  // Adopts a reference the caller owns (a constructor's or a getter's "transfer full" result).
  static GRef Adopt(T* object) {
    GRef r;
    r.object_ = object;
    return r;
  }
  // Takes a new reference to a borrowed object.
  static GRef Share(T* object) {
    if (object) {
      g_object_ref(object);
    }
    return Adopt(object);
  }
  ~GRef() { reset(); }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (T* o = std::exchange(object_, nullptr)) {
      g_object_unref(o);
    }
  }

 private:
  T* object_ = nullptr;
};

// A string GValue holding its own copy of the text, unset when it goes; for handing a string to
// GUPnP calls that take a GValue. Any thread.
class StringGValue {
 public:
  explicit StringGValue(const char* text) {
    g_value_init(&value_, G_TYPE_STRING);
    g_value_set_string(&value_, text);
  }
  ~StringGValue() { g_value_unset(&value_); }
  StringGValue(const StringGValue&) = delete;
  StringGValue& operator=(const StringGValue&) = delete;

  GValue* get() { return &value_; }

 private:
  GValue value_ = G_VALUE_INIT;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_GOBJECT_REF_H_
