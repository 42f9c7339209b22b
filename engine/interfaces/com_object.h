// The IUnknown part of COM-style objects, written once for both sides of the library boundary.

#ifndef ENGINE_INTERFACES_COM_OBJECT_H_
#define ENGINE_INTERFACES_COM_OBJECT_H_

#include <atomic>
#include <cstdint>

#include "engine/interfaces/com_types.h"

// QueryInterface of an object that answers IUnknown and `kIid` with `self`.
template <class Interface, const GUID& kIid>
HRESULT QueryOneInterface(Interface* self, const GUID& iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  if (iid == kIidIUnknown || iid == kIid) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The base of an object that implements `Interface` (identified by `kIid`), through `Base` (the
// interface itself, or a class that implements part of it): a thread-safe
// reference count that starts at one, the creator's reference, and deletes the `Derived` object
// at the last Release; QueryInterface answers IUnknown and `Interface`. A class that implements
// more interfaces overrides the three slots once more (the other interfaces have their own) and
// passes what it does not answer itself on to this base.
//
// No virtual destructor: it would add vtable slots behind the interface's.
template <class Derived, class Interface, const GUID& kIid, class Base = Interface>
class ComObject : public Base {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return QueryOneInterface<Interface, kIid>(static_cast<Interface*>(this), iid, object);
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete static_cast<Derived*>(this);
    }
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

  // For tests: the current count.
  uint32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> refs_{1};
};

#endif  // ENGINE_INTERFACES_COM_OBJECT_H_
