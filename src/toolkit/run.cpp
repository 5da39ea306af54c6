#include "toolkit/app.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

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

std::string glfw_failure(const char* what) {
    return last_glfw_error.empty() ? std::string(what) : last_glfw_error;
}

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

}  // namespace

RunResult run(const std::string& app_name, const WindowOptions& options, const AppFactory& factory) {
    last_glfw_error.clear();
    glfwSetErrorCallback(remember_glfw_error);
    if (glfwInit() != GLFW_TRUE) return {glfw_failure("GLFW could not be initialised")};
    GlfwLibrary library;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    // The size is given in logical pixels; X11 sizes windows in device pixels, so GLFW grows the
    // window by the monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* native = glfwCreateWindow(logical_to_pixels(options.initial_size.width, 1.0f),
                                          logical_to_pixels(options.initial_size.height, 1.0f), app_name.c_str(),
                                          nullptr, nullptr);
    if (native == nullptr) return {glfw_failure("GLFW could not create the window")};
    GlfwWindow window{native};
    glfwMakeContextCurrent(native);
    glfwSwapInterval(options.vsync ? 1 : 0);
    install_input_notes(native);

    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(native, &scale_x, &scale_y);
    float scale = std::max(scale_x, scale_y);
    if (!(scale > 0.0f)) scale = 1.0f;

    ImGuiSession session;
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
    FontAtlas fonts(scale);
    FrameContext context(&fonts);

    session.glfw = ImGui_ImplGlfw_InitForOpenGL(native, true);
    if (!session.glfw) return {"ImGui could not attach to the GLFW window"};
    session.opengl = ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.opengl) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return {std::string("OpenGL 3 could not be set up (OpenGL version: ") +
                (version != nullptr ? version : "unknown") + ")"};
    }

    Window handle{native};
    std::unique_ptr<App> app = factory(CreationContext{handle});
    const Size max = app->max_size();
    glfwSetWindowSizeLimits(native, GLFW_DONT_CARE, GLFW_DONT_CARE,
                            std::isfinite(max.width) ? logical_to_pixels(max.width, scale) : GLFW_DONT_CARE,
                            std::isfinite(max.height) ? logical_to_pixels(max.height, scale) : GLFW_DONT_CARE);

    if (app->warm_up_enabled()) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app->update(context, handle);
        ImGui::EndFrame();
    }

    int frames_due = frames_after_input;
    for (;;) {
        if (frames_due > 0)
            glfwPollEvents();
        else
            wait_for_work(context.pending_repaint());

        if (glfwWindowShouldClose(native) == GLFW_TRUE) {
            if (app->on_close_request()) break;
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
        draw_frame(native, *app, context, handle);
    }
    app->on_exit();
    return {};
}

}  // namespace mosaiko::toolkit
