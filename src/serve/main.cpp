// spotplan-serve: the web page for planners. Plans each campaign dropped on
// the page with spotplan and spotplan-report, in a folder of its own.
#include <cstdlib>
#include <iostream>

#include "serve/serve.h"

int main(int argc, char** argv) {
    try {
        const sp::serve::Settings settings = sp::serve::parse_settings(
            std::vector<std::string>(argv + 1, argv + argc), std::getenv("SPOTPLAN_SERVE_TOKEN"));
        return sp::serve::serve(settings);
    } catch (const sp::serve::UsageError& e) {
        const std::string text = e.what();
        const bool help = text == sp::serve::usage_text();
        (help ? std::cout : std::cerr) << (help ? "" : "Error: ") << text << (help ? "" : "\n" + sp::serve::usage_text());
        return help ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }
}
