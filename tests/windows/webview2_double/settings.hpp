#pragma once

// A web view's settings: one object for every version up to ICoreWebView2Settings6. Each put_
// is kept in the view's record, where the state shows it, and each get_ reads it back.

#include "com_object.hpp"
#include "settings_values.hpp"

namespace brenvik_double {

class Settings final : public ComObject<ICoreWebView2Settings6, ICoreWebView2Settings5, ICoreWebView2Settings4,
                                        ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
public:
    explicit Settings(int view) : m_view(view) {}

    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override { return get(Setting::IsScriptEnabled, value); }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return put(Setting::IsScriptEnabled, value); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override
    {
        return get(Setting::IsWebMessageEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override
    {
        return put(Setting::IsWebMessageEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override
    {
        return get(Setting::AreDefaultScriptDialogsEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override
    {
        return put(Setting::AreDefaultScriptDialogsEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override
    {
        return get(Setting::IsStatusBarEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override
    {
        return put(Setting::IsStatusBarEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override
    {
        return get(Setting::AreDevToolsEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override
    {
        return put(Setting::AreDevToolsEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override
    {
        return get(Setting::AreDefaultContextMenusEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override
    {
        return put(Setting::AreDefaultContextMenusEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override
    {
        return get(Setting::AreHostObjectsAllowed, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override
    {
        return put(Setting::AreHostObjectsAllowed, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override
    {
        return get(Setting::IsZoomControlEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override
    {
        return put(Setting::IsZoomControlEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) override
    {
        return get(Setting::IsBuiltInErrorPageEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override
    {
        return put(Setting::IsBuiltInErrorPageEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override
    {
        return get(Setting::AreBrowserAcceleratorKeysEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override
    {
        return put(Setting::AreBrowserAcceleratorKeysEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) override
    {
        return get(Setting::IsPasswordAutosaveEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override
    {
        return put(Setting::IsPasswordAutosaveEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) override
    {
        return get(Setting::IsGeneralAutofillEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override
    {
        return put(Setting::IsGeneralAutofillEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) override
    {
        return get(Setting::IsPinchZoomEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override
    {
        return put(Setting::IsPinchZoomEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) override
    {
        return get(Setting::IsSwipeNavigationEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override
    {
        return put(Setting::IsSwipeNavigationEnabled, value);
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

private:
    HRESULT get(Setting setting, BOOL* value) const;
    HRESULT put(Setting setting, BOOL value) const;

    int m_view;
};

} // namespace brenvik_double
