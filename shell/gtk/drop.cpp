// Outside drags over the web view. Drags that start inside the program (a
// page's own drag and drop) go to the web view untouched; drags from other
// programs never reach the page: file drags show the copy cursor and do
// nothing when dropped, everything else is refused.
#include "drop.hpp"

#include "drop_state.hpp"

namespace tolvane::shell {
namespace {

bool from_outside(GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) == nullptr;
}

bool carries_files(GdkDragContext* context) {
    for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
        bool uri_list = g_strcmp0(name, "text/uri-list") == 0;
        g_free(name);
        if (uri_list) return true;
    }
    return false;
}

gboolean on_motion(GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!from_outside(context)) return FALSE;
    auto* state = static_cast<DropTargetState*>(data);
    DropEffect effect =
        state->in_progress() ? state->over(x, y) : state->enter(carries_files(context), {}, x, y);
    gdk_drag_status(context, effect == DropEffect::copy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0),
                    time);
    g_signal_stop_emission_by_name(w, "drag-motion");
    return TRUE;
}

void on_leave(GtkWidget* w, GdkDragContext* context, guint, gpointer data) {
    if (!from_outside(context)) return;
    static_cast<DropTargetState*>(data)->leave();
    g_signal_stop_emission_by_name(w, "drag-leave");
}

gboolean on_drop(GtkWidget* w, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!from_outside(context)) return FALSE;
    DropEffect effect = static_cast<DropTargetState*>(data)->drop({}, x, y);
    gtk_drag_finish(context, effect == DropEffect::copy, FALSE, time);
    g_signal_stop_emission_by_name(w, "drag-drop");
    return TRUE;
}

void on_data_received(GtkWidget* w, GdkDragContext* context, gint, gint, GtkSelectionData*, guint, guint,
                      gpointer) {
    if (from_outside(context)) g_signal_stop_emission_by_name(w, "drag-data-received");
}

}  // namespace

void install_file_drop_target(GtkWidget* webview) {
    auto* state = new DropTargetState();
    g_object_set_data_full(G_OBJECT(webview), "tolvane-drop", state,
                           [](gpointer p) { delete static_cast<DropTargetState*>(p); });
    g_signal_connect(webview, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(webview, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drop), state);
    g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_data_received), state);
}

}  // namespace tolvane::shell
