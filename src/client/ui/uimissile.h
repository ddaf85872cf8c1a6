#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/ui/uiwidget.h"

// A missile drawn into the widget outside the map, facing south unless told otherwise.
class UIMissile : public UIWidget
{
public:
    UIMissile();
    static std::shared_ptr<UIMissile> create() { return std::make_shared<UIMissile>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    // 0 releases the missile; an id beyond the missile types becomes 0.
    void setMissileId(int id);
    // The widget's shader name is not applied to it.
    void setMissile(const MissilePtr& missile) { m_missile = missile; }
    const MissilePtr& getMissile() const { return m_missile; }
    void clearMissile() { m_missile.reset(); }
    int getMissileId() const;
    void setMissileVisible(bool visible) { m_visible = visible; }
    bool isMissileVisible() const { return m_visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    void setDirection(Qel::Direction direction);
    // InvalidDirection without a missile.
    Qel::Direction getDirection() const;

private:
    std::string m_shaderName;
    MissilePtr m_missile;
    bool m_virtual{false};
    bool m_visible{true};
};
