#include "double_state.hpp"

#include "controller.hpp"
#include "environment.hpp"
#include "text.hpp"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace brenvik_double {

namespace {

nlohmann::json text_or_null(const std::optional<std::wstring>& text)
{
    return text ? nlohmann::json(to_utf8(*text)) : nlohmann::json(nullptr);
}

nlohmann::json texts(const std::vector<std::wstring>& list)
{
    auto out = nlohmann::json::array();
    for (const auto& text : list) {
        out.push_back(to_utf8(text));
    }
    return out;
}

nlohmann::json settings_json(const SettingsValues& settings)
{
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < setting_defaults.size(); ++i) {
        out[setting_defaults[i].name] = settings.flags[i];
    }
    out["UserAgent"] = to_utf8(settings.user_agent);
    return out;
}

nlohmann::json environment_json(const EnvironmentRecord& record)
{
    return {{"browser_folder", text_or_null(record.browser_folder)},
            {"user_data_folder", text_or_null(record.user_data_folder)},
            {"options", record.options},
            {"browser_arguments", text_or_null(record.browser_arguments)}};
}

nlohmann::json view_json(const ViewRecord& view)
{
    auto filters = nlohmann::json::array();
    for (const auto& [uri, context] : view.filters) {
        filters.push_back({to_utf8(uri), static_cast<int>(context)});
    }
    nlohmann::json background = nullptr;
    if (view.background) {
        background = {view.background->A, view.background->R, view.background->G, view.background->B};
    }
    nlohmann::json answer = nullptr;
    if (view.document_answer) {
        answer = {{"status", view.document_answer->status},
                  {"reason", to_utf8(view.document_answer->reason)},
                  {"headers", to_utf8(view.document_answer->headers)}};
    }
    return {{"environment", view.environment},
            {"parent", reinterpret_cast<std::uintptr_t>(view.parent)},
            {"bounds", {view.bounds.left, view.bounds.top, view.bounds.right, view.bounds.bottom}},
            {"bounds_sets", view.bounds_sets},
            {"visible", view.visible},
            {"background", background},
            {"zoom", view.zoom},
            {"rasterization_scale", view.rasterization_scale},
            {"detects_monitor_scale", view.detects_monitor_scale},
            {"settings", settings_json(view.settings)},
            {"scripts", texts(view.scripts)},
            {"filters", filters},
            {"navigations", texts(view.navigations)},
            {"document", text_or_null(view.document)},
            {"document_answer", answer},
            {"posted", texts(view.posted)},
            {"posted_strings", texts(view.posted_strings)},
            {"posted_count", view.posted_count},
            {"focus_moves", view.focus_moves},
            {"parent_moves", view.parent_moves},
            {"reloads", view.reloads},
            {"closed", view.closed}};
}

} // namespace

std::size_t DoubleState::add_environment(EnvironmentRecord record, HWND window, Environment* environment)
{
    const std::lock_guard lock(m_mutex);
    m_environments.push_back({std::move(record), window, environment});
    return m_environments.size() - 1;
}

void DoubleState::forget_environment(std::size_t environment)
{
    const std::lock_guard lock(m_mutex);
    m_environments[environment].environment = nullptr;
}

std::vector<std::pair<std::size_t, HWND>> DoubleState::environments() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::size_t, HWND>> live;
    for (std::size_t index = 0; index < m_environments.size(); ++index) {
        if (m_environments[index].environment != nullptr) {
            live.emplace_back(index, m_environments[index].window);
        }
    }
    return live;
}

ComPtr<Environment> DoubleState::environment(std::size_t environment) const
{
    const std::lock_guard lock(m_mutex);
    return environment < m_environments.size() ? m_environments[environment].environment : nullptr;
}

void DoubleState::refuse(Creation kind, HRESULT result, int times)
{
    const std::lock_guard lock(m_mutex);
    m_refusals[static_cast<std::size_t>(kind)] = {result, times};
}

HRESULT DoubleState::take_refusal(Creation kind)
{
    const std::lock_guard lock(m_mutex);
    auto& refusal = m_refusals[static_cast<std::size_t>(kind)];
    if (refusal.times <= 0) {
        return S_OK;
    }
    --refusal.times;
    return refusal.result;
}

void DoubleState::set_browser_exit(BrowserExit exit)
{
    const std::lock_guard lock(m_mutex);
    m_browser_exit = exit;
}

BrowserExit DoubleState::browser_exit() const
{
    const std::lock_guard lock(m_mutex);
    return m_browser_exit;
}

void DoubleState::fail_browsers(int times)
{
    const std::lock_guard lock(m_mutex);
    m_browsers_to_fail = times;
}

bool DoubleState::take_browser_failure()
{
    const std::lock_guard lock(m_mutex);
    if (m_browsers_to_fail <= 0) {
        return false;
    }
    --m_browsers_to_fail;
    return true;
}

bool DoubleState::has_open_view(std::size_t environment) const
{
    const std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_views, [&](const ViewEntry& entry) {
        return entry.record.environment == environment && !entry.record.closed;
    });
}

int DoubleState::add_view(ViewRecord record, HWND window, Controller* controller)
{
    const std::lock_guard lock(m_mutex);
    m_views.push_back({std::move(record), window, controller});
    return static_cast<int>(m_views.size() - 1);
}

void DoubleState::forget(int view)
{
    const std::lock_guard lock(m_mutex);
    auto& entry = m_views[static_cast<std::size_t>(view)];
    entry.controller = nullptr;
    entry.record.closed = true;
}

HWND DoubleState::window_of(int view) const
{
    const std::lock_guard lock(m_mutex);
    if (view < 0 || static_cast<std::size_t>(view) >= m_views.size()) {
        return nullptr;
    }
    return m_views[static_cast<std::size_t>(view)].window;
}

ComPtr<Controller> DoubleState::controller(int view) const
{
    const std::lock_guard lock(m_mutex);
    if (view < 0 || static_cast<std::size_t>(view) >= m_views.size()) {
        return nullptr;
    }
    return m_views[static_cast<std::size_t>(view)].controller;
}

std::vector<ComPtr<Controller>> DoubleState::controllers_of_environment(std::size_t environment) const
{
    const std::lock_guard lock(m_mutex);
    std::vector<ComPtr<Controller>> found;
    for (const auto& entry : m_views) {
        if (entry.record.environment == environment && entry.controller != nullptr) {
            found.emplace_back(entry.controller);
        }
    }
    return found;
}

std::vector<std::pair<int, HWND>> DoubleState::live_views() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::pair<int, HWND>> found;
    for (std::size_t index = 0; index < m_views.size(); ++index) {
        if (m_views[index].controller != nullptr && !m_views[index].record.closed) {
            found.emplace_back(static_cast<int>(index), m_views[index].window);
        }
    }
    return found;
}

double DoubleState::text_scale() const
{
    const std::lock_guard lock(m_mutex);
    if (m_text_scale) {
        return *m_text_scale;
    }
    const std::wstring given = environment_variable(L"BRENVIK_WEBVIEW2_DOUBLE_TEXT_SCALE");
    const double scale = given.empty() ? 1.0 : std::wcstod(given.c_str(), nullptr);
    return scale > 0 ? scale : 1.0;
}

void DoubleState::set_text_scale(double scale)
{
    const std::lock_guard lock(m_mutex);
    m_text_scale = scale;
}

std::string DoubleState::json() const
{
    const std::lock_guard lock(m_mutex);
    auto environments = nlohmann::json::array();
    for (const auto& entry : m_environments) {
        environments.push_back(environment_json(entry.record));
    }
    auto views = nlohmann::json::array();
    for (const auto& entry : m_views) {
        views.push_back(view_json(entry.record));
    }
    return json_text({{"environments", environments}, {"views", views}});
}

DoubleState& state()
{
    // Never destroyed: a controller the host still holds at exit may yet forget itself here.
    static auto* const shared = new DoubleState();
    return *shared;
}

void log_event(const nlohmann::json& event)
{
    static std::mutex mutex;
    const std::wstring path = environment_variable(L"BRENVIK_WEBVIEW2_DOUBLE_LOG");
    if (path.empty()) {
        return;
    }
    const std::string line = json_text(event) + "\n";
    const std::lock_guard lock(mutex);
    // Written straight to the file, unbuffered, so that another process reads it at once.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace brenvik_double
