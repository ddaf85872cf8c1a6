#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/appearance/outfit.h"
#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/ui/uiwidget.h"

// A creature in a given outfit, drawn into the widget outside the map.
class UICreature : public UIWidget
{
public:
    static std::shared_ptr<UICreature> create() { return std::make_shared<UICreature>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;

    // Takes the creature's direction and a copy of its outfit; nil brings back the initial outfit.
    void setCreature(const CreaturePtr& creature);
    const CreaturePtr& getCreature() const { return m_creature; }
    // Makes a plain creature when none is held.
    void setOutfit(const Outfit& outfit);
    // The held creature's outfit; asks for one first when there is no creature.
    Outfit getOutfit();
    void setCreatureSize(uint8_t size);
    uint8_t getCreatureSize() const { return m_creatureSize; }
    void setDirection(Qel::Direction direction);
    // InvalidDirection without a creature.
    Qel::Direction getDirection() const;
    void setCenter(bool center) { m_center = center; }
    bool isCentered() const { return m_center; }

private:
    // An outfit the creature did not take as given (an unknown look type, or one it adjusts), with
    // what it kept and the thing types of the time: handing it over again every frame would change
    // nothing but log the unknown type every frame.
    struct RefusedOutfit
    {
        Outfit given;
        Outfit kept;
        uint32_t datSignature{0};
    };
    void handOverOutfit(bool raise);
    bool isRefused() const;

    std::string m_shaderName;
    CreaturePtr m_creature;
    uint8_t m_creatureSize{0};
    Qel::Direction m_direction{Qel::South};
    // Category 4 (none), everything else 0, the colours white.
    Outfit m_outfit;
    bool m_center{true};
    RefusedOutfit m_refused;
};
