/* Sends a window the window manager's close request (WM_DELETE_WINDOW).
 *   close_request <window id> [--expect-iconify]
 * With --expect-iconify it then waits (60 s at most) for the client's
 * request to iconify that window (ICCCM WM_CHANGE_STATE, IconicState), which
 * a client sends to the root window: exit 0 when it came, 1 when not. No
 * window manager is needed; this only watches the root. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Window target = (Window)strtoul(argv[1], NULL, 0);
  const int expect_iconify = argc > 2 && strcmp(argv[2], "--expect-iconify") == 0;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);

  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)delete_window;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, target, False, NoEventMask, &event);
  XSync(display, False);
  if (!expect_iconify) {
    XCloseDisplay(display);
    return 0;
  }
  const time_t until = time(NULL) + 60;
  while (time(NULL) < until) {
    while (XPending(display)) {
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == change_state &&
          event.xclient.window == target && event.xclient.data.l[0] == IconicState) {
        printf("iconify requested\n");
        XCloseDisplay(display);
        return 0;
      }
    }
    struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, 500);
  }
  XCloseDisplay(display);
  return 1;
}
