#pragma once

#include <string>
#include <vector>

#include "framework/graphics/particles/particledeclarations.h"
#include "framework/ui/uiwidget.h"

// Shows particle effects at a reference point of its rect, clipped to its padded area. The
// particle manager advances the effects; the widget keeps a second reference for drawing.
class UIParticles : public UIWidget
{
public:
    static std::shared_ptr<UIParticles> create() { return std::make_shared<UIParticles>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    void addEffect(const std::string& name);
    void setEffect(const std::string& name);
    void clearEffects();

    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }
    // Fractions of the width and height; both negative means the centre.
    void setReferencePos(const PointF& point) { m_referencePos = point; }
    const PointF& getReferencePos() const { return m_referencePos; }

private:
    std::vector<ParticleEffectPtr> m_effects;
    PointF m_referencePos{-1.0f, -1.0f};
};
