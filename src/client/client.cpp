/*
 * Connects the game layer to the frame loop. Client::init brings the subsystems up; after that
 * preLoad refreshes the map view's geometry and visible tiles, canDraw decides which pools need
 * filling, and draw fills them through the map panel. The panel is found by a map-pool draw and
 * kept in a shared handle that the other pools read. Going offline or destroying the panel empties
 * that handle, and a later online map-pool draw looks it up again.
 */
#include "client/client.h"

#include "client/appearance/spriteappearances.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/const.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/map/map.h"
#include "client/map/mapview.h"
#include "client/map/minimap.h"
#include "client/ui/uimap.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/framebuffer.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shaderprogram.h"
#include "framework/ui/uimanager.h"

Client g_client;

namespace {

constexpr std::size_t ReservedSpriteSheets = 4000;
constexpr uint16_t SpriteSheetProtocolVersion = 1281;

UIMapPtr findMapPanel()
{
    const UIWidgetPtr& root = g_ui.getRootWidget();
    return root ? std::dynamic_pointer_cast<UIMap>(root->recursiveGetChildById("gameMapPanel")) : nullptr;
}

} // namespace

ApplicationDrawEventsPtr clientDrawEvents()
{
    // The empty deleter lets a shared pointer refer to the global object, whose lifetime does not
    // depend on reference counts.
    return {&g_client, [](ApplicationDrawEvents*) {}};
}

void Client::init()
{
    registerLuaFunctions();
    g_gameConfig.loadSetup();
    g_map.init();
    g_minimap.init();
    g_game.resetSessionState();
    if (g_currentProgramId != 0) ShaderProgram::release();
    g_spriteAppearances.reserveSheets(ReservedSpriteSheets);
    g_things.init();
}

UIMapPtr Client::liveMapWidget()
{
    UIMapPtr widget = m_mapWidget.load();
    if (widget && widget->isDestroyed()) {
        m_mapWidget.store(nullptr);
        return nullptr;
    }
    return widget;
}

void Client::preLoad()
{
    const UIMapPtr widget = liveMapWidget();
    if (!widget) return;
    const MapViewPtr& view = widget->getMapView();
    view->updateRect(widget->getMapViewRect());
    // Serves requests made before this point. The fade check below runs afterwards, so the refresh
    // it requests is not picked up by this test until the next call.
    if (view->isVisibleTilesRefreshRequested()) view->updateVisibleTiles();
    // When the first visible floor reaches full fade, one more tile refresh is requested. The
    // refreshed flag stops the following frames from requesting it again for as long as it stays
    // set.
    if (view->getFloorViewMode() == Qel::FloorViewFade && view->getFloorFading() > 0 &&
        view->getFloorFadeLevel(view->getFirstVisibleFloor()) == 1.0f && !view->isFloorFadeRefreshed()) {
        view->requestVisibleTilesRefresh();
        view->setFloorFadeRefreshed(true);
    }
    g_map.updateAttachedWidgets(view);
}

void Client::draw(DrawPoolType type)
{
    // The interface is drawn offline too, so this case comes before the online test; it also drops
    // the map widget once the session has ended.
    if (type == DrawPoolType::ForegroundUI) {
        g_ui.render(type);
        if (!g_game.isOnline()) clearMapWidget();
        return;
    }
    if (!g_game.isOnline()) {
        clearMapWidget();
        return;
    }
    UIMapPtr widget = liveMapWidget();
    // Only the map pool, on the logic thread, looks the panel up and stores it.
    if (!widget && type == DrawPoolType::Map) {
        widget = findMapPanel();
        if (widget) m_mapWidget.store(widget);
    }
    if (!widget) return;
    // One ForegroundMap call fills two pools, creature information first. A call with
    // CreatureInformation itself draws nothing here, as no branch handles it.
    if (type == DrawPoolType::ForegroundMap) {
        g_textDispatcher.poll();
        widget->draw(DrawPoolType::CreatureInformation);
        widget->draw(DrawPoolType::ForegroundMap);
    } else if (type == DrawPoolType::Map || type == DrawPoolType::Light) {
        widget->draw(type);
    }
}

// While online, the map pool is always redrawn, whereas the information and foreground pools wait
// until their own pool reports that it can repaint. Light depends on the held widget's view, so it
// stays off until a map-pool draw has stored the panel.
bool Client::canDraw(DrawPoolType type) const
{
    const auto canRepaint = [type] {
        const DrawPool* pool = g_drawPool.get(type);
        return pool && pool->canRepaint();
    };
    const bool online = g_game.isOnline();
    switch (type) {
    case DrawPoolType::Map:
        return online;
    case DrawPoolType::CreatureInformation:
    case DrawPoolType::ForegroundMap:
        return online && canRepaint();
    case DrawPoolType::Light: {
        if (!online) return false;
        const UIMapPtr widget = getMapWidget();
        return widget && widget->getMapView()->isDrawingLights() && widget->getMapView()->isLightInUse();
    }
    case DrawPoolType::ForegroundUI:
        return canRepaint();
    default:
        return false;
    }
}

bool Client::isLoadingAsyncTexture()
{
    // Both conditions must hold: protocol 1281 with the feature off gives true, while 1280, or
    // 1281 with the feature on, gives false.
    return g_game.getProtocolVersion() >= SpriteSheetProtocolVersion &&
           !g_game.getFeature(Qel::GameLoadSprInsteadProtobuf);
}

bool Client::isLoadingAsyncTextureForced()
{
    return isLoadingAsyncTexture();
}

void Client::onLoadingAsyncTextureChanged(bool /*loadingAsync*/)
{
    // Rebuilds the read handles; does nothing while no sprite file is loaded.
    g_sprites.reopenSpriteFiles();
}

void Client::doMapScreenshot(std::string fileName)
{
    if (!getMapWidget()) return;
    if (fileName.empty()) fileName = "screenshot_map.png";
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
    if (!pool || !pool->getFrameBuffer()) return;
    // The crop is three sprites wide and high: a sprite size of 32 passes 96 for both values.
    const auto crop = static_cast<uint16_t>(3 * g_gameConfig.getSpriteSize());
    pool->getFrameBuffer()->doScreenshot(fileName, crop, crop);
}

UIMapPtr gameMapPanel()
{
    // Before the client's first map-pool draw has found the panel, it is looked up as that draw would.
    if (UIMapPtr held = g_client.getMapWidget()) return held;
    // The panel found here is returned without being stored, so filling the shared handle remains
    // the job of Client::draw.
    return findMapPanel();
}

MapViewPtr gameMapPanelView()
{
    const UIMapPtr widget = gameMapPanel();
    return widget ? widget->getMapView() : nullptr;
}
