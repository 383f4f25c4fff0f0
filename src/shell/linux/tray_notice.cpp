#include "shell/linux/tray_notice.hpp"

#include "core/identity.hpp"
#include "core/texts/texts.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <system_error>

namespace brenvik_hub::linux_shell {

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

    const std::string headline(texts::text("notice.notray.heading"));
    const std::string explanation(texts::text("notice.notray.text"));
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_CLOSE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", explanation.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(identity::product_name).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace brenvik_hub::linux_shell
