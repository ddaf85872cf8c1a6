#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/ui/uiwidget.h"

// One game item drawn to fit the widget, with its count, remaining duration and charges over it.
class UIItem : public UIWidget
{
public:
    UIItem();
    static std::shared_ptr<UIItem> create() { return std::make_shared<UIItem>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    void setItemId(int id);
    // Sets the held item's count or sub-type; one operation under two names.
    void setItemCount(int value);
    void setItemSubType(int value) { setItemCount(value); }
    void setItem(const ItemPtr& item);
    void clearItem() { setItemId(0); }

    const ItemPtr& getItem() const { return m_item; }
    int getItemId() const;
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;

    void setItemVisible(bool visible) { m_itemVisible = visible; }
    bool isItemVisible() const { return m_itemVisible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    void setShowCount(bool show) { m_showCount = show; }
    void setShowDuration(bool show);
    void setShowCharges(bool show);
    void setDisplayCount(int count) { m_displayCount = count; }
    void setFlipDirection(uint8_t flip);
    uint8_t getFlipDirection() const { return m_flipDirection; }

    // The texts drawn over the item; empty when none is drawn.
    std::string countText() const;
    std::string durationText() const;
    static std::string formatCount(int count);
    static std::string formatDuration(uint32_t seconds);

private:
    void drawItem();
    void drawTexts();

    std::string m_shaderName;
    ItemPtr m_item;
    int m_itemId{0};
    int m_displayCount{0};
    uint8_t m_flipDirection{0};
    bool m_virtual{false};
    bool m_itemVisible{true};
    bool m_showCount{true};
    bool m_showDuration{false};
    bool m_showCharges{false};
};
