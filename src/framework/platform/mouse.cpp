/*
 * Loads named cursors from a KLML document and shows the one pushed last. loadCursors passes each
 * entry to addCursor, which maps its name to the id the window returned; pushCursor and popCursor
 * look names up there and keep a stack of ids. When the stack runs empty, the cursor named
 * "default" is shown, or the window's own if there is none.
 */
#include "mouse.h"

#include <exception>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/platform/platformwindow.h"
#include "framework/stdext/string.h"

Mouse g_mouse;

void Mouse::loadCursors(const std::string& file)
{
    // An exception ends the load and is logged; cursors added before it stay usable.
    try {
        const KLMLDocumentPtr document = KLMLDocument::parse(g_resources.guessFilePath(file, "klml"));
        const KLMLNodePtr cursors = document->at("Cursors");
        for (const KLMLNodePtr& cursor : cursors->children()) {
            const auto hotSpot = cursor->at("hot-spot")->value<Point>();
            const std::string image = stdext::resolve_path(cursor->at("image")->value(), cursor->source());
            addCursor(cursor->tag(), image, hotSpot);
        }
        if (const int id = getCursorId("default"); id >= 0) g_window.setMouseCursor(id);
    } catch (const std::exception& e) {
        g_logger.error("Unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = g_window.loadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error("Unable to load cursor {}", name);
        return;
    }
    // Loading a name again replaces its id, but entries already on the stack keep the old one.
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const int id = getCursorId(name);
    if (id < 0) return false;
    g_window.setMouseCursor(id);
    m_cursorStack.push_back(id);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty()) return;

    // An empty or unknown name gives -1 and pops the top; a known name that was not pushed changes
    // nothing.
    const int id = name.empty() ? -1 : getCursorId(name);
    if (id >= 0) {
        // The entry nearest the top: a cursor pushed twice keeps its older push.
        auto it = m_cursorStack.rbegin();
        while (it != m_cursorStack.rend() && *it != id) ++it;
        if (it == m_cursorStack.rend()) return;
        // erase needs a forward iterator, and base() lies one past the reverse one's element,
        // hence the next. With ids 3, 5, 3, 7, popping 3 leaves 3, 5, 7.
        m_cursorStack.erase(std::next(it).base());
    } else {
        m_cursorStack.pop_back();
    }

    if (!m_cursorStack.empty())
        g_window.setMouseCursor(m_cursorStack.back());
    else if (const int defaultId = getCursorId("default"); defaultId >= 0)
        g_window.setMouseCursor(defaultId);
    else
        g_window.restoreMouseCursor();
}

bool Mouse::isPressed(Fw::MouseButton button) const
{
    return g_window.isMouseButtonPressed(button);
}

int Mouse::getCursorId(const std::string& name) const
{
    const auto it = m_cursors.find(name);
    return it == m_cursors.end() ? -1 : it->second;
}
