#include <sstream>
#include <string>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/klml/klmltext.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/platform/platform.h"
#include "framework/stdext/exception.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

bool isVariableDefinition(const std::string& tag)
{
    return !tag.empty() && tag.front() == '&';
}
bool isStyleDeclaration(const std::string& tag)
{
    return tag.find('<') != std::string::npos;
}

// A "__class" names a registered widget class: a global table whose chain of
// base names (native classes) or __index tables (script classes) reaches
// UIWidget. Anything else is never called. On success the class table is left
// on the stack.
bool pushWidgetClass(const std::string& className)
{
    if (!LuaInterface::isOnLuaThread() || !g_lua.L) return false;
    const int top = g_lua.getTop();
    g_lua.getGlobal("UIWidget");
    const int widgetClass = g_lua.getTop();
    g_lua.getGlobal(className);
    bool found = false;
    // Bounded: a cycle of base names must not hang the loader.
    for (int depth = 0; depth < 32 && g_lua.isTable() && g_lua.isTable(widgetClass); ++depth) {
        if (lua_rawequal(g_lua.L, -1, widgetClass) != 0) {
            found = true;
            break;
        }
        // Raw: a script class would otherwise read its base's name through __index.
        g_lua.pushString("__baseName");
        g_lua.rawGet(-2);
        if (g_lua.isString()) {
            const std::string base = g_lua.popString();
            g_lua.getGlobal(base);
        } else {
            g_lua.pop();
            if (!g_lua.getMetatable(-1)) break;
            g_lua.getField(-1, "__index");
            g_lua.remove(-2);
        }
    }
    if (!found) {
        g_lua.pop(g_lua.getTop() - top);
        return false;
    }
    // The class read from the global sits just above UIWidget.
    g_lua.pop(g_lua.getTop() - widgetClass - 1);
    g_lua.remove(widgetClass);
    return true;
}

// Pushes table[key] of the table on top as a read finds it when no script code can run on the
// way: raw reads along __index tables. False, with nothing pushed, when an __index function would
// decide, or the chain is longer than the engine follows.
bool pushPlainField(const char* key)
{
    lua_State* const L = g_lua.L;
    lua_pushvalue(L, -1);
    for (int depth = 0; depth < 100; ++depth) {
        lua_pushstring(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
        if (lua_getmetatable(L, -1) == 0) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return true;
        }
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) return true;
        if (!lua_istable(L, -1)) break;
    }
    lua_pop(L, 1);
    return false;
}

// "@" handlers, "&" expressions and "!" keys run Lua only in the program's own klui files.
bool runsLuaInAFile(const KLMLNodePtr& key)
{
    const std::string& tag = key->tag();
    if (tag.starts_with('@') || tag.starts_with('!')) return true;
    // A "#" text (a colour) is stored as it is, wherever it comes from.
    return tag.starts_with('&') && !klml::trimmed(key->value()).starts_with('#');
}

// The first key below `node` that a text from outside the files may not run.
KLMLNodePtr firstRefusedKeyBelow(const KLMLNodePtr& node)
{
    for (const KLMLNodePtr& child : node->children()) {
        if (runsLuaInAFile(child)) return child;
        if (KLMLNodePtr key = firstRefusedKeyBelow(child)) return key;
    }
    return nullptr;
}

// Top-level "&" nodes are the document's variables, not keys.
KLMLNodePtr firstRefusedKey(const KLMLDocumentPtr& document)
{
    for (const KLMLNodePtr& node : document->children()) {
        if (isVariableDefinition(node->tag())) continue;
        if (KLMLNodePtr key = firstRefusedKeyBelow(node)) return key;
    }
    return nullptr;
}

UIWidgetPtr callCreate(const std::string& className)
{
    if (!pushWidgetClass(className)) return nullptr;
    int count = 0;
    // The class was just read: its "create" is taken from it without the protected look-up of the
    // global, unless a script's __index would run on the way.
    if (pushPlainField("create")) {
        g_lua.remove(-2);
        if (g_lua.isNil()) {
            g_lua.pop();
            return nullptr;
        }
        const LuaCallTimer timer(className, "create");
        const int base = g_lua.getTop() - 1;
        try {
            count = g_lua.signalCall(0, -1);
        } catch (...) {
            g_lua.unwindTo(base);
            throw;
        }
    } else {
        g_lua.pop();
        count = g_lua.luaCallGlobalField(className, "create");
    }
    if (count <= 0) return nullptr;
    g_lua.pop(count - 1);
    return g_lua.popValue<UIWidgetPtr>();
}

} // namespace

KLMLNodePtr UIManager::declareStylesAndFindMain(const KLMLDocumentPtr& document)
{
    KLMLNodePtr main;
    for (const KLMLNodePtr& node : document->children()) {
        const std::string& tag = node->tag();
        if (isVariableDefinition(tag)) continue;
        if (isStyleDeclaration(tag)) {
            declareStyle(node);
        } else {
            if (main) throw stdext::exception("cannot have multiple main widgets in klui files");
            main = node;
        }
    }
    return main;
}

KLMLNodePtr UIManager::findMainWidgetNode(const KLMLDocumentPtr& document)
{
    KLMLNodePtr main;
    for (const KLMLNodePtr& node : document->children()) {
        const std::string& tag = node->tag();
        if (isVariableDefinition(tag) || isStyleDeclaration(tag)) continue;
        if (main) throw stdext::exception("cannot have multiple main widgets in klui files");
        main = node;
    }
    return main;
}

std::string UIManager::uiVariantPath(const std::string& file, std::string_view variant)
{
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? file.substr(0, dot) : file) + "." + std::string(variant);
}

KLMLNodePtr UIManager::loadVariant(const std::string& file, const std::string& variant, std::string_view kind)
{
    const KLMLDocumentPtr document =
        KLMLDocument::parse(g_resources.guessFilePath(uiVariantPath(file, variant), "klui"), m_globalVariables);
    g_logger.info("Found {} style '{}' for '{}'", kind, variant, file);
    importDocumentStyles(document);
    return findMainWidgetNode(document);
}

KLMLNodePtr UIManager::loadDeviceVariant(const std::string& file)
{
    return loadVariant(file, g_platform.getDeviceShortName(), "device");
}

KLMLNodePtr UIManager::loadOsVariant(const std::string& file)
{
    return loadVariant(file, g_platform.getOsShortName(), "os");
}

UIWidgetPtr UIManager::loadUI(const std::string& file, const UIWidgetPtr& parent)
{
    try {
        const KLMLDocumentPtr document =
            KLMLDocument::parse(g_resources.guessFilePath(file, "klui"), m_globalVariables);
        KLMLNodePtr main = declareStylesAndFindMain(document);
        mergeGlobalVariables(document);

        // Variant files are optional: their absence is only traced.
        try {
            if (KLMLNodePtr variant = loadDeviceVariant(file)) main = variant;
        } catch (const std::exception& e) {
            g_logger.debug("No device ui found for '{}', reason: '{}'", file, e.what());
        }
        try {
            if (KLMLNodePtr variant = loadOsVariant(file)) main = variant;
        } catch (const std::exception& e) {
            g_logger.debug("No os ui found for '{}', reason: '{}'", file, e.what());
        }

        if (!main) {
            g_logger.debug("Failed to load a widget from '{}'", file);
            return nullptr;
        }
        return createWidgetFromKLML(main, parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from '{}': {}", file, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    try {
        std::istringstream in(data);
        const KLMLDocumentPtr document = KLMLDocument::parse(in, "(string)", m_globalVariables);
        // Once per document: a module author learns why a handler never runs.
        if (const KLMLNodePtr key = firstRefusedKey(document))
            g_logger.warning("Lua keys run only from klui files: '{}' at {} was not run", key->tag(), key->source());
        const KLMLNodePtr main = declareStylesAndFindMain(document);
        mergeGlobalVariables(document);
        return main ? createWidgetFromKLML(main, parent) : nullptr;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    const KLMLNodePtr node = KLMLNode::create();
    node->setTag(styleName);
    try {
        return createWidgetFromKLML(node, parent);
    } catch (const std::exception& e) {
        g_logger.error("Failed to create widget from style '{}': {}", styleName, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidgetFromKLML(const KLMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    const KLMLNodePtr baseStyle = getStyle(widgetNode->tag());
    if (!baseStyle) throw stdext::exception("'{}' is not a defined style", widgetNode->tag());

    const KLMLNodePtr styleNode = baseStyle->clone();
    styleNode->merge(widgetNode);

    const std::string className = styleNode->at("__class")->value();
    const UIWidgetPtr widget = callCreate(className);
    if (!widget) throw stdext::exception("unable to create widget of type '{}'", className);

    if (parent) {
        if (parent->getChildInsertIndex() < 0) {
            parent->addChild(widget);
        } else {
            parent->insertChild(parent->getChildInsertIndex(), widget);
            parent->setChildInsertIndex(-1);
        }
    }

    widget->callLuaField("onCreate");
    widget->setStyleFromNode(styleNode);

    // Nodes written without ":" are child widgets; the style keeps only its keys. Most styles
    // have none, and those take no copy of the child list.
    bool hasChildWidgets = false;
    for (int i = 0; i < styleNode->size() && !hasChildWidgets; ++i) {
        const KLMLNodePtr& child = styleNode->childAt(i);
        hasChildWidgets = !child->isNull() && !child->isUnique();
    }
    if (hasChildWidgets) {
        for (const KLMLNodePtr& child : styleNode->children()) {
            if (child->isUnique()) continue;
            createWidgetFromKLML(child, widget);
            styleNode->removeChild(child);
        }
    }

    widget->callLuaField("onSetup");
    return widget;
}
