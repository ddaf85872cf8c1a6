#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/uiwidget.h"

namespace {

// Expression keys ("!text 1+1") would run Lua. Only styles read from the
// program's own klui files may do that, and nothing marks such nodes yet:
// every key is treated as coming from outside and keeps its text.
void resolveExpressionKey(const KLMLNodePtr& key)
{
    key->setTag(key->tag().substr(1));
}

} // namespace

void UIWidget::applyStyle(const KLMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || styleNode->size() == 0) return;
    setFlag(FlagApplyingStyle, true);
    try {
        // A snapshot: keys added while applying are not visited.
        const KLMLNodeList keys = styleNode->children();
        for (const KLMLNodePtr& key : keys)
            if (key->tag().starts_with('!')) resolveExpressionKey(key);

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

void UIWidget::mergeStyle(const KLMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    if (m_style && styleNode) {
        // The base style keeps its name and origin.
        const std::string tag = m_style->tag();
        const std::string source = m_style->source();
        m_style->merge(styleNode);
        m_style->setTag(tag);
        m_style->setSource(source);
    }
    updateStyle();
}

void UIWidget::setStyleFromNode(const KLMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

// The image key reader joins here with the image part.
void UIWidget::parseImageStyle(const KLMLNodePtr&) {}
