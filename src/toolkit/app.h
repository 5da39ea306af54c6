#pragma once

// The toolkit's side of an application: the hooks it implements (the per-frame update, closing,
// the saved-state wishes the toolkit answers by saving nothing), the window's options, and the
// factory that makes it once the window exists; the event loop runs on GLFW and OpenGL.

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/frame_context.h"

struct GLFWwindow;

namespace mosaiko::toolkit {

// The native window, for applications that want to reach it.
struct Window {
    GLFWwindow* native = nullptr;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
};

struct Colour {
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;
};

// How the window opens. Sizes are logical pixels: they grow with the monitor's content scale.
struct WindowOptions {
    Size initial_size{800.0f, 600.0f};
    bool resizable = true;
    bool vsync = true;
};

// Handed to the factory before the first frame.
struct CreationContext {
    Window window;
};

// The application that the toolkit drives. The toolkit keeps no storage, so there is nothing to
// save or restore: the hooks about saved state exist so that an application can state its wish,
// and the toolkit honours them by saving nothing.
class App {
public:
    virtual ~App() = default;

    // Builds the user interface of one frame.
    virtual void update(FrameContext& context, Window& window) = 0;
    // Called with the storage to save into; never called while the toolkit has none.
    virtual void save() {}
    // Asked when the user closes the window; false keeps it open.
    virtual bool on_close_request() { return true; }
    // The last call before the window goes away.
    virtual void on_exit() {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
    virtual Size max_size() const {
        return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    }
    virtual Colour clear_colour() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    virtual bool persist_window() const { return true; }
    virtual bool persist_ui_memory() const { return true; }
    // Whether to lay out one invisible frame before the first one that is shown.
    virtual bool warm_up_enabled() const { return false; }
    // Called after each frame has been drawn and shown.
    virtual void after_frame() {}
};

using AppFactory = std::function<std::unique_ptr<App>(const CreationContext&)>;

// Success, or why the window could not run: GLFW's or OpenGL's own description.
struct RunResult {
    std::optional<std::string> failure;
    bool ok() const { return !failure.has_value(); }
};

// Opens a window titled `app_name`, makes the application with `factory` and runs the event loop
// on the calling thread until the window is closed.
RunResult run(const std::string& app_name, const WindowOptions& options, const AppFactory& factory);

}  // namespace mosaiko::toolkit
