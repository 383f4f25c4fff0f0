#include "shell/linux/tray_notice.hpp"

#include "core/identity.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <system_error>

namespace brenvik_hub::linux_shell {

namespace {

constexpr const char* headline = "This desktop shows no tray icons";
constexpr const char* explanation =
    "Corvane Stable keeps running without its icon. Start it again from the application menu to open "
    "its controls, including Quit.\n\nOn GNOME, the AppIndicator extension gives the top bar a tray: "
    "install the package gnome-shell-extension-appindicator and turn the extension on. The icon then "
    "appears at once.";

} // namespace

void tell_once_there_is_no_tray(const std::filesystem::path& data_folder)
{
    // Without a data folder there is nowhere to remember it: the user hears it at each start.
    if (!data_folder.empty()) {
        std::error_code error;
        const auto marker = data_folder / no_tray_marker;
        if (std::filesystem::exists(marker, error)) {
            return;
        }
        std::filesystem::create_directories(data_folder, error);
        std::ofstream(marker) << "told\n";
    }

    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_CLOSE, "%s", headline);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", explanation);
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(identity::product_name).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace brenvik_hub::linux_shell
