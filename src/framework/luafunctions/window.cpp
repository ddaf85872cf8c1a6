/*
 * Exposes the window and mouse objects to Lua scripts as the singletons g_window and g_mouse. Each
 * of the two functions registers a singleton name, then binds script names to C++ member functions
 * together with the object they run on. No state is kept here: a script call goes through the
 * binder straight to the global object. The script names are plain strings, so the compiler does
 * not notice when one stops matching what scripts use.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platformwindow.h"

namespace luafunctions {

// Through member pointers, so the virtual operations reach the platform's window class.
void registerWindow()
{
    // The binds below share this one base-class pointer, so the object type agrees with the
    // PlatformWindow member pointers whatever the concrete type of g_window is. Only the address
    // is handed over, so the window object has to outlive the bindings.
    PlatformWindow* window = &g_window;
    // The singleton is registered before the first bind that refers to it by name; keep this line
    // ahead of the binds. The string has to be spelled the same in every bind below.
    g_lua.registerSingletonClass("g_window");
    // The quoted name is what scripts call, and the member pointer decides what runs. Renaming the
    // C++ method therefore leaves scripts working as long as the string stays the same.
    g_lua.bindSingletonFunction("g_window", "move", &PlatformWindow::move, window);
    g_lua.bindSingletonFunction("g_window", "resize", &PlatformWindow::resize, window);
    g_lua.bindSingletonFunction("g_window", "show", &PlatformWindow::show, window);
    g_lua.bindSingletonFunction("g_window", "hide", &PlatformWindow::hide, window);
    g_lua.bindSingletonFunction("g_window", "poll", &PlatformWindow::poll, window);
    g_lua.bindSingletonFunction("g_window", "maximize", &PlatformWindow::maximize, window);
    g_lua.bindSingletonFunction("g_window", "restoreMouseCursor", &PlatformWindow::restoreMouseCursor, window);
    g_lua.bindSingletonFunction("g_window", "setSystemCursor", &PlatformWindow::setSystemCursor, window);
    g_lua.bindSingletonFunction("g_window", "showMouse", &PlatformWindow::showMouse, window);
    g_lua.bindSingletonFunction("g_window", "hideMouse", &PlatformWindow::hideMouse, window);
    // Argument types come from the signature of the bound method, so changing a parameter here
    // changes what scripts must pass. Adding an overload to a bound method makes its plain address
    // ambiguous, and the bind then needs a cast that picks one signature.
    g_lua.bindSingletonFunction("g_window", "setTitle", &PlatformWindow::setTitle, window);
    g_lua.bindSingletonFunction("g_window", "setMouseCursor", &PlatformWindow::setMouseCursor, window);
    g_lua.bindSingletonFunction("g_window", "setMinimumSize", &PlatformWindow::setMinimumSize, window);
    g_lua.bindSingletonFunction("g_window", "setFullscreen", &PlatformWindow::setFullscreen, window);
    g_lua.bindSingletonFunction("g_window", "setVerticalSync", &PlatformWindow::setVerticalSync, window);
    g_lua.bindSingletonFunction("g_window", "setIcon", &PlatformWindow::setIcon, window);
    g_lua.bindSingletonFunction("g_window", "setClipboardText", &PlatformWindow::setClipboardText, window);
    // The getters give their results back to the script, so a new return type also needs a
    // conversion to Lua that the binder can find.
    g_lua.bindSingletonFunction("g_window", "getDisplaySize", &PlatformWindow::getDisplaySize, window);
    g_lua.bindSingletonFunction("g_window", "getClipboardText", &PlatformWindow::getClipboardText, window);
    g_lua.bindSingletonFunction("g_window", "getPlatformType", &PlatformWindow::getPlatformType, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayWidth", &PlatformWindow::getDisplayWidth, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayHeight", &PlatformWindow::getDisplayHeight, window);
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize, window);
    g_lua.bindSingletonFunction("g_window", "getSize", &PlatformWindow::getSize, window);
    g_lua.bindSingletonFunction("g_window", "getWidth", &PlatformWindow::getWidth, window);
    g_lua.bindSingletonFunction("g_window", "getHeight", &PlatformWindow::getHeight, window);
    g_lua.bindSingletonFunction("g_window", "getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos, window);
    g_lua.bindSingletonFunction("g_window", "getPosition", &PlatformWindow::getPosition, window);
    g_lua.bindSingletonFunction("g_window", "getX", &PlatformWindow::getX, window);
    g_lua.bindSingletonFunction("g_window", "getY", &PlatformWindow::getY, window);
    g_lua.bindSingletonFunction("g_window", "getMousePosition", &PlatformWindow::getMousePosition, window);
    g_lua.bindSingletonFunction("g_window", "getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers, window);
    g_lua.bindSingletonFunction("g_window", "isKeyPressed", &PlatformWindow::isKeyPressed, window);
    g_lua.bindSingletonFunction("g_window", "isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed, window);
    g_lua.bindSingletonFunction("g_window", "isVisible", &PlatformWindow::isVisible, window);
    g_lua.bindSingletonFunction("g_window", "isFullscreen", &PlatformWindow::isFullscreen, window);
    g_lua.bindSingletonFunction("g_window", "isMaximized", &PlatformWindow::isMaximized, window);
    g_lua.bindSingletonFunction("g_window", "hasFocus", &PlatformWindow::hasFocus, window);
    g_lua.bindSingletonFunction("g_window", "getDisplayDensity", &PlatformWindow::getDisplayDensity, window);
    g_lua.bindSingletonFunction("g_window", "setKeyDelay", &PlatformWindow::setKeyDelay, window);
}

// Separate from registerWindow(), and neither function uses anything the other sets up, so the two
// can run in either order.
void registerMouse()
{
    g_lua.registerSingletonClass("g_mouse");
    // The address of g_mouse is passed directly here; as with the window, calls act on the global
    // object itself and not on a copy.
    g_lua.bindSingletonFunction("g_mouse", "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "addCursor", &Mouse::addCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "setUseNativeCursor", &Mouse::setUseNativeCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isUsingNativeCursor", &Mouse::isUsingNativeCursor, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "isPressed", &Mouse::isPressed, &g_mouse);
    g_lua.bindSingletonFunction("g_mouse", "getCursorId", &Mouse::getCursorId, &g_mouse);
}

} // namespace luafunctions
