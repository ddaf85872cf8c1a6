/*
 * Shows one sprite from the loaded sprite set, stretched over the widget's padded rectangle and
 * tinted with a colour. setSpriteId fetches the image and keeps it as a texture, which drawSelf
 * paints between the widget's image and its border. The lookup happens when the id is set and not
 * while drawing, so an id given before the sprites are loaded is dropped rather than remembered.
 */
#include "client/ui/uisprite.h"

#include "client/appearance/spritemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/klml/klmlnode.h"

namespace {

// Below this alpha the background counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;

} // namespace

void UISprite::setSpriteId(int id)
{
    if (!g_sprites.isLoaded()) return;
    // The sprite shown is the one of the stored 16-bit id, so getSpriteId names what hasSprite answers for.
    m_spriteId = static_cast<uint16_t>(id);
    // The old texture goes first, so an id that yields no image leaves the new id stored with no
    // sprite to draw.
    m_sprite.reset();
    // An id cut to 0 also ends here: 65536 has no bits in its low 16, so it clears the sprite just
    // as 0 does.
    if (m_spriteId == 0) return;
    bool loading = false;
    if (const ImagePtr image = g_sprites.getSpriteImage(m_spriteId, loading)) {
        m_sprite = std::make_shared<Texture>(image);
        m_sprite->allowAtlasCache();
    }
}

void UISprite::clearSprite()
{
    if (!g_sprites.isLoaded()) return;
    m_spriteId = 0;
    m_sprite.reset();
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    if (m_backgroundColor.aF() > MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);
    if (m_spriteVisible && m_sprite) {
        const Size size = m_sprite->getSize();
        g_drawPool.addTexturedRect(getPaddingRect(), m_sprite, Rect(0, 0, size.width(), size.height()), m_spriteColor);
    }
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UISprite::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "sprite-id")
            setSpriteId(node->value<int>());
        else if (node->tag() == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (node->tag() == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}
