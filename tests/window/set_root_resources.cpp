// Sets the X resources of the display (the root window's RESOURCE_MANAGER), as xrdb does; the
// tests use it to pretend a HiDPI desktop with "Xft.dpi: 192". Usage: set_root_resources TEXT
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "set_root_resources: cannot open the display\n");
        return 1;
    }
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(argv[1]), static_cast<int>(std::strlen(argv[1])));
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
