// orvik-test-xclient INSTANCE CLASS [--no-pid]: maps one window with that WM_CLASS (and its
// _NET_WM_PID unless told not to), prints "window ID" and stays until the X server goes away or
// it is terminated.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Puts up one plain window whose class and process id the caller chooses, then idles on its
// events. main sets the properties before it maps the window, so they are already there when a
// window manager or a focus source first looks at it. atom asks the server for an atom by name,
// frees the reply and gives XCB_ATOM_NONE when there is none.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INSTANCE CLASS [--no-pid]\n", argv[0]);
        return 2;
    }
    const bool withPid = !(argc > 3 && std::strcmp(argv[3], "--no-pid") == 0);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 1;
    // xcb_connect reports the display's preferred screen as a number only, so the iterator is
    // stepped that many times to reach it.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    // WM_CLASS is two strings, each closed by a null: "orvik-alpha\0OrvikAlpha\0". The length
    // comes from size(), as strlen would stop after the instance.
    std::string wmClass = std::string(argv[1]) + '\0' + argv[2] + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(std::strlen(argv[2])), argv[2]);
    if (withPid) {
        const std::uint32_t pid = std::uint32_t(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &pid);
    }
    xcb_map_window(c, window);
    // Sends the buffered requests before the id is announced.
    xcb_flush(c);
    std::printf("window %u\n", window);
    // Into a pipe stdout is buffered, and the reader would wait for the line in vain.
    std::fflush(stdout);
    // Returns null once the connection breaks, which ends the loop.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c))
        std::free(event);
    xcb_disconnect(c);
    return 0;
}
