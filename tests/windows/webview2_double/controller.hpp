#pragma once

// The controller of one web view: its placement, visibility, focus and background are kept in
// the view's state; its key events are raised by the control exports. Closing it, or releasing
// it for the last time, closes the web view too.

#include "com_object.hpp"
#include "event_list.hpp"
#include "web_view.hpp"

#include <cstddef>

namespace brenvik_double {

class Controller final : public ComObject<ICoreWebView2Controller3, ICoreWebView2Controller2, ICoreWebView2Controller> {
public:
    // Registers the view; `window` is the message window of the environment's thread.
    Controller(std::size_t environment, HWND parent, HWND window);
    ~Controller() override;

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override;
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override;
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) override;
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override;
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* handler,
                                                            EventRegistrationToken* token) override
    {
        return add(m_rasterization_scale_changed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken token) override
    {
        return m_rasterization_scale_changed.remove(token);
    }

    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override
    {
        return add(m_accelerator_key_pressed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override
    {
        return m_accelerator_key_pressed.remove(token);
    }
    // Kept but never raised: the double has no real focus or zoom to report.
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                    EventRegistrationToken* token) override
    {
        return add(m_zoom_factor_changed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override
    {
        return m_zoom_factor_changed.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override
    {
        return add(m_move_focus_requested, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override
    {
        return m_move_focus_requested.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                           EventRegistrationToken* token) override
    {
        return add(m_got_focus, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override
    {
        return m_got_focus.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                            EventRegistrationToken* token) override
    {
        return add(m_lost_focus, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override
    {
        return m_lost_focus.remove(token);
    }

    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] std::size_t environment() const { return m_environment; }
    [[nodiscard]] bool closed() const { return m_closed; }
    [[nodiscard]] WebView& view() const { return *m_view.Get(); }

    // A key reaches the view: true when the host handled it.
    bool press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key);
    // The user's text size changed: a view that follows the monitor's scale takes the new
    // rasterization scale (its parent's scale times `text_scale`) and says so when it changed.
    // True when it did.
    bool follow_text_scale(double text_scale);

    // Closing in two steps, so that a failed browser still tells its views why before their
    // handlers go: after shut_down every method fails; release_handlers lets the host's go.
    void shut_down(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND why = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
    void release_handlers();

private:
    template <class Handler> HRESULT add(EventList<Handler>& list, Handler* handler, EventRegistrationToken* token)
    {
        return m_closed ? invalid_state : list.add(handler, token);
    }
    // Changes the view's record unless closed.
    template <class Edit> HRESULT change(Edit edit)
    {
        if (m_closed) {
            return invalid_state;
        }
        state().with_view(m_index, edit);
        return S_OK;
    }
    // Reads the view's record into `out` unless closed.
    template <class Value, class Reader> HRESULT read(Value* out, Reader reader)
    {
        if (m_closed) {
            return invalid_state;
        }
        return give(state().with_view(m_index, reader), out);
    }

    std::size_t m_environment;
    int m_index;
    ComPtr<WebView> m_view;
    bool m_closed = false;
    EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> m_accelerator_key_pressed;
    EventList<ICoreWebView2ZoomFactorChangedEventHandler> m_zoom_factor_changed;
    EventList<ICoreWebView2MoveFocusRequestedEventHandler> m_move_focus_requested;
    EventList<ICoreWebView2FocusChangedEventHandler> m_got_focus;
    EventList<ICoreWebView2FocusChangedEventHandler> m_lost_focus;
    EventList<ICoreWebView2RasterizationScaleChangedEventHandler> m_rasterization_scale_changed;
};

// A web process of the controller's fails. A browser process exit closes every view of the
// environment first, then tells each why, as the runtime does.
void fail_process(Controller& controller, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// The browser of the view's environment exits, if the view is still open. On the view's thread.
void fail_browser_of(int view);

} // namespace brenvik_double
