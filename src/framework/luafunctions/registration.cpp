#include "framework/core/application.h"
#include "framework/luafunctions/luafunctions.h"

void Application::registerLuaFunctions()
{
    using namespace luafunctions;
    registerGlobalHelpers();
    registerPlatform();
    registerApplication();
    registerCrypt();
    registerClock();
    registerConfigs();
    registerLogger();
    registerModules();
    registerDispatcher();
    registerResources();
    registerStats();
    registerProxy();
    registerConfig();
    registerModule();
    registerEvent();
    registerScheduledEvent();
    registerGraphicalApplication();
    registerWindow();
    registerMouse();
    registerGraphics();
    registerAtlas();
    registerTextures();
    registerFonts();
    registerParticles();
    registerShaders();
    registerUIWidget();
    registerUILayout();
    registerUIAnchorLayout();
    registerUIWidgetProperties();
    registerUIBoxLayouts();
    registerUIGridLayout();
    registerShaderClasses();
    registerParticleEffectType();
    registerServer();
    registerConnection();
    registerProtocol();
    registerInputMessage();
    registerOutputMessage();
}
