/*
 * Shows the hub's icon through a StatusNotifierItem, or through an XEmbed icon while the item is
 * not registered. The item's registration callback switches between the two as its state changes,
 * and both send clicks to the same handler. A delayed one-shot check reports when neither found a
 * place.
 */
#include "shell/linux/tray_icon.hpp"

#include <iostream>

namespace brenvik_hub::linux_shell {

namespace {

// How long a system tray may take to dock the fallback icon before we say there is none.
constexpr guint presence_patience_ms = 3000;

} // namespace

TrayIcon::TrayIcon(std::vector<GObjectPtr<GdkPixbuf>> icons, TrayHandler clicks)
    : m_icons(std::move(icons)), m_clicks(std::move(clicks))
{
    const auto forward = [this](const TrayEvent& event) {
        if (m_clicks) {
            m_clicks(event);
        }
    };
    m_item = StatusNotifierItem::create(m_icons, forward, [this](bool registered) { use_fallback(!registered); });
    if (m_item && m_item->register_now()) {
        return;
    }
    use_fallback(true);
}

TrayIcon::~TrayIcon()
{
    if (m_presence_check != 0) {
        g_source_remove(m_presence_check);
    }
}

void TrayIcon::use_fallback(bool use)
{
    // The fallback is hidden rather than destroyed, so it can be shown again if the registration
    // is lost.
    if (!use) {
        if (m_fallback) {
            m_fallback->set_visible(false);
        }
        return;
    }
    if (!m_fallback) {
        m_fallback = std::make_unique<XEmbedTrayIcon>(m_icons, [this](const TrayEvent& event) {
            if (m_clicks) {
                m_clicks(event);
            }
        });
    } else {
        m_fallback->set_visible(true);
    }
    // One pending check is enough, even if registration flips several times within the wait.
    if (m_presence_check == 0) {
        m_presence_check = g_timeout_add(presence_patience_ms, &TrayIcon::check_presence, this);
    }
}

gboolean TrayIcon::check_presence(gpointer self_pointer)
{
    auto* self = static_cast<TrayIcon*>(self_pointer);
    // Returning G_SOURCE_REMOVE ends this source; a stale id would make the destructor remove a
    // source that no longer exists.
    self->m_presence_check = 0;
    const bool item = self->m_item && self->m_item->registered();
    const bool docked = self->m_fallback && self->m_fallback->embedded();
    if (!item && !docked) {
        std::cerr << "brenvik-hub: no notification area (no StatusNotifierWatcher and no system tray); "
                     "the tray icon is not shown. The hub keeps running and a second launch still reaches it.\n";
    }
    return G_SOURCE_REMOVE;
}

} // namespace brenvik_hub::linux_shell
