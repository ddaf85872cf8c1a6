#pragma once

#include <deque>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "framework/const.h"
#include "framework/stdext/point.h"

// Named cursors and the stack of pushed ones. Used on the logic thread only;
// the window's cursor changes it asks for run on the main thread.
class Mouse
{
public:
    void loadCursors(const std::string& file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    bool pushCursor(const std::string& name);
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    void setUseNativeCursor(bool use) { m_useNativeCursor = use; }
    bool isUsingNativeCursor() const { return m_useNativeCursor; }
    bool isPressed(Fw::MouseButton button) const;
    int getCursorId(const std::string& name) const;

private:
    absl::flat_hash_map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
    bool m_useNativeCursor{false};
};

extern Mouse g_mouse;
