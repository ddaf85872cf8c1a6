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
void registerUIManager();      // g_ui
void registerHtml();           // g_html
void registerFonts();          // g_fonts
void registerParticles();      // g_particles
void registerShaders();        // g_shaders
void registerUIWidget();       // UIWidget: the class, create, the tree members, then the three below
void registerUIWidgetQueries();    // UIWidget geometry changes, state and tree queries
void registerUIWidgetProperties(); // UIWidget geometry, box, icon and border accessors
void registerUIWidgetText();   // UIWidget image, text, font and HTML members
void registerUILayout();       // UILayout
void registerUIBoxLayouts();   // UIBoxLayout, UIVerticalLayout, UIHorizontalLayout
void registerUIGridLayout();   // UIGridLayout
void registerUIAnchorLayout(); // UIAnchorLayout
void registerUIQrCode();       // UIQrCode
void registerUITextEdit();     // UITextEdit
void registerShaderClasses();  // ShaderProgram, PainterShaderProgram
void registerParticleEffectType(); // ParticleEffectType
void registerUIParticles();    // UIParticles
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
