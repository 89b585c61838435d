// Message boxes for start-up failures, also printed to standard error.
#pragma once

// Prints "caption: text" to standard error, then shows the modal dialog
// when one is installed and a display is available.
void vark_message_box(const char *caption, const char *text);

// The dialog that shows a message box. Per process: the window library puts
// its own in place with vark_install_message_box_dialog (platform/window.h);
// until then it does nothing and message boxes are only printed.
extern void (*message_box_dialog)(const char *caption, const char *text);

// True when the environment names a display that a message box can appear
// on: not SDL's offscreen or dummy video driver, and DISPLAY or WAYLAND_DISPLAY set.
bool message_box_display_available();
