/*
 * Sets, empties and stores the CLIPBOARD selection through GTK. Each call looks the clipboard up
 * afresh from the default display, so no handle is kept between calls, and a display that is not
 * X11 counts as none.
 */
#include "desktop/desktopclipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

GtkClipboard* Clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

namespace DesktopClipboard {

void SetText(const std::string& utf8) {
    if (GtkClipboard* clipboard = Clipboard())
        gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
}

void Clear() {
    GtkClipboard* clipboard = Clipboard();
    if (!clipboard) return;
    GdkDisplay* display = gdk_display_get_default();
    // GTK first gives up a selection that this program owns; the X request below then covers one
    // held by another client.
    gtk_clipboard_clear(clipboard);
    // Also a foreign owner goes: the selection is left with none.
    gdk_x11_display_error_trap_push(display);
    gdk_selection_owner_set_for_display(display, nullptr, GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME, FALSE);
    gdk_display_flush(display);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void Store() {
    if (GtkClipboard* clipboard = Clipboard()) gtk_clipboard_store(clipboard);
}

}  // namespace DesktopClipboard
