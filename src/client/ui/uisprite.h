#pragma once

#include <cstdint>
#include <memory>

#include "framework/ui/uiwidget.h"

// One raw sprite picked by its id, drawn tinted into the padded rectangle.
class UISprite : public UIWidget
{
public:
    static std::shared_ptr<UISprite> create() { return std::make_shared<UISprite>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    // Both are ignored until the sprites are loaded.
    void setSpriteId(int id);
    void clearSprite();
    uint16_t getSpriteId() const { return m_spriteId; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_sprite != nullptr; }

private:
    TexturePtr m_sprite;
    uint16_t m_spriteId{0};
    Color m_spriteColor{Color::white};
    bool m_spriteVisible{true};
};
