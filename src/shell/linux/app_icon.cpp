#include "shell/linux/app_icon.hpp"

#include <gtk/gtk.h>

#include <array>
#include <span>
#include <string>
#include <system_error>

namespace brenvik_hub::linux_shell {

namespace {

// Decoded as PNG outright: a loader that has to guess the type reads the shared MIME database
// first, which the hub would keep mapped for nothing.
GObjectPtr<GdkPixbuf> decode_png(const std::string& resource)
{
    GBytesPtr bytes(g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!bytes || !loader) {
        return {};
    }
    gsize size = 0;
    const auto* data = static_cast<const guchar*>(g_bytes_get_data(bytes.get(), &size));
    const bool written = gdk_pixbuf_loader_write(loader.get(), data, size, nullptr) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
    if (!written || !closed) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf == nullptr ? GObjectPtr<GdkPixbuf>{} : adopt(GDK_PIXBUF(g_object_ref(pixbuf)));
}

std::vector<GObjectPtr<GdkPixbuf>> decode_icons(std::span<const char* const> names)
{
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    for (const char* name : names) {
        const std::string path = std::string("/com/corvane/stable/icons/") + name + ".png";
        if (auto pixbuf = decode_png(path)) {
            icons.push_back(std::move(pixbuf));
        }
    }
    return icons;
}

} // namespace

std::vector<GObjectPtr<GdkPixbuf>> application_icons()
{
    static constexpr std::array<const char*, 7> names{"16x16", "24x24",   "32x32",     "48x48",
                                                      "64x64", "128x128", "128x128@2x"};
    return decode_icons(names);
}

std::vector<GObjectPtr<GdkPixbuf>> tray_icons()
{
    static constexpr std::array<const char*, 8> names{"tray-16", "tray-22", "tray-24",  "tray-32",
                                                      "tray-48", "tray-64", "tray-128", "tray-256"};
    return decode_icons(names);
}

void use_as_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons)
{
    // Up to 128 px, as GTK asks of window icons: the 256 px image (for the tray on dense
    // screens) would also stay in the X connection's shared-memory pool, 256 KiB for life.
    constexpr int largest_window_icon = 128;
    GList* list = nullptr;
    for (const auto& icon : icons) {
        if (gdk_pixbuf_get_width(icon.get()) > largest_window_icon) {
            continue;
        }
        list = g_list_append(list, icon.get());
    }
    // GTK takes its own references.
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
}

bool hicolor_has_icon(const std::vector<std::filesystem::path>& icon_folders, std::string_view name)
{
    for (const auto& base : icon_folders) {
        std::error_code error;
        // One folder per size ("16x16", "scalable", …), each with its "apps" context.
        for (std::filesystem::directory_iterator size(base / "hicolor", error), end; !error && size != end;
             size.increment(error)) {
            for (const char* extension : {".png", ".svg"}) {
                const auto file = size->path() / "apps" / (std::string(name) + extension);
                std::error_code unreadable;
                if (std::filesystem::is_regular_file(file, unreadable)) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::vector<std::filesystem::path> icon_base_folders()
{
    std::vector<std::filesystem::path> folders{std::filesystem::path(g_get_home_dir()) / ".icons",
                                               std::filesystem::path(g_get_user_data_dir()) / "icons"};
    for (const gchar* const* data = g_get_system_data_dirs(); *data != nullptr; ++data) {
        folders.push_back(std::filesystem::path(*data) / "icons");
    }
    return folders;
}

} // namespace brenvik_hub::linux_shell
