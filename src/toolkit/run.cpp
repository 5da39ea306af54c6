#include "toolkit/app.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/fonts.h"

namespace mosaiko::toolkit {

namespace {

// Frames drawn after an input event: ImGui reacts to some input one frame late (popups, a text
// field that takes focus, hover after a click), so one frame alone would show a stale state.
constexpr int frames_after_input = 3;

std::string last_glfw_error;
bool input_arrived = false;

void remember_glfw_error(int code, const char* description) {
    last_glfw_error = description != nullptr ? description : "GLFW error " + std::to_string(code);
}

std::string glfw_failure(const char* what) { return last_glfw_error.empty() ? std::string(what) : last_glfw_error; }

// These are installed before ImGui's own callbacks, which call them in turn.
void note_window_focus(GLFWwindow*, int) { input_arrived = true; }
void note_cursor_enter(GLFWwindow*, int) { input_arrived = true; }
void note_mouse_button(GLFWwindow*, int, int, int) { input_arrived = true; }
void note_scroll(GLFWwindow*, double, double) { input_arrived = true; }
void note_key(GLFWwindow*, int, int, int, int) { input_arrived = true; }
void note_char(GLFWwindow*, unsigned int) { input_arrived = true; }
void note_cursor_pos(GLFWwindow*, double, double) { input_arrived = true; }
void note_resize(GLFWwindow*, int, int) { input_arrived = true; }
void note_refresh(GLFWwindow*) { input_arrived = true; }
void note_content_scale(GLFWwindow*, float, float) { input_arrived = true; }

void install_input_notes(GLFWwindow* window) {
    glfwSetWindowFocusCallback(window, note_window_focus);
    glfwSetCursorEnterCallback(window, note_cursor_enter);
    glfwSetMouseButtonCallback(window, note_mouse_button);
    glfwSetScrollCallback(window, note_scroll);
    glfwSetKeyCallback(window, note_key);
    glfwSetCharCallback(window, note_char);
    glfwSetCursorPosCallback(window, note_cursor_pos);
    glfwSetFramebufferSizeCallback(window, note_resize);
    glfwSetWindowRefreshCallback(window, note_refresh);
    glfwSetWindowContentScaleCallback(window, note_content_scale);
}

struct GlfwLibrary {
    ~GlfwLibrary() { glfwTerminate(); }
};

struct GlfwWindow {
    GLFWwindow* window;
    ~GlfwWindow() { glfwDestroyWindow(window); }
};

struct ImGuiSession {
    ImGuiSession() {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
    }
    ~ImGuiSession() {
        if (opengl) ImGui_ImplOpenGL3_Shutdown();
        if (glfw) ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    bool glfw = false;
    bool opengl = false;
};

int logical_to_pixels(float size, float scale) { return std::max(1, static_cast<int>(std::lround(size * scale))); }

void draw_frame(GLFWwindow* window, App& app, FrameContext& context, Window& handle) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.update(context, handle);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    const Colour clear = app.clear_colour();
    glClearColor(clear.red, clear.green, clear.blue, clear.alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    app.after_frame();
}

// Sleeps until input arrives or the next requested frame is due.
void wait_for_work(const std::optional<FrameContext::Clock::time_point>& repaint_at) {
    if (!repaint_at) {
        glfwWaitEvents();
        return;
    }
    const auto left = *repaint_at - FrameContext::Clock::now();
    if (left <= FrameContext::Clock::duration::zero()) {
        glfwPollEvents();
        return;
    }
    glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
}

// Opens the window with an OpenGL 3 context made current on this thread and the input notes in
// place, before ImGui installs its own callbacks over them; null when GLFW cannot.
GLFWwindow* open_window(const std::string& app_name, const WindowOptions& options) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    // The size is given in logical pixels; X11 sizes windows in device pixels, so GLFW grows the
    // window by the monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* native = glfwCreateWindow(logical_to_pixels(options.initial_size.width, 1.0f),
                                          logical_to_pixels(options.initial_size.height, 1.0f), app_name.c_str(),
                                          nullptr, nullptr);
    if (native == nullptr) return nullptr;
    glfwMakeContextCurrent(native);
    glfwSwapInterval(options.vsync ? 1 : 0);
    install_input_notes(native);
    return native;
}

// The larger of the window's two content scales; 1 when the platform reports none that is usable.
float content_scale(GLFWwindow* native) {
    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(native, &scale_x, &scale_y);
    const float scale = std::max(scale_x, scale_y);
    return scale > 0.0f ? scale : 1.0f;
}

// The style and settings of the ImGui context that the session has just made.
void set_up_imgui(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
}

// Connects ImGui to the window's input and to OpenGL, noting in the session what to shut down;
// the reason when either refuses.
std::optional<std::string> attach_backends(ImGuiSession& session, GLFWwindow* native) {
    session.glfw = ImGui_ImplGlfw_InitForOpenGL(native, true);
    if (!session.glfw) return "ImGui could not attach to the GLFW window";
    session.opengl = ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.opengl) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return std::string("OpenGL 3 could not be set up (OpenGL version: ") +
               (version != nullptr ? version : "unknown") + ")";
    }
    return std::nullopt;
}

// Makes the application and holds the window to the largest size it accepts.
std::unique_ptr<App> make_app(const AppFactory& factory, Window& handle, float scale) {
    std::unique_ptr<App> app = factory(CreationContext{handle});
    const Size max = app->max_size();
    glfwSetWindowSizeLimits(handle.native, GLFW_DONT_CARE, GLFW_DONT_CARE,
                            std::isfinite(max.width) ? logical_to_pixels(max.width, scale) : GLFW_DONT_CARE,
                            std::isfinite(max.height) ? logical_to_pixels(max.height, scale) : GLFW_DONT_CARE);
    return app;
}

// One frame laid out and never drawn, so that the first frame shown finds its sizes settled.
void warm_up(App& app, FrameContext& context, Window& handle) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.update(context, handle);
    ImGui::EndFrame();
}

// Draws frames while input keeps coming or a repaint falls due, sleeps otherwise, until the
// application lets the window close.
void run_frames(App& app, FrameContext& context, Window& handle, FontAtlas& fonts) {
    GLFWwindow* native = handle.native;
    int frames_due = frames_after_input;
    for (;;) {
        if (frames_due > 0)
            glfwPollEvents();
        else
            wait_for_work(context.pending_repaint());

        if (glfwWindowShouldClose(native) == GLFW_TRUE) {
            if (app.on_close_request()) break;
            glfwSetWindowShouldClose(native, GLFW_FALSE);
        }
        if (input_arrived) {
            input_arrived = false;
            frames_due = frames_after_input;
        }
        if (const auto at = context.pending_repaint(); at && *at <= FrameContext::Clock::now()) {
            context.take_repaint();
            frames_due = std::max(frames_due, 1);
        }
        if (frames_due == 0) continue;
        --frames_due;
        // The last frame showed characters that the atlas lacks, and asked for this frame.
        if (fonts.rebuild_if_needed()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        draw_frame(native, app, context, handle);
    }
}

}  // namespace

// The stages in order; each holder of a resource is declared before what depends on it, so that
// the teardown runs in the reverse order: the application, the fonts, ImGui, the window, GLFW.
RunResult run(const std::string& app_name, const WindowOptions& options, const AppFactory& factory) {
    last_glfw_error.clear();
    glfwSetErrorCallback(remember_glfw_error);
    if (glfwInit() != GLFW_TRUE) return {glfw_failure("GLFW could not be initialised")};
    GlfwLibrary library;

    GLFWwindow* native = open_window(app_name, options);
    if (native == nullptr) return {glfw_failure("GLFW could not create the window")};
    GlfwWindow window{native};
    const float scale = content_scale(native);

    ImGuiSession session;
    set_up_imgui(scale);
    FontAtlas fonts(scale);
    FrameContext context(&fonts);
    if (std::optional<std::string> failure = attach_backends(session, native)) return {std::move(failure)};

    Window handle{native};
    std::unique_ptr<App> app = make_app(factory, handle, scale);
    if (app->warm_up_enabled()) warm_up(*app, context, handle);
    run_frames(*app, context, handle, fonts);
    app->on_exit();
    return {};
}

}  // namespace mosaiko::toolkit
