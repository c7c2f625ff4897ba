/*
 * Tracks a GtkWindow's geometry for the window-state keeper and reports it in physical pixels.
 * Configure and window-state signals restart a short settle timer. When it fires, the window's
 * frame position and inner size are compared with the last reported values, and only changes
 * become moved or resized events. A restore hands in a hold that stays held while the fallback
 * timer runs, and the first settle after it becomes the new baseline instead of a report. A close
 * request flushes any pending settle before reporting itself, and destroy detaches the wrapper
 * from its timers and from the registry of live windows that the exit save walks.
 */
#include "keeper_window_gtk.hpp"

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

// Quiet time after the last configure or state event before the window's
// geometry is reported: a maximize arrives as a burst of configures with the
// state change among them, and only the settled result is a real move.
constexpr guint kSettleMs = 120;
// A restore's hold on the guard is let go once the window's own resulting
// events have settled, or after this long if none come (a hidden window).
constexpr guint kRestoreFallbackMs = 1000;

// Keeps a physical coordinate inside the allowed window range before it is divided down to logical
// pixels.
std::int32_t clamp_coordinate(std::int32_t v) {
    return std::clamp(v, MIN_WINDOW_COORDINATE, MAX_WINDOW_COORDINATE);
}

// Every accessor returns this once forget() has cleared window_, which happens on the GtkWindow's
// destroy signal.
Error window_gone() {
    return Error{"Window", "the window no longer exists"};
}

class GtkKeeperWindow;
// A non-owning list of the wrappers whose windows still exist: each constructor adds itself and
// forget() removes it. It is a function-local static so it exists before the first window
// attaches.
std::vector<GtkKeeperWindow*>& registry() {
    static std::vector<GtkKeeperWindow*> windows;
    return windows;
}

class GtkKeeperWindow final : public KeeperWindow {
public:
    GtkKeeperWindow(const WindowStateKeeper& keeper, GtkWindow* window, std::string label)
        : keeper_(keeper), window_(window), label_(std::move(label)) {
        registry().push_back(this);
    }
    ~GtkKeeperWindow() override { forget(); }

    // The window is being destroyed: stop everything that refers to it.
    void forget() {
        // Both timers carry this object as their data, so they are removed before it can go away.
        // Zeroing the ids makes the second call (the destructor after the destroy signal) do
        // nothing.
        if (settle_timer_ != 0) g_source_remove(settle_timer_);
        if (fallback_timer_ != 0) g_source_remove(fallback_timer_);
        settle_timer_ = fallback_timer_ = 0;
        // Letting go of any restore hold here releases the guard even if no settle ever came.
        hold_.reset();
        window_ = nullptr;
        auto& r = registry();
        r.erase(std::remove(r.begin(), r.end(), this), r.end());
    }

    // Both geometry signals only restart the settle timer; delete and destroy carry the close
    // request and the teardown.
    void connect() {
        g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    }

    WindowStateKeeper& keeper() { return keeper_; }

    std::string label() const override { return label_; }

    Result<bool> is_maximized() override {
        if (window_ == nullptr) return window_gone();
        return gtk_window_is_maximized(window_) != FALSE;
    }
    Result<bool> is_minimized() override { return state_flag(GDK_WINDOW_STATE_ICONIFIED); }
    Result<bool> is_fullscreen() override { return state_flag(GDK_WINDOW_STATE_FULLSCREEN); }
    Result<bool> is_decorated() override {
        if (window_ == nullptr) return window_gone();
        return gtk_window_get_decorated(window_) != FALSE;
    }
    Result<bool> is_visible() override {
        if (window_ == nullptr) return window_gone();
        return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    }
    Result<PhysicalSize> inner_size() override {
        if (window_ == nullptr) return window_gone();
        int w = 0;
        int h = 0;
        gtk_window_get_size(window_, &w, &h);
        // Example: a GTK size of 800×600 on a scale-2 window reports 1600×1200, and a negative
        // side counts as zero.
        const int s = scale();
        return PhysicalSize{static_cast<std::uint32_t>(std::max(w, 0) * s),
                            static_cast<std::uint32_t>(std::max(h, 0) * s)};
    }
    Result<PhysicalPosition> outer_position() override {
        if (window_ == nullptr) return window_gone();
        const int s = scale();
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // A mapped window reports its frame extents, which include the decorations. Before
        // mapping, only GTK's own requested position is known.
        if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalPosition{frame.x * s, frame.y * s};
        }
        int x = 0;
        int y = 0;
        gtk_window_get_position(window_, &x, &y);
        return PhysicalPosition{x * s, y * s};
    }
    Result<void> set_decorations(bool decorated) override {
        if (window_ == nullptr) return window_gone();
        gtk_window_set_decorated(window_, decorated);
        return success();
    }
    Result<void> set_outer_position(PhysicalPosition p) override {
        if (window_ == nullptr) return window_gone();
        const int s = scale();
        // Integer division truncates, so physical x 1601 at scale 2 moves the window to logical
        // 800.
        gtk_window_move(window_, clamp_coordinate(p.x) / s, clamp_coordinate(p.y) / s);
        return success();
    }
    Result<void> set_inner_size(PhysicalSize size) override {
        if (window_ == nullptr) return window_gone();
        const auto s = static_cast<std::uint32_t>(scale());
        // Each side is divided down and kept at least 1, so a zero width still asks for a 1-pixel
        // window.
        gtk_window_resize(window_, static_cast<int>(std::max<std::uint32_t>(size.width / s, 1)),
                          static_cast<int>(std::max<std::uint32_t>(size.height / s, 1)));
        return success();
    }
    Result<void> maximize() override {
        if (window_ == nullptr) return window_gone();
        gtk_window_maximize(window_);
        return success();
    }
    Result<void> set_fullscreen(bool fullscreen) override {
        if (window_ == nullptr) return window_gone();
        if (fullscreen) {
            gtk_window_fullscreen(window_);
        } else {
            gtk_window_unfullscreen(window_);
        }
        return success();
    }
    Result<void> show() override {
        if (window_ == nullptr) return window_gone();
        gtk_widget_show(GTK_WIDGET(window_));
        return success();
    }
    Result<void> set_focus() override {
        if (window_ == nullptr) return window_gone();
        gtk_window_present(window_);
        return success();
    }
    Result<std::vector<MonitorArea>> monitors() override {
        if (window_ == nullptr) return window_gone();
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        std::vector<MonitorArea> areas;
        const int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle g{};
            gdk_monitor_get_geometry(monitor, &g);
            // Each monitor is scaled by its own factor, not the window's.
            const int s = gdk_monitor_get_scale_factor(monitor);
            areas.push_back({{g.x * s, g.y * s},
                             {static_cast<std::uint32_t>(std::max(g.width, 0) * s),
                              static_cast<std::uint32_t>(std::max(g.height, 0) * s)}});
        }
        return areas;
    }

    // Moves and resizes the restore causes reach us later, from the main
    // loop; the guard stays held until they have settled.
    void keep_restoring_guard(RestoringGuard::Hold hold) override {
        // A newer hold replaces an earlier one and the fallback timer restarts, so the 1000 ms
        // count runs from the latest restore.
        hold_ = std::move(hold);
        if (fallback_timer_ != 0) g_source_remove(fallback_timer_);
        fallback_timer_ = g_timeout_add(kRestoreFallbackMs, on_fallback, this);
    }

private:
    WindowStateKeeper keeper_;
    GtkWindow* window_;
    std::string label_;
    RestoringGuard::Hold hold_;
    guint settle_timer_ = 0;
    guint fallback_timer_ = 0;
    // These stay empty until the first settle, so that settle counts as both a move and a resize
    // unless a restore hold turns it into the baseline.
    std::optional<PhysicalPosition> reported_position_;
    std::optional<PhysicalSize> reported_size_;

    // Never below 1, so the divisions in the setters cannot divide by zero.
    int scale() const { return std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window_)), 1); }

    Result<bool> state_flag(GdkWindowState flag) {
        if (window_ == nullptr) return window_gone();
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk == nullptr) return false;  // not realized: neither minimized nor fullscreen
        return (gdk_window_get_state(gdk) & flag) != 0;
    }

    void schedule_settle() {
        if (settle_timer_ != 0) g_source_remove(settle_timer_);
        // Each event pushes the deadline back, so a maximize's burst of configures produces a
        // single settle 120 ms after the last of them.
        settle_timer_ = g_timeout_add(kSettleMs, on_settled, this);
    }

    void settled() {
        const auto position = outer_position();
        const auto size = inner_size();
        // This fails only once the window is gone, and nothing is recorded then.
        if (!position || !size) return;
        const bool moved = reported_position_ != *position;
        const bool resized = reported_size_ != *size;
        reported_position_ = *position;
        reported_size_ = *size;
        if (hold_is_held()) {
            // These are the restore's own effects: they set the baseline.
            hold_.reset();
            if (fallback_timer_ != 0) g_source_remove(fallback_timer_);
            fallback_timer_ = 0;
            return;
        }
        if (moved)
            track_window_state(keeper_, *this, WindowEvent::moved(position->x, position->y), keeper_.flags);
        if (resized)
            track_window_state(keeper_, *this, WindowEvent::resized(size->width, size->height),
                               keeper_.flags);
    }

    // The fallback timer stands for the hold: it runs exactly while hold_ is stored and not yet
    // released by a settle or by the timeout.
    bool hold_is_held() const { return fallback_timer_ != 0; }

    static gboolean on_settled(gpointer data) {
        auto* self = static_cast<GtkKeeperWindow*>(data);
        // The id is zeroed before settled() runs, so no later code removes a source that is
        // already ending by returning G_SOURCE_REMOVE.
        self->settle_timer_ = 0;
        self->settled();
        return G_SOURCE_REMOVE;
    }
    static gboolean on_fallback(gpointer data) {
        auto* self = static_cast<GtkKeeperWindow*>(data);
        self->fallback_timer_ = 0;
        // No settle came within the fallback time, so the hold is dropped and the reported
        // baseline is left as it was.
        self->hold_.reset();
        return G_SOURCE_REMOVE;
    }
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        static_cast<GtkKeeperWindow*>(data)->schedule_settle();
        return FALSE;
    }
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
        static_cast<GtkKeeperWindow*>(data)->schedule_settle();
        return FALSE;
    }
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkKeeperWindow*>(data);
        // Geometry still waiting to settle is part of what the close keeps.
        if (self->settle_timer_ != 0) {
            g_source_remove(self->settle_timer_);
            self->settle_timer_ = 0;
            // The close reports the flushed move or resize first, so the state written for the
            // close already includes it.
            self->settled();
        }
        track_window_state(self->keeper_, *self, WindowEvent::close_requested(), self->keeper_.flags);
        return FALSE;  // the keeper never keeps a window open
    }
    static void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkKeeperWindow*>(data)->forget(); }
};

}  // namespace

void attach_window_state_keeper(const WindowStateKeeper& keeper, GtkWindow* window,
                                const std::string& label) {
    // The window owns the wrapper: the object data's destroy notify deletes it when the window
    // drops that data, and forget() has normally run on destroy before that.
    auto* keeper_window = new GtkKeeperWindow(keeper, window, label);
    g_object_set_data_full(G_OBJECT(window), "tolvane-window-state-keeper", keeper_window,
                           [](gpointer p) { delete static_cast<GtkKeeperWindow*>(p); });
    // window_created runs before the signals are connected. Geometry events caused by a restore
    // arrive later from the main loop and are then caught by the settle timer and the hold.
    window_created(keeper_window->keeper(), *keeper_window);
    keeper_window->connect();
}

std::vector<KeeperWindow*> live_keeper_windows() {
    // A snapshot of the registry's pointers at the time of the call.
    return {registry().begin(), registry().end()};
}

Result<void> save_window_states_at_exit(WindowStateKeeper& keeper) {
    // Writes the state of every window still registered, using the keeper's own flags.
    return write_window_state_file(keeper, live_keeper_windows(), keeper.flags);
}

}  // namespace tolvane
