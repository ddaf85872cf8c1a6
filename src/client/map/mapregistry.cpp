// What the map keeps besides its tiles: its static and animated texts, the views that draw it
// and the widgets attached to things on it.

#include <algorithm>
#include <cmath>

#include "client/game/game.h"       // the session's features
#include "client/game/gameconfig.h" // the game configuration, read by every layer
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/creature.h"
#include "client/world/statictext.h"
#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/platform/platformwindow.h"
#include "framework/ui/uiwidget.h"

// Runs as an event on the text dispatcher, so the lists change some time after the call returns;
// the lambda holds the text until then. A null text, or text drawing being switched off, drops the
// request at once.
void Map::addStaticText(const StaticTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts() || !text) return;
    g_textDispatcher.addEventEx("Event", [this, text, position] {
        const std::string message = text->getFirstMessage();
        for (const auto& other : m_staticTexts) {
            // Position is tested first, so addMessage is only tried on texts standing on the same
            // spot. The first one to accept the message absorbs it, and the new text object is
            // then never listed.
            if (other->getPosition() == position && other->addMessage(text->getName(), text->getMessageMode(), message))
                return;
        }
        text->setPosition(position);
        m_staticTexts.push_back(text);
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    if (!g_app.isDrawingTexts() || !text) return;
    g_textDispatcher.addEventEx("Event", [this, text, position] {
        AnimatedTextPtr previous;
        for (const auto& other : m_animatedTexts) {
            if (other->getPosition() != position) continue;
            if (other->merge(text)) return;
            // Entries are in order of arrival, so after the loop this is the newest text at the
            // position.
            previous = other;
        }
        if (previous) {
            // A young text pushes the new one up; an old one has risen out of the way.
            Point offset = previous->getOffset();
            // With a duration of 1000 ms, a previous text of age 0 adds 12 to the offset, one of
            // 125 ms adds 6, and from 250 ms on nothing is added.
            const int64_t age = g_clock.millis() - previous->getStartTime();
            const int duration = g_gameConfig.getAnimatedTextDuration();
            if (age < duration / 4.0) offset.y -= static_cast<int>(age * 48.0 / duration - 12);
            // The offset is inherited from the previous text, so a burst would otherwise grow by
            // 12 each time: if the first sits at 0, the second and the third both end at 12.
            offset.y = std::min(offset.y, 12);
            text->setOffset(offset);
        }
        m_animatedTexts.push_back(text);
        // The text is already listed and placed when onAppear runs.
        text->setPosition(position);
        text->onAppear();
    });
}

// Matches by pointer, and an unlisted text is ignored. Erasing keeps the order of the rest, which
// addAnimatedText relies on to find the newest.
void Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it != m_animatedTexts.end()) m_animatedTexts.erase(it);
}

void Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it != m_staticTexts.end()) m_staticTexts.erase(it);
}

// A text whose add event is still queued is not reached and enters the lists afterwards.
void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}

// Duplicates are not filtered, and removeMapView erases one entry per call, so additions and
// removals must be paired.
void Map::addMapView(const MapViewPtr& view)
{
    if (view) m_mapViews.push_back(view);
}

void Map::removeMapView(const MapViewPtr& view)
{
    const auto it = std::find(m_mapViews.begin(), m_mapViews.end(), view);
    if (it != m_mapViews.end()) m_mapViews.erase(it);
}

void Map::invalidateMapViews()
{
    for (const DrawPoolType type : {DrawPoolType::ForegroundMap, DrawPoolType::CreatureInformation}) {
        if (DrawPool* pool = g_drawPool.get(type)) pool->repaint();
    }
    for (const auto& view : m_mapViews) {
        view->requestRectRefresh();
        // The step direction counts only while the creature walks; standing still selects the
        // range for no direction.
        if (const CreaturePtr& creature = view->getFollowingCreature())
            view->selectViewRange(creature->isWalking() ? creature->getLastStepDirection() : Qel::InvalidDirection);
    }
}

// The first owner wins: try_emplace leaves an already attached widget with the owner it has.
// Owners are held weakly, so an attachment does not keep one alive.
void Map::addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    if (widget && owner) m_attachedWidgets.try_emplace(widget, owner);
}

bool Map::isWidgetAttached(const UIWidgetPtr& widget) const
{
    return m_attachedWidgets.contains(widget);
}

bool Map::removeAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end()) return false;
    // Erased first: the destroy callback of the owner asks the map again.
    const UIWidgetPtr held = it->first;
    // The local pointer keeps the widget alive once its entry is gone. A nested call from the
    // destroy callback finds no entry and returns false, which ends the recursion.
    m_attachedWidgets.erase(it);
    if (!held->isDestroyed()) held->destroy();
    return true;
}

// Relies on the draw info that MapView::updateRect prepared, so it must run after that for the
// same frame.
void Map::updateAttachedWidgets(const MapViewPtr& view)
{
    if (!view) return;
    const MapViewDrawInfo& info = view->getDrawInfo();
    const float hudScale = g_window.getDisplayDensity();
    bool moved = false;

    for (const auto& [widget, weakOwner] : m_attachedWidgets) {
        if (widget->isDestroyed() || widget->isHidden()) continue;
        const AttachableObjectPtr owner = weakOwner.lock();
        if (!owner) continue;

        Position position;
        if (owner->isTile())
            position = std::static_pointer_cast<Tile>(owner)->getPosition();
        else if (owner->isThing())
            position = std::static_pointer_cast<Thing>(owner)->getPosition();
        // Still the default when the owner has no place on the map or is neither tile nor thing;
        // the widget then stays where it was.
        if (position == Position()) continue;

        Point point = view->transformPositionTo2D(position);
        if (owner->isThing() && std::static_pointer_cast<Thing>(owner)->isCreature()) {
            const auto creature = std::static_pointer_cast<Creature>(owner);
            const DrawPool* pool = g_drawPool.getCurrentPool();
            const float scale = pool ? pool->getScaleFactor() : 1.0f;
            const bool ignoreDisplacement = g_game.getFeature(Qel::GameSignedDisplacement);
            const int dx = ignoreDisplacement ? 0 : creature->getDisplacementX();
            const int dy = ignoreDisplacement ? 0 : creature->getDisplacementY();
            const int elevation = creature->getDrawElevation();
            const Point& walk = creature->getWalkOffset();
            const PointF& jump = creature->getJumpOffset();
            // At scale 1, a creature standing without displacement, elevation or jump moves the
            // point by 16 and -2; at scale 0.5 by 8 and -1.
            point.x += static_cast<int>((walk.x - dx + 16 - elevation) * scale) - std::lround(scale * jump.x);
            point.y += static_cast<int>((walk.y - dy - elevation - 2) * scale) - std::lround(scale * jump.y);
        }

        // From frame buffer pixels to the window: a point at 100 with stretch 1.5 and a
        // destination starting at 10 gives 160 without margins, and a display density of 2 then
        // makes it 80.
        int x = widget->getMarginLeft() + static_cast<int>(point.x * info.horizontalStretch) + info.dest.left() -
                widget->getMarginRight();
        int y = widget->getMarginTop() + static_cast<int>(point.y * info.verticalStretch) + info.dest.top() -
                widget->getMarginBottom();
        if (hudScale != 1.0f) {
            x = static_cast<int>(x / hudScale);
            y = static_cast<int>(y / hudScale);
        }

        const Rect& rect = widget->getRect();
        // An unmoved widget must not count as moved, or the interface would be repainted on every
        // pass.
        if (rect.left() == x && rect.top() == y) continue;
        widget->disableUpdateTemporarily();
        widget->setRect(Rect(x, y, rect.width(), rect.height()));
        moved = true;
    }

    if (moved) {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI)) pool->repaint();
    }
}
