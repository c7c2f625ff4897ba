// Sanitizer builds only, compiled into every executable and the web-process
// extension. With GCC, UBSan's runtime is a library of its own beside ASan's
// and never applies the log_path of UBSAN_OPTIONS: its reports would go to
// standard error, which tests often do not keep. So as each program starts
// (or the extension is loaded), UBSan's runtime is pointed at that path.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string log_path_of(const char* options) {
    if (options == nullptr) return {};
    constexpr std::string_view kLogPath = "log_path=";
    std::string_view all(options);
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find_first_of(": ", at);
        if (end == std::string_view::npos) end = all.size();
        std::string_view option = all.substr(at, end - at);
        if (option.substr(0, kLogPath.size()) == kLogPath) return std::string(option.substr(kLogPath.size()));
        at = end + 1;
    }
    return {};
}

__attribute__((constructor)) void route_ubsan_reports() {
    const std::string path = log_path_of(std::getenv("UBSAN_OPTIONS"));
    if (path.empty()) return;
    void* runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (runtime == nullptr) return;
    using SetReportPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetReportPath>(dlsym(runtime, "__sanitizer_set_report_path")))
        set(path.c_str());
    dlclose(runtime);
}

}  // namespace
