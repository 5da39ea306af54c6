#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "gallery/console.h"
#include "panel/gtk_folder_chooser.h"
#include "panel/panel.h"
#include "state/mosaiko.h"
#include "toolkit/app.h"

namespace {

// The application object: the record, drawn as the control panel on every frame.
class MosaikoApp final : public mosaiko::toolkit::App {
public:
    void update(mosaiko::toolkit::FrameContext& context, mosaiko::toolkit::Window&) override {
        mosaiko::panel::update(context, record_, mosaiko::panel::choose_folder_with_gtk);
    }

private:
    mosaiko::Mosaiko record_;
};

constexpr char usage[] = "Usage: mosaiko [--help | --version]\n";

// The window takes no options: every run starts from the same defaults. Only --help and --version
// are answered, on standard output and before any window or GTK starts, so that they also work
// without a display. Anything else is refused. Answers the exit status to leave with at once, or
// none to open the window.
std::optional<int> answer_arguments(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--version") {
        std::fputs("mosaiko " MOSAIKO_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
        std::fputs("Mosaiko makes a static web gallery of a folder of pictures, in a window.\n", stdout);
        std::fputs(usage, stdout);
        std::fputs("The window takes no other arguments; mosaiko-cli runs the same job from the command line.\n",
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const bool known = argument == "--version" || argument == "--help" || argument == "-h";
    std::fprintf(stderr, "mosaiko: unexpected argument '%s'\n%s", known ? argv[2] : argv[1], usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mosaiko::keep_standard_streams_open();
    mosaiko::ignore_broken_pipes();
    if (const std::optional<int> status = answer_arguments(argc, argv)) return *status;
    mosaiko::toolkit::WindowOptions options;
    options.initial_size = {320.0f, 240.0f};
    const mosaiko::toolkit::RunResult result =
        mosaiko::toolkit::run("Mosaiko", options, [](const mosaiko::toolkit::CreationContext&) {
            return std::make_unique<MosaikoApp>();
        });
    if (!result.ok()) {
        std::fprintf(stderr, "Error: %s\n", result.failure->c_str());
        return 1;
    }
    // A job may still be running: its thread ends with the process. Leaving through _Exit skips
    // the destructors of static objects such as the work pool, which that thread may still use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
