// Minimal COM-style vocabulary shared by the program and the player engine: 32-bit result codes,
// 16-byte interface identifiers and the three IUnknown slots every interface starts with.
//
// Interfaces are plain abstract classes whose vtable order is their declaration order; they
// have no virtual destructor (it would add slots), so objects are destroyed only through
// Release(). Both sides of the library boundary must be built from these headers.

#ifndef ENGINE_INTERFACES_COM_TYPES_H_
#define ENGINE_INTERFACES_COM_TYPES_H_

#include <cstdint>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

// A 16-byte interface identifier, laid out as {data1-data2-data3-data4[0..1]-data4[2..7]}.
struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) {
      return false;
    }
  }
  return true;
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID kIidIUnknown = {0x00000000,
                                      0x0000,
                                      0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Slots 0-2 of every interface.
class IUnknown {
 public:
  // Stores an added reference to the interface `iid` in `*object` and returns S_OK, or stores
  // null and returns E_NOINTERFACE. A null `object` gives E_POINTER.
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  // Both return the new reference count; the count is only a hint for debugging.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

#endif  // ENGINE_INTERFACES_COM_TYPES_H_
