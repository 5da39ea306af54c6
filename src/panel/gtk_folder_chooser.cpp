#include "panel/gtk_folder_chooser.h"

#include <gtk/gtk.h>

namespace mosaiko::panel {

namespace {

// Lets GTK finish what the dialog left behind (unmapping, focus changes) before we go back to
// our own event loop, which does not run GTK's.
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

std::optional<FolderPath> choose_folder_with_gtk() {
    // GTK would otherwise switch the whole process to the user's locale, and from then on the
    // number boxes would read and write "65,0" in some languages.
    // Only allowed before GTK is first initialised.
    static const bool locale_kept = (gtk_disable_setlocale(), true);
    (void)locale_kept;
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    // The window saves nothing between runs; GTK's own chooser would add every chosen folder to the
    // desktop's list of recent files (~/.local/share/recently-used.xbel).
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Select Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select", "Cancel");
    std::optional<FolderPath> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            // A folder whose path is not text cannot be shown or written into the page.
            if (g_utf8_validate(path, -1, nullptr)) chosen = FolderPath(path);
            g_free(path);
        }
    }
    drain_gtk_events();
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    drain_gtk_events();
    g_object_unref(dialog);
    return chosen;
}

}  // namespace mosaiko::panel
