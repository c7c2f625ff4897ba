// Prints the document-start scripts a web view would get, as a JSON array,
// so the page-script harness runs exactly what the program renders.
//   page_scripts_dump KEY WINDOW_LABEL WEBVIEW_LABEL
#include "page_scripts.hpp"

#include <nlohmann/json.hpp>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: page_scripts_dump KEY WINDOW_LABEL WEBVIEW_LABEL\n";
        return 2;
    }
    using namespace tolvane::page_scripts;
    auto scripts = PageScripts::create(embedded_scripts(), argv[1]);
    if (!scripts) {
        std::cerr << scripts.error().diagnostic() << "\n";
        return 1;
    }
    auto list = scripts->document_start_scripts(argv[2], argv[3]);
    if (!list) {
        std::cerr << list.error().diagnostic() << "\n";
        return 1;
    }
    std::cout << nlohmann::json(*list).dump() << "\n";
    return 0;
}
