#include "shell/linux/app_icon.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string>
#include <system_error>

namespace brenvik_hub::linux_shell {

std::vector<GObjectPtr<GdkPixbuf>> application_icons()
{
    static constexpr std::array<const char*, 7> names{"16x16", "24x24",   "32x32",     "48x48",
                                                      "64x64", "128x128", "128x128@2x"};
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    for (const char* name : names) {
        const std::string path = std::string("/com/corvane/stable/icons/") + name + ".png";
        if (auto pixbuf = adopt(gdk_pixbuf_new_from_resource(path.c_str(), nullptr))) {
            icons.push_back(std::move(pixbuf));
        }
    }
    return icons;
}

void use_as_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons)
{
    GList* list = nullptr;
    for (const auto& icon : icons) {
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
