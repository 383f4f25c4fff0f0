#pragma once

// Owning pointers for the GLib, GObject and GIO handles the shell keeps.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace brenvik_hub::linux_shell {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T> [[nodiscard]] GObjectPtr<T> adopt(T* object) noexcept
{
    return GObjectPtr<T>(object);
}

// Adds a reference of our own to an object we do not own.
template <class T> [[nodiscard]] GObjectPtr<T> retain(T* object) noexcept
{
    return GObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// An out-parameter for a GError that ends up owned.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot()
    {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }
    [[nodiscard]] GError** out() noexcept { return &m_error; }
    [[nodiscard]] explicit operator bool() const noexcept { return m_error != nullptr; }
    [[nodiscard]] std::string message() const { return m_error == nullptr ? std::string() : m_error->message; }

private:
    GError* m_error = nullptr;
};

} // namespace brenvik_hub::linux_shell
