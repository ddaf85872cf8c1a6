/*
 * Publishes the rendering side to Lua: the tables g_graphics, g_atlas, g_textures and g_shaders,
 * and the shader program classes. The tables forward to global manager objects, while the classes
 * describe shader objects that scripts hold and call members on. Almost everything is bound
 * directly to a C++ method; the exception is clearing the shaders, which goes through the main
 * dispatcher to keep its place among other queued shader work.
 */
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/paintershaderprogram.h"
#include "framework/graphics/shadermanager.h"
#include "framework/graphics/shaderprogram.h"
#include "framework/graphics/texturemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

void registerGraphics()
{
    g_lua.registerSingletonClass("g_graphics");
    g_lua.bindSingletonFunction("g_graphics", "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);
}

// There is no atlas object behind this table: the statistics come from the draw pool manager,
// under a shorter script name.
void registerAtlas()
{
    g_lua.registerSingletonClass("g_atlas");
    g_lua.bindSingletonFunction("g_atlas", "getStats", &DrawPoolManager::getAtlasStats, &g_drawPool);
}

void registerTextures()
{
    g_lua.registerSingletonClass("g_textures");
    g_lua.bindSingletonFunction("g_textures", "preload", &TextureManager::preload, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.bindSingletonFunction("g_textures", "liveReload", &TextureManager::liveReload, &g_textures);
}

// clear only posts an event, so the shaders are still there when the script call returns. Clearing
// directly would overtake creations that are still queued: after createShader followed by clear in
// one turn, the new shader would be created after the clearing and remain.
void registerShaders()
{
    g_lua.registerSingletonClass("g_shaders");
    g_lua.bindSingletonFunction("g_shaders", "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShaderFromCode",
                                &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMapShader", &ShaderManager::setupMapShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupTextShader", &ShaderManager::setupTextShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupItemShader", &ShaderManager::setupItemShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setupMountShader", &ShaderManager::setupMountShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "addMultiTexture", &ShaderManager::addMultiTexture, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "setScreenShader", &ShaderManager::setScreenShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getShader", &ShaderManager::getShader, &g_shaders);
    // Queued like the other operations, so a createShader after it in the same turn survives.
    g_lua.bindSingletonFunction("g_shaders", "clear", [] { g_mainDispatcher.addEvent([] { g_shaders.clear(); }); });
}

// ShaderProgram is registered without members of its own, and neither class gets a create function
// here; g_shaders has the creating calls.
void registerShaderClasses()
{
    g_lua.registerClass<ShaderProgram>();
    // Its script base is LuaObject: scripts see only its own member.
    g_lua.registerClass<PainterShaderProgram>();
    g_lua.bindClassMemberFunction<PainterShaderProgram>("addMultiTexture", &PainterShaderProgram::addMultiTexture);
}

} // namespace luafunctions
