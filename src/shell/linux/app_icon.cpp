#include "shell/linux/app_icon.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string>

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

} // namespace brenvik_hub::linux_shell
