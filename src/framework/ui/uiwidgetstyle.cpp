#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/uistylekeys.h"
#include "framework/ui/uiwidget.h"

namespace {

// Names an expression key cannot reach: the libraries that touch files,
// processes and native code, the loaders, and the ways back to the full
// global table.
constexpr std::array HiddenGlobals{"io",       "os",     "ffi",     "debug",  "package", "load",    "loadstring",
                                   "loadfile", "dofile", "require", "module", "getfenv", "setfenv", "_G"};

// __index of an expression's environment: every other global reads through.
int readVisibleGlobal(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TSTRING) {
        const std::string_view name = lua_tostring(L, 2);
        if (std::find(HiddenGlobals.begin(), HiddenGlobals.end(), name) != HiddenGlobals.end()) {
            lua_pushnil(L);
            return 1;
        }
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

void pushExpressionEnvironment()
{
    lua_State* const L = g_lua.L;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushcclosure(L, &readVisibleGlobal, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// "!text 1+1" becomes "text 2". Only keys read from the program's own klui
// files run Lua; keys from strings, HTML or CSS just lose the "!".
void resolveExpressionKey(const KLMLNodePtr& key)
{
    if (key->isFromLocalFile()) {
        const std::string code = fmt::format("tostring({})", key->value());
        const std::string chunkName = "@" + key->source() + ": [" + key->tag() + "]";
        const int top = g_lua.getTop();
        pushExpressionEnvironment();
        try {
            g_lua.evaluateExpression(code, chunkName, -1);
        } catch (...) {
            g_lua.pop(g_lua.getTop() - top);
            throw;
        }
        std::string value = g_lua.isString() ? g_lua.toString() : std::string();
        g_lua.pop(g_lua.getTop() - top);
        key->setValue(std::move(value));
    }
    key->setTag(key->tag().substr(1));
}

} // namespace

void UIWidget::applyStyle(const KLMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || styleNode->size() == 0) return;
    setFlag(FlagApplyingStyle, true);
    try {
        // Keys added while applying are not visited.
        uistyle::forEachKey(
            styleNode, [](const KLMLNode& key) { return key.tag().starts_with('!'); },
            [](bool, const KLMLNodePtr& key) { resolveExpressionKey(key); });

        onStyleApply(styleNode->tag(), styleNode);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);

        if (hasFlag(FlagFirstOnStyle)) {
            const UIWidgetPtr parent = getParent();
            if (parent && hasFlag(FlagEnabled) && hasFlag(FlagVisible) && hasFlag(FlagFocusable)) {
                const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
                if (policy == Fw::AutoFocusLast || (policy == Fw::AutoFocusFirst && !parent->getFocusedChild()))
                    focus();
            }
            setFlag(FlagFirstOnStyle, false);
        }
    } catch (const std::exception& e) {
        // The first-style focus is tried again by the next application.
        g_logger.error("failed to apply style to widget '{}': {}", m_id, e.what());
    }
    setFlag(FlagApplyingStyle, false);
}

void UIWidget::onStyleApply(std::string_view, const KLMLNodePtr& styleNode)
{
    if (isDestroyed()) return;
    // The id comes first, so that every other key is read under it.
    if (const KLMLNodePtr idNode = styleNode->get("id")) setId(idNode->value());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

namespace {

// Whether only the one handle holds the node and only the node holds its keys: a handler of
// "onStyleApply" may have kept either.
bool heldOnlyHere(const KLMLNodePtr& node)
{
    if (node.use_count() != 1) return false;
    for (int i = 0; i < node->size(); ++i)
        if (node->childAt(i).use_count() != 1) return false;
    return true;
}

} // namespace

void UIWidget::mergeIntoStyle(const KLMLNodePtr& styleNode, bool owned)
{
    // Adding keys leaves the node's tag and source as they are.
    if (owned && heldOnlyHere(styleNode)) {
        for (int i = 0; i < styleNode->size(); ++i) m_style->addChild(styleNode->childAt(i));
        return;
    }
    const std::string tag = m_style->tag();
    const std::string source = m_style->source();
    m_style->merge(styleNode);
    m_style->setTag(tag);
    m_style->setSource(source);
}

void UIWidget::mergeStyle(const KLMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    if (m_style && styleNode) mergeIntoStyle(styleNode, false);
    updateStyle();
}

void UIWidget::mergeOwnedStyle(KLMLNodePtr styleNode)
{
    applyStyle(styleNode);
    if (m_style && styleNode) mergeIntoStyle(styleNode, true);
    updateStyle();
}

void UIWidget::setStyleFromNode(const KLMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

