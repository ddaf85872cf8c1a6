#include "framework/ui/uiwidget.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/uimanager.h"

namespace {

// Every widget of the process draws its id from here, whatever its class.
std::atomic<uint32_t> widgetCounter{0};

// Frames of the shared library modules: a widget they make is attributed to
// the first caller outside them.
constexpr std::array<std::string_view, 4> libraryMarkers{"corelib", "gamelib", "uilib", "[C]"};

bool isLibrarySource(std::string_view source)
{
    return std::any_of(libraryMarkers.begin(), libraryMarkers.end(),
                       [source](std::string_view marker) { return source.find(marker) != std::string_view::npos; });
}

// The index in 0..count of a 1-based position where 0 and negatives count from the end.
int32_t insertPosition(int32_t index, int32_t count)
{
    const int32_t position = index >= 1 ? index - 1 : count + index;
    return std::clamp(position, 0, count);
}

// Whether `widget` is `candidate` or lies below it: adding `candidate` under
// `widget` would close a parent cycle, and every walk up the tree would never end.
bool isSelfOrAncestor(const UIWidget* candidate, const UIWidget* widget)
{
    for (UIWidgetPtr parent; widget; widget = parent.get()) {
        if (widget == candidate) return true;
        parent = widget->getParent();
    }
    return false;
}

// Refuses to make `child` a child of `parent` when that would close a cycle.
bool refusesCycle(const UIWidget& parent, const UIWidget& child, std::string_view verb)
{
    if (&parent == &child) {
        g_logger.traceWarning("attempt to {} the UIWidget '{}' into itself", verb, child.getId());
        return true;
    }
    // A widget without children lies above nobody: a chain built a level at a time costs no walk.
    if (!child.hasChildren() || !isSelfOrAncestor(&child, &parent)) return false;
    g_logger.traceWarning("attempt to {} the UIWidget '{}' into '{}', which lies inside it", verb, child.getId(),
                          parent.getId());
    return true;
}

// The anchors the flow passes gave an HTML box are kept in a block made long after the box,
// away from its memory: asked for ahead, it comes in while the removal does the rest.
void prefetchAnchorBlock(UILayout* layout, const UIWidgetPtr& child)
{
    if (!layout || !layout->isUIAnchorLayout()) return;
    if (const UIAnchorGroup* group = static_cast<UIAnchorLayout*>(layout)->getAnchorGroup(child))
        __builtin_prefetch(group->anchors.data(), 1);
}

} // namespace

UIWidget::UIWidget()
{
    recordSource();
    m_flags = (uint64_t{1} << FlagEnabled) | (uint64_t{1} << FlagVisible) | (uint64_t{1} << FlagFocusable) |
              (uint64_t{1} << FlagFirstOnStyle);
    m_clickTimer.stop();
    m_textDrawCoords = std::make_shared<CoordsBuffer>();
    m_id = fmt::format("widget{}", ++widgetCounter);

    m_font = g_fonts.getDefaultWidgetFont();
    m_textCoords = std::make_shared<CoordsBuffer>();
    m_textBaseColor = m_color;
    m_imageCoords = std::make_shared<CoordsBuffer>();
    m_imageAnimationTimer.restart(g_clock.millis());
}

UIWidget::~UIWidget()
{
    // The widgets only this one holds die here one at a time instead of each inside its
    // parent's destructor, which would recurse as deep as the tree.
    std::vector<UIWidgetPtr> pending;
    releaseOwnedWidgets(pending);
    while (!pending.empty()) {
        const UIWidgetPtr widget = std::move(pending.back());
        pending.pop_back();
        if (widget.use_count() == 1) widget->releaseOwnedWidgets(pending);
    }
}

void UIWidget::releaseOwnedWidgets(std::vector<UIWidgetPtr>& widgets)
{
    if (m_layout && m_layout.use_count() == 1) m_layout->releaseWidgets(widgets);
    m_layout.reset();
    if (m_focusedChild) widgets.push_back(std::move(m_focusedChild));
    for (auto& child : m_lockedChildren) widgets.push_back(std::move(child));
    m_lockedChildren.clear();
    for (auto& [id, child] : m_childrenById) widgets.push_back(std::move(child));
    m_childrenById.clear();
    for (auto& child : m_children) widgets.push_back(std::move(child));
    m_children.clear();
}

void UIWidget::recordSource()
{
    // Without a script on this thread there is no caller to name.
    if (!g_lua.L || !LuaInterface::isOnLuaThread()) {
        m_source = ":0";
        return;
    }
    m_source = g_lua.getSource(2);
    for (int level = 3; level <= 7 && isLibrarySource(m_source); ++level) {
        std::string caller = g_lua.getSource(level);
        if (caller.size() < 4) break;
        m_source = std::move(caller);
    }
}

UIWidgetPtr UIWidget::getChildByIdEntry(const std::string& id) const
{
    const auto it = m_childrenById.find(id);
    return it == m_childrenById.end() ? nullptr : it->second;
}

std::deque<UIWidgetPtr>::const_iterator UIWidget::findChild(const UIWidgetPtr& child) const
{
    if (!child) return m_children.end();
    // The child's own index answers at once: a scan on every add or removal makes a wide parent
    // quadratic.
    if (child->m_childIndex.belongsTo(m_childNumbering.get())) {
        const int32_t index = child->m_childIndex;
        if (index >= 1 && index <= getChildCount() && m_children[static_cast<std::size_t>(index - 1)] == child)
            return m_children.begin() + (index - 1);
    }
    // Only a child coming from another parent is here without its number, until it has left that one.
    if (child->getParent().get() != this) return m_children.end();
    const auto it = std::find(m_children.rbegin(), m_children.rend(), child);
    return it == m_children.rend() ? m_children.end() : std::prev(it.base());
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return findChild(child) != m_children.end();
}

void UIWidget::assignChildIndexes(std::size_t from, std::size_t to)
{
    to = std::min(to, m_children.size());
    dropHtmlFlowSweep(static_cast<int32_t>(from));
    for (std::size_t i = from; i < to; ++i) m_children[i]->m_childIndex.place(m_childNumbering, static_cast<int64_t>(i + 1));
}

void UIWidget::openChildGap(std::size_t position)
{
    if (!m_childNumbering) m_childNumbering = std::make_shared<UIChildPosition::Numbering>();
    dropHtmlFlowSweep(static_cast<int32_t>(position));
    const std::size_t count = m_children.size();
    if (position <= count - 1 - position) {
        // Every number goes up with the base; the ones in front keep theirs.
        --m_childNumbering->base;
        for (std::size_t i = 0; i < position; ++i) m_children[i]->m_childIndex.shift(-1);
    } else {
        for (std::size_t i = position + 1; i < count; ++i) m_children[i]->m_childIndex.shift(1);
    }
}

void UIWidget::closeChildGap(std::size_t position)
{
    dropHtmlFlowSweep(static_cast<int32_t>(position));
    const std::size_t count = m_children.size();
    if (position < count - position) {
        ++m_childNumbering->base;
        for (std::size_t i = 0; i < position; ++i) m_children[i]->m_childIndex.shift(1);
    } else {
        for (std::size_t i = position; i < count; ++i) m_children[i]->m_childIndex.shift(-1);
    }
}

void UIWidget::linkChild(const UIWidgetPtr& child, std::size_t position)
{
    openChildGap(position);
    // One coming from another parent keeps that parent's number until it has left there, so
    // that the parent finds it by it; the removal resets it.
    const bool moving = !child->m_parent.expired();
    if (!moving) child->m_childIndex.place(m_childNumbering, static_cast<int64_t>(position + 1));
    child->setParent(self());
    child->m_childIndex.place(m_childNumbering, static_cast<int64_t>(position + 1));
}

void UIWidget::eraseChildIdEntry(const UIWidgetPtr& child)
{
    // The id goes whichever child it was entered for: a sibling sharing it is no longer found.
    m_childrenById.erase(child->getId());
}

bool UIWidget::luaFieldIsTrue(std::string_view key)
{
    if (!g_lua.L || !hasFieldsTable()) return false;
    luaGetFieldsTable();
    g_lua.getField(-1, key);
    const bool isTrue = g_lua.toBoolean();
    g_lua.pop(2);
    return isTrue;
}

bool UIWidget::luaFieldHolds(std::string_view key, const UIWidget* widget)
{
    if (!g_lua.L || !hasFieldsTable()) return false;
    luaGetFieldsTable();
    g_lua.getField(-1, key);
    const bool holds = g_lua.toObject() == widget;
    g_lua.pop(2);
    return holds;
}

void UIWidget::publishChild(const UIWidgetPtr& child)
{
    if (!g_lua.L || !child->hasFlag(FlagCustomId) || luaFieldIsTrue(child->getId())) return;
    setLuaField(child->getId(), child);
}

void UIWidget::unpublishChild(const UIWidgetPtr& child)
{
    // Only our own entry goes: a value the script stored under the same name stays.
    if (child->hasFlag(FlagCustomId) && luaFieldHolds(child->getId(), child.get())) clearLuaField(child->getId());
}

void UIWidget::attachToLayout(const UIWidgetPtr& child)
{
    if (!m_layout) m_layout = std::make_shared<UIAnchorLayout>(self());
    const UILayoutPtr layout = m_layout;
    layout->addWidget(child);
}

bool UIWidget::acceptsChild(const UIWidgetPtr& child, std::string_view verb) const
{
    if (!child)
        g_logger.traceWarning("attempt to {} a null child into a UIWidget", verb);
    else if (verb == "add" && child->isDestroyed())
        g_logger.traceWarning("attempt to add a destroyed child into a UIWidget");
    else if (hasChild(child))
        g_logger.traceWarning("attempt to {} a child again into a UIWidget", verb);
    else if (!refusesCycle(*this, *child, verb))
        return true;
    return false;
}

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!acceptsChild(child, "add")) return;

    const UIWidgetPtr oldLastChild = m_children.empty() ? nullptr : m_children.back();
    m_children.push_back(child);
    m_childrenById.insert_or_assign(child->getId(), child);
    linkChild(child, m_children.size() - 1);
    attachToLayout(child);
    if (m_htmlNode && child->m_htmlNode) {
        m_htmlNode->insertChild(child->m_htmlNode, m_htmlNode->children.size());
        // The child arrives without anchors: it needs its own flow pass.
        child->refreshHtmlSize(true);
    }

    child->updateStates();
    publishChild(child);
    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }
    g_ui.onWidgetShownOrHidden(child);
}

void UIWidget::insertChild(int32_t index, const UIWidgetPtr& child)
{
    if (!acceptsChild(child, "insert")) return;

    const int32_t position = insertPosition(index, getChildCount());
    m_children.insert(m_children.begin() + position, child);
    m_childrenById.insert_or_assign(child->getId(), child);
    linkChild(child, static_cast<std::size_t>(position));
    attachToLayout(child);
    if (m_htmlNode && child->m_htmlNode) {
        m_htmlNode->insertChild(child->m_htmlNode,
                                std::min<std::size_t>(static_cast<std::size_t>(position), m_htmlNode->children.size()));
        child->refreshHtmlSize(true);
    }

    // A destroyed child is taken in, unlike addChild, and keeps its last states.
    if (!child->isDestroyed()) child->updateStates();
    updateChildrenIndexStates();
    g_ui.onWidgetShownOrHidden(child);
}

void UIWidget::removeChild(UIWidgetPtr child)
{
    if (!hasChild(child)) {
        g_logger.traceError("attempt to remove an unknown child from a UIWidget");
        return;
    }

    bool focusLost = false;
    if (m_focusedChild == child) {
        focusChild(nullptr, Fw::ActiveFocusReason);
        focusLost = true;
    }
    if (isChildLocked(child)) unlockChild(child);

    // The focus handlers are scripts: the child may have left meanwhile.
    const auto it = findChild(child);
    if (it == m_children.end()) return;
    const auto position = static_cast<std::size_t>(it - m_children.begin());
    if (m_htmlNode && child->m_htmlNode) {
        // Asked for first, the node's memory comes in while the widget's side is done; the
        // container state, which the node's removal marks, lies apart as well.
        m_htmlNode->prefetchChildRemoval(position);
        if (child->m_htmlContainer) __builtin_prefetch(child->m_htmlContainer.get(), 1);
        prefetchAnchorBlock(m_layout.get(), child);
        // Queued while the child is still here: the passes run once it has left.
        child->refreshHtmlSize(true);
    }
    m_children.erase(it);
    eraseChildIdEntry(child);
    closeChildGap(position);
    child->m_childIndex.clear();

    // The link alone: setParent would look for the child among the siblings it has left.
    child->m_parent.reset();
    if (const UILayoutPtr layout = m_layout) layout->removeWidget(child);
    if (m_htmlNode && child->m_htmlNode) m_htmlNode->removeChild(child->m_htmlNode, position);

    unpublishChild(child);

    if (!child->isDestroyed()) child->updateStates();
    updateChildrenIndexStates();

    if (m_autoFocusPolicy != Fw::AutoFocusNone && focusLost && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);
    g_ui.onWidgetShownOrHidden(child);
}

void UIWidget::removeChildByIndex(int32_t index)
{
    const int32_t count = getChildCount();
    const int32_t position = index >= 1 ? index - 1 : count + index;
    if (position < 0 || position >= count) return;
    removeChild(m_children[position]);
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child) return;
    if (!m_children.empty() && m_children.front() == child) return;
    const auto it = findChild(child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    m_children.push_front(moved);
    moveHtmlNode(moved, 0);
    assignChildIndexes(0, m_children.size());
    updateChildrenIndexStates();
}

void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child) return;
    const auto it = findChild(child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    const auto position = static_cast<std::size_t>(it - m_children.begin());
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    m_children.push_back(moved);
    moveHtmlNode(moved, SIZE_MAX);
    assignChildIndexes(position, m_children.size());
    updateChildrenIndexStates();
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int32_t index)
{
    if (isDestroyed() || !child || index == child->m_childIndex) return;
    if (index < 1 || index > getChildCount()) {
        g_logger.traceError("moving {} to index {} on {}", child->getId(), index, m_id);
        return;
    }
    const auto it = findChild(child);
    if (it == m_children.end()) {
        g_logger.traceError("cannot find child");
        return;
    }
    const auto oldPosition = static_cast<std::size_t>(it - m_children.begin());
    const auto newPosition = static_cast<std::size_t>(index - 1);
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(newPosition), moved);
    moveHtmlNode(moved, newPosition);
    assignChildIndexes(std::min(oldPosition, newPosition), std::max(oldPosition, newPosition) + 1);
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    // Only a permutation of the current children keeps the tree's invariants:
    // a stranger would have no parent link, a repeat two indexes.
    bool permutation = children.size() == m_children.size();
    if (permutation) {
        std::vector<UIWidgetPtr> current(m_children.begin(), m_children.end());
        std::vector<UIWidgetPtr> given(children);
        std::sort(current.begin(), current.end());
        std::sort(given.begin(), given.end());
        permutation = current == given;
    }
    if (!permutation) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }
    m_children.assign(children.begin(), children.end());
    if (m_htmlNode) {
        m_htmlNode->clearChildren();
        for (const UIWidgetPtr& child : m_children)
            if (child->m_htmlNode) m_htmlNode->insertChild(child->m_htmlNode, m_htmlNode->children.size());
        // Any child's refresh re-sizes the fit-content ancestors from here up and re-flows the children.
        const auto bound = std::find_if(m_children.begin(), m_children.end(),
                                        [](const UIWidgetPtr& child) { return child->m_htmlNode != nullptr; });
        if (bound != m_children.end()) (*bound)->refreshHtmlSize(true);
    }
    assignChildIndexes(0, m_children.size());
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::lower()
{
    if (isDestroyed()) return;
    if (const UIWidgetPtr parent = getParent()) parent->lowerChild(self());
}

void UIWidget::raise()
{
    if (isDestroyed()) return;
    if (const UIWidgetPtr parent = getParent()) parent->raiseChild(self());
}

void UIWidget::destroy()
{
    // Teardown runs once: a second call, even one from the widget's own "onDestroy", only logs.
    if (isDestroyed()) {
        g_logger.warning("Attempt to destroy widget '{}' ({}) two times", m_id, m_source);
        return;
    }

    const UIWidgetPtr keepAlive = self();
    setFlag(FlagDestroyed, true);
    if (const UIWidgetPtr parent = getParent()) parent->removeChild(keepAlive);
    internalDestroy();
}

void UIWidget::internalDestroy()
{
    // Depth first with a stack of its own: a chain of thousands of widgets would overflow the
    // call stack. Each widget is released, then its children in order, then its events run.
    struct Pending
    {
        UIWidgetPtr widget;
        std::deque<UIWidgetPtr> children;
        std::size_t next{0};
    };
    std::vector<Pending> stack;
    stack.push_back({self(), releaseForDestroy(), 0});
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next < top.children.size()) {
            UIWidgetPtr child = top.children[top.next++];
            std::deque<UIWidgetPtr> grandChildren = child->releaseForDestroy();
            stack.push_back({std::move(child), std::move(grandChildren), 0});
            continue;
        }
        const UIWidgetPtr widget = std::move(top.widget);
        stack.pop_back();
        widget->finishDestroy();
    }
}

std::deque<UIWidgetPtr> UIWidget::releaseForDestroy()
{
    setFlag(FlagEnabled, false);
    setFlag(FlagVisible, false);
    setFlag(FlagDestroyed, true);

    m_focusedChild.reset();
    if (m_layout) {
        m_layout->setParent(nullptr);
        m_layout.reset();
    }
    m_parent.reset();
    m_lockedChildren.clear();
    m_childrenById.clear();

    // The subtree goes without removeChild: its parent is going as well.
    std::deque<UIWidgetPtr> children = std::move(m_children);
    m_children.clear();
    dropHtmlFlowSweep(0);
    return children;
}

void UIWidget::finishDestroy()
{
    auto callbacks = std::move(m_onDestroyCallbacks);
    m_onDestroyCallbacks.clear();
    for (auto& [name, callback] : callbacks)
        if (callback) callback();

    callLuaField("onDestroy");

    // Assigning a fresh base releases the fields table (the engine's only
    // public road to it); the callback cache is kept.
    auto cache = std::move(m_callbackCache);
    LuaObject::operator=(LuaObject{});
    m_callbackCache = std::move(cache);

    g_ui.onWidgetDestroy(self());

    if (m_htmlNode) {
        // A removed child's node has left its parent already.
        if (!m_htmlNode->parent.expired()) m_htmlNode->detach();
        m_htmlNode.reset();
    }
}

// The node follows its widget to `position` among the node's siblings
// (clamped to their count once the node is taken out).
void UIWidget::moveHtmlNode(const UIWidgetPtr& child, std::size_t position)
{
    if (!m_htmlNode || !child->m_htmlNode) return;
    m_htmlNode->removeChild(child->m_htmlNode);
    m_htmlNode->insertChild(child->m_htmlNode, std::min(position, m_htmlNode->children.size()));
    child->refreshHtmlSize(true);
}

void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    if (layout) layout->disableUpdates();
    m_focusedChild.reset();
    m_lockedChildren.clear();
    m_childrenById.clear();
    dropHtmlFlowSweep(0);

    while (!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        m_children.pop_front();
        closeChildGap(0);
        // The link alone: setParent would look for the child among the siblings, once per child.
        child->m_parent.reset();
        if (layout) layout->removeWidget(child);
        child->destroy();
        child->m_childIndex.clear();
        unpublishChild(child);
    }

    if (layout) layout->enableUpdates();
}

void UIWidget::removeChildren()
{
    const UILayoutPtr layout = m_layout;
    if (layout) layout->disableUpdates();
    m_focusedChild.reset();
    m_lockedChildren.clear();
    while (!m_children.empty()) removeChild(m_children.front());
    if (layout) layout->enableUpdates();
}

void UIWidget::hideChildren()
{
    const std::deque<UIWidgetPtr> children = m_children;
    for (const UIWidgetPtr& child : children) child->setVisible(false);
}

void UIWidget::showChildren()
{
    const std::deque<UIWidgetPtr> children = m_children;
    for (const UIWidgetPtr& child : children) child->setVisible(true);
}

void UIWidget::setId(std::string_view id)
{
    if (id == m_id) return;
    setFlag(FlagCustomId, true);
    if (const UIWidgetPtr parent = getParent()) {
        const UIWidgetPtr widget = self();
        if (parent->luaFieldHolds(m_id, this)) parent->clearLuaField(m_id);
        if (g_lua.L) parent->setLuaField(id, widget);
        parent->eraseChildIdEntry(widget);
        parent->m_childrenById.insert_or_assign(std::string(id), widget);
    }
    m_id = id;
    callLuaField("onIdChange", std::string_view(m_id));
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    const UIWidgetPtr oldParent = getParent();
    if (oldParent == parent) return;
    // Refused before the widget leaves its old parent.
    if (parent && refusesCycle(*parent, *this, "add")) return;
    const UIWidgetPtr widget = self();
    if (oldParent && oldParent->hasChild(widget)) oldParent->removeChild(widget);
    m_parent.reset();
    if (parent) {
        m_parent = parent;
        if (!parent->hasChild(widget)) parent->addChild(widget);
    }
}

void UIWidget::addOnDestroyCallback(const std::string& name, std::function<void()> callback)
{
    m_onDestroyCallbacks.try_emplace(name, std::move(callback));
}

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    if (isDestroyed()) return;
    m_onDestroyCallbacks.erase(name);
}
