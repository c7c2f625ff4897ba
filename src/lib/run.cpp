/*
 * Starts the program and runs it for its whole life. It installs fault hooks and picks compositing
 * before any thread exists. It then gives a shell builder its service plugins, a shared Zoom, and
 * the command, setup and menu handlers. The application context is built from the asset table on
 * its own thread with an 8 MiB stack, and that thread is joined before the context moves into
 * builder.build. A failed build ends in fatal_fault; otherwise the app's run loop takes over.
 */
#include "run.hpp"

#include <pthread.h>

#include <optional>

#include "app.hpp"
#include "app_context.hpp"
#include "commands.hpp"
#include "fault.hpp"
#include "focus.hpp"
#include "main_window.hpp"
#include "menu.hpp"
#include "renderer_probe.hpp"
#include "services.hpp"

namespace tolvane {
namespace {

// What moves to the context thread, and the slot it fills. The main thread
// reads the slot only after the join.
struct ContextTask {
    AssetTable assets;
    std::optional<ApplicationContext> result;
};

void* build_context_thread(void* arg) {
    auto* task = static_cast<ContextTask*>(arg);
    task->result = build_application_context(std::move(task->assets));
    return nullptr;
}

ApplicationContext build_context_on_own_thread(AssetTable assets) {
    ContextTask task{std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 8 × 1024 × 1024 = 8388608 bytes; the attribute object is destroyed right after
    // pthread_create, whether or not creation succeeded.
    pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, build_context_thread, &task);
    pthread_attr_destroy(&attr);
    if (err != 0)
        fatal_fault("unable to create thread with 8MiB stack: " + os_error_diagnostic(err),
                    "src\\lib:282:14");
    pthread_setname_np(thread, "context");
    // The join makes build_context_thread's write to task.result finish before the read below.
    pthread_join(thread, nullptr);
    return std::move(*task.result);
}

}  // namespace

void run() {
    install_fault_hooks();
    // Before the first thread: it may set a variable of the environment.
    shell::choose_compositing();
    shell::Builder builder;
    builder.plugin(shell::single_instance_service(focus_main_window));
    builder.plugin(shell::window_state_service(WINDOW_STATE_FILE_NAME, REMEMBER_ALL));
    builder.plugin(shell::notification_service());
    builder.plugin(shell::opener_service());
    builder.manage(std::make_shared<Zoom>());
    builder.invoke_handler(handle_command);
    builder.setup(setup_main_window);
    builder.on_menu_event(handle_menu_event);

    AssetTable assets = build_asset_table();
    ApplicationContext context = build_context_on_own_thread(std::move(assets));

    Result<std::unique_ptr<shell::App>> app = builder.build(std::move(context));
    if (!app) fatal_fault("Tolvane başlatılamadı: " + app.error().diagnostic(), "src\\lib:283:10");
    (*app)->run();
}

}  // namespace tolvane
