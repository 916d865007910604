// The kiv command: runs one result operation and prints its record as JSON.
#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app("kiv: agent processes (owls) on one machine exchange text messages.", "kiv");
    app.set_version_flag("-V,--version", std::string("kiv ") + KIV_VERSION);
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::cerr << "kiv: " << error.what() << " (try kiv --help)\n";
        return 2;
    }
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    return 0;
}
