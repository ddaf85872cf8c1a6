#include "client/appearance/outfit.h"
#include "client/client.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/mapview.h"
#include "client/ui/uimap.h"

namespace clientluafunctions {

// Both act on the game's map widget, held for the call; without one there is nothing to change.
void registerViewportEdge()
{
    g_lua.bindGlobalFunction("setDrawViewportEdge", [](bool draw) {
        if (const UIMapPtr widget = g_client.liveMapWidget()) widget->setDrawViewportEdge(draw);
    });
    g_lua.bindGlobalFunction("isDrawingViewportEdge", [] {
        const UIMapPtr widget = g_client.liveMapWidget();
        return widget && widget->getMapView()->isDrawingViewportEdge();
    });
}

void registerGlobalHelpers()
{
    g_lua.bindGlobalFunction("getOutfitColor", &getOutfitColor);
    g_lua.bindGlobalFunction("getAngleFromPos", &getAngleFromPos);
    g_lua.bindGlobalFunction("getDirectionFromPos", &getDirectionFromPos);
}

} // namespace clientluafunctions
