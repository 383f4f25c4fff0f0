#pragma once

// What every COM object of the double shares: reference counting, QueryInterface over one
// interface chain, and the checks and copies of out-parameters.

#include <webview2_uuids.hpp>

#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brenvik_double {

using Microsoft::WRL::ComPtr;

// An object implementing `Latest` and answering for the `Older` versions it derives from. Each
// version only appends methods, so one vtable serves them all. COM interfaces have no virtual
// destructor by design: only Release deletes, through this class's virtual one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Latest, class... Older> class ComObject : public Latest {
    static_assert((std::is_base_of_v<Older, Latest> && ...), "older versions must be bases of the latest");

public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    ComObject(ComObject&&) = delete;
    ComObject& operator=(ComObject&&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (id == __uuidof(IUnknown) || id == __uuidof(Latest) || ((id == __uuidof(Older)) || ...)) {
            *object = static_cast<Latest*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    // None until make's pointer takes the first.
    std::atomic<ULONG> m_references{0};
};
#pragma GCC diagnostic pop

// A new object, held by the returned pointer alone. (MinGW's ComPtr::Attach adds a reference,
// unlike the SDK's, so the pointer is made from the raw object instead.)
template <class Object, class... Arguments> ComPtr<Object> make(Arguments&&... arguments)
{
    return ComPtr<Object>(new Object(std::forward<Arguments>(arguments)...));
}

// Writes a value to a caller's out-parameter.
template <class Value> HRESULT give(Value value, Value* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = std::move(value);
    return S_OK;
}

// Hands the caller its own reference (or null).
template <class Interface> HRESULT give(const ComPtr<Interface>& object, Interface** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = object.Get();
    if (*out != nullptr) {
        (*out)->AddRef();
    }
    return S_OK;
}

// A copy the caller frees with CoTaskMemFree, as the runtime's strings are.
HRESULT give(std::wstring_view text, LPWSTR* out);

} // namespace brenvik_double
