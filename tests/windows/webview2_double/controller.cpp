#include "controller.hpp"

#include "double_state.hpp"
#include "environment.hpp"
#include "event_args.hpp"

#include <cstdint>

namespace brenvik_double {

namespace {

// The scale the runtime draws at: the parent's monitor scale times the user's text size.
double rasterization_scale_of(HWND parent, double text_scale)
{
    const UINT dpi = GetDpiForWindow(parent);
    return (dpi > 0 ? static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI : 1.0) * text_scale;
}

ViewRecord new_view(std::size_t environment, HWND parent)
{
    ViewRecord view;
    view.environment = environment;
    view.parent = parent;
    view.rasterization_scale = rasterization_scale_of(parent, state().text_scale());
    return view;
}

std::uintptr_t handle_number(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

} // namespace

Controller::Controller(std::size_t environment, HWND parent, HWND window)
    : m_environment(environment), m_index(state().add_view(new_view(environment, parent), window, this)),
      m_view(make<WebView>(m_index, window))
{
    log_event({{"event", "controller"}, {"view", m_index}, {"parent", handle_number(parent)}});
}

Controller::~Controller()
{
    // The last release closes the view, as Close would.
    shut_down();
    release_handlers();
    state().forget(m_index);
}

HRESULT Controller::get_IsVisible(BOOL* visible)
{
    return read(visible, [](const ViewRecord& view) { return view.visible ? TRUE : FALSE; });
}

HRESULT Controller::put_IsVisible(BOOL visible)
{
    return change([&](ViewRecord& view) { view.visible = visible != FALSE; });
}

HRESULT Controller::get_Bounds(RECT* bounds)
{
    return read(bounds, [](const ViewRecord& view) { return view.bounds; });
}

HRESULT Controller::put_Bounds(RECT bounds)
{
    return change([&](ViewRecord& view) {
        view.bounds = bounds;
        ++view.bounds_sets;
    });
}

HRESULT Controller::get_ZoomFactor(double* zoom)
{
    return read(zoom, [](const ViewRecord& view) { return view.zoom; });
}

HRESULT Controller::put_ZoomFactor(double zoom)
{
    return change([&](ViewRecord& view) { view.zoom = zoom; });
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom)
{
    return change([&](ViewRecord& view) {
        view.bounds = bounds;
        ++view.bounds_sets;
        view.zoom = zoom;
    });
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    const HRESULT result = change([](ViewRecord& view) { ++view.focus_moves; });
    if (SUCCEEDED(result)) {
        log_event({{"event", "move_focus"}, {"view", m_index}, {"reason", static_cast<int>(reason)}});
    }
    return result;
}

HRESULT Controller::get_ParentWindow(HWND* parent)
{
    return read(parent, [](const ViewRecord& view) { return view.parent; });
}

HRESULT Controller::put_ParentWindow(HWND parent)
{
    if (!m_closed && IsWindow(parent) == FALSE) {
        return E_INVALIDARG;
    }
    return change([&](ViewRecord& view) { view.parent = parent; });
}

HRESULT Controller::NotifyParentWindowPositionChanged()
{
    return change([](ViewRecord& view) { ++view.parent_moves; });
}

HRESULT Controller::Close()
{
    shut_down();
    release_handlers();
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view)
{
    return m_closed ? invalid_state : give(ComPtr<ICoreWebView2>(m_view), view);
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color)
{
    // Opaque white until the host chooses.
    return read(color, [](const ViewRecord& view) {
        return view.background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255});
    });
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color)
{
    return change([&](ViewRecord& view) { view.background = color; });
}

HRESULT Controller::get_RasterizationScale(double* scale)
{
    return read(scale, [](const ViewRecord& view) { return view.rasterization_scale; });
}

HRESULT Controller::put_RasterizationScale(double scale)
{
    if (scale <= 0) {
        return E_INVALIDARG;
    }
    return change([&](ViewRecord& view) { view.rasterization_scale = scale; });
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* value)
{
    return read(value, [](const ViewRecord& view) { return view.detects_monitor_scale ? TRUE : FALSE; });
}

HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value)
{
    return change([&](ViewRecord& view) { view.detects_monitor_scale = value != FALSE; });
}

HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode)
{
    return read(mode, [](const ViewRecord& view) { return view.bounds_mode; });
}

HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode)
{
    return change([&](ViewRecord& view) { view.bounds_mode = mode; });
}

bool Controller::follow_text_scale(double text_scale)
{
    if (m_closed) {
        return false;
    }
    bool changed = false;
    state().with_view(m_index, [&](ViewRecord& view) {
        const double scale = rasterization_scale_of(view.parent, text_scale);
        changed = view.detects_monitor_scale && scale != view.rasterization_scale;
        if (changed) {
            view.rasterization_scale = scale;
        }
    });
    if (changed) {
        m_rasterization_scale_changed.raise(static_cast<ICoreWebView2Controller*>(this),
                                            static_cast<IUnknown*>(nullptr));
    }
    return changed;
}

bool Controller::press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
{
    const auto args = make<AcceleratorKeyPressedArgs>(kind, key);
    m_accelerator_key_pressed.raise(this, args.Get());
    return args->handled();
}

void Controller::shut_down(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND why)
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_view->shut_down();
    state().with_view(m_index, [](ViewRecord& view) { view.closed = true; });
    log_event({{"event", "closed"}, {"view", m_index}});
    view_closed(m_environment, state().window_of(m_index), why);
}

void Controller::release_handlers()
{
    m_accelerator_key_pressed.clear();
    m_zoom_factor_changed.clear();
    m_move_focus_requested.clear();
    m_got_focus.clear();
    m_lost_focus.clear();
    m_rasterization_scale_changed.clear();
    m_view->release_handlers();
}

void fail_process(Controller& controller, COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        controller.view().report_failure(kind);
        return;
    }
    const auto gone = state().controllers_of_environment(controller.environment());
    for (const auto& each : gone) {
        each->shut_down(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    }
    for (const auto& each : gone) {
        each->view().report_failure(kind);
    }
    for (const auto& each : gone) {
        each->release_handlers();
    }
}

void fail_browser_of(int view)
{
    if (const ComPtr<Controller> controller = state().controller(view); controller && !controller->closed()) {
        fail_process(*controller.Get(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    }
}

} // namespace brenvik_double
