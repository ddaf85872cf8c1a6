#pragma once

#include <string_view>

// A small window of its own, on its own X connection, that shows a fatal
// error's text (its first few kilobytes, within the screen's height) until the user clicks it, presses a key or closes it through
// the window manager, or the process gets SIGTERM or SIGINT. It needs nothing
// of the program's window, so it works before that exists and from any thread.
// The text shown is also kept in the window's "_LUMORA_MESSAGE" property (UTF-8)
// for tools that read windows.
namespace FatalErrorWindow {

// False when there is no display to show it on.
bool show(std::string_view title, std::string_view latin1Text);

} // namespace FatalErrorWindow
