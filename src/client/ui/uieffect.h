#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/ui/uiwidget.h"

class Thing;

// A magic effect drawn into the widget outside the map.
class UIEffect : public UIWidget
{
public:
    UIEffect();
    static std::shared_ptr<UIEffect> create() { return std::make_shared<UIEffect>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    // 0 releases the effect; an id beyond the effect types keeps the previous one.
    void setEffectId(int id);
    // The widget's shader name is not applied to it.
    void setEffect(const EffectPtr& effect) { m_effect = effect; }
    const EffectPtr& getEffect() const { return m_effect; }
    void clearEffect() { m_effect.reset(); }
    int getEffectId() const;
    void setEffectVisible(bool visible) { m_visible = visible; }
    bool isEffectVisible() const { return m_visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }

private:
    std::string m_shaderName;
    EffectPtr m_effect;
    bool m_virtual{false};
    bool m_visible{true};
};

namespace uithing {

// Below this alpha a widget's background counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;

// The thing, drawn by `draw` at the point it is given into a square frame of its exact size (at
// least a sprite), scaled into the rectangle.
void drawFramed(const Thing& thing, const Rect& dest, const std::function<void(const Point&)>& draw);

} // namespace uithing
