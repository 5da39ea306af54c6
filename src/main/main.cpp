#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "files/console.h"
#include "imaging/codec_plugins.h"
#include "panel/gtk_folder_chooser.h"
#include "panel/panel.h"
#include "state/mosaiko.h"
#include "toolkit/app.h"

namespace {

// The application object: the record, drawn as the control panel on every frame.
class MosaikoApp final : public mosaiko::toolkit::App {
public:
    // The window closed during a job: the job takes no new picture, and its steps under way finish
    // and are recorded (an album site's next run then makes only the rest), before the program
    // ends. A step takes seconds at the most; should one hang, the program ends after a minute.
    ~MosaikoApp() override {
        if (!record_.job || record_.job->finished()) return;
        mosaiko::panel::job_stop_request().store(1);
        (void)record_.job->wait_for(std::chrono::minutes(1));
    }

    void update(mosaiko::toolkit::FrameContext& context, mosaiko::toolkit::Window&) override {
        mosaiko::panel::update(context, record_, mosaiko::panel::choose_folder_with_gtk);
    }

private:
    mosaiko::Mosaiko record_;
};

// The window takes no options: every run starts from the same defaults, and other arguments are
// ignored (a launcher may pass a file or folder). Only a lone --version or --help is answered, on
// standard output and before any window or GTK starts, so that both also work without a display.
// Answers the exit status to leave with at once, or none to open the window.
std::optional<int> answer_arguments(int argc, char** argv) {
    if (argc != 2) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == "--version") return mosaiko::print_line("mosaiko " MOSAIKO_VERSION) ? 1 : 0;
    if (argument == "--help" || argument == "-h") {
        const mosaiko::MaybeFailure failed = mosaiko::print_line(
            "Mosaiko makes a static web gallery of a folder of pictures, or with \"Albums\" an album site\n"
            "of a whole folder tree, in a window.\n"
            "Usage: mosaiko [--help | --version]\n"
            "The window takes no other arguments; mosaiko-cli runs the same job from the command line.");
        return failed ? 1 : 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    mosaiko::keep_standard_streams_open();
    mosaiko::ignore_broken_pipes();
    mosaiko::ignore_codec_plugin_folders_from_the_environment();  // before any thread: see codec_plugins.h
    if (const std::optional<int> status = answer_arguments(argc, argv)) return *status;
    mosaiko::toolkit::WindowOptions options;
    options.initial_size = {320.0f, 240.0f};
    const mosaiko::toolkit::RunResult result = mosaiko::toolkit::run(
        "Mosaiko", options, [](const mosaiko::toolkit::CreationContext&) { return std::make_unique<MosaikoApp>(); });
    if (!result.ok()) {
        mosaiko::print_diagnostic("Error: " + *result.failure);
        return 1;
    }
    // A job may still be running: its thread ends with the process. Leaving through _Exit skips
    // the destructors of static objects such as the work pool, which that thread may still use.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
