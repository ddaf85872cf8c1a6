/*
 * Calls the registrars of the luafunctions namespace in one fixed sequence, which is how the
 * singletons and classes reach the scripting interface.
 */
#include "framework/core/application.h"
#include "framework/luafunctions/luafunctions.h"

void Application::registerLuaFunctions()
{
    using namespace luafunctions;
    // Unqualified names are looked up in Application before the namespace, so a member named like
    // a registrar would hide it here.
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
    registerUIManager();
    registerHtml();
    registerFonts();
    registerParticles();
    registerShaders();
    registerUIWidget();
    // UILayout goes ahead of the box, grid and anchor registrars, which name it as a base.
    registerUILayout();
    registerUIBoxLayouts();
    registerUIGridLayout();
    registerUIAnchorLayout();
    registerUITextEdit();
    registerUIQrCode();
    registerShaderClasses();
    registerParticleEffectType();
    registerUIParticles();
    registerServer();
    registerConnection();
    registerProtocol();
    registerInputMessage();
    registerOutputMessage();
    registerSounds();
    // SoundSource likewise precedes the combined and stream sources derived from it.
    registerSoundSource();
    registerCombinedSoundSource();
    registerStreamSoundSource();
    registerSoundEffect();
    registerSoundChannel();
}
