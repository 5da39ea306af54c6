#include <cstdio>
#include <cstdlib>
#include <memory>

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

}  // namespace

// Command-line arguments are not read: every run starts from the same defaults.
int main() {
    mosaiko::keep_standard_streams_open();
    mosaiko::ignore_broken_pipes();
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
