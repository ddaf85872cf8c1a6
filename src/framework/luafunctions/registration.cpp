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
    registerLoginHttp();
    registerHttp();
    registerModules();
    registerDispatcher();
    registerResources();
    registerStats();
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
    registerShaders();
    registerShaderClasses();
    registerServer();
    registerConnection();
    registerProtocol();
    registerInputMessage();
    registerOutputMessage();
}
