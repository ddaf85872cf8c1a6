#pragma once

// The framework's script API, one function per table or class, in the order
// Application::registerLuaFunctions calls them. Each subsystem defines its
// own in its own translation unit here, so that the binding templates build
// in parallel and a change recompiles one of them.
namespace luafunctions {

void registerGlobalHelpers();  // torect ... regexMatch
void registerPlatform();       // g_platform
void registerApplication();    // g_app, members of Application
void registerCrypt();          // g_crypt
void registerClock();          // g_clock
void registerConfigs();        // g_configs
void registerLogger();         // g_logger
void registerLoginHttp();      // LoginHttp
void registerHttp();           // g_http
void registerModules();        // g_modules
void registerDispatcher();     // g_dispatcher
void registerResources();      // g_resources
void registerStats();          // g_stats
void registerProxy();          // g_proxy
void registerConfig();         // Config
void registerModule();         // Module
void registerEvent();          // Event
void registerScheduledEvent(); // ScheduledEvent
void registerGraphicalApplication(); // g_app, members of GraphicalApplication
void registerWindow();         // g_window
void registerMouse();          // g_mouse
void registerGraphics();       // g_graphics
void registerAtlas();          // g_atlas
void registerTextures();       // g_textures
void registerFonts();          // g_fonts
void registerUIManager();      // g_ui
void registerHtml();           // g_html
void registerParticles();      // g_particles
void registerShaders();        // g_shaders
void registerUIWidget();       // UIWidget
void registerUILayout();       // UILayout
void registerUIAnchorLayout(); // UIAnchorLayout
void registerUIWidgetProperties(); // UIWidget property accessors
void registerUIWidgetText();   // UIWidget text and fonts
void registerUIWidgetQueries();    // UIWidget queries, DOM-style operations, sounds, listeners
void registerUIBoxLayouts();   // UIBoxLayout, UIHorizontalLayout, UIVerticalLayout
void registerUIGridLayout();   // UIGridLayout
void registerUIParticles();    // UIParticles
void registerUIQrCode();       // UIQrCode
void registerShaderClasses();  // ShaderProgram, PainterShaderProgram
void registerParticleEffectType(); // ParticleEffectType
void registerServer();         // Server
void registerConnection();     // Connection
void registerProtocol();       // Protocol
void registerInputMessage();   // InputMessage
void registerOutputMessage();  // OutputMessage
void registerSounds();              // g_sounds
void registerSoundSource();         // SoundSource
void registerCombinedSoundSource(); // CombinedSoundSource
void registerStreamSoundSource();   // StreamSoundSource
void registerSoundEffect();         // SoundEffect
void registerSoundChannel();        // SoundChannel

} // namespace luafunctions
