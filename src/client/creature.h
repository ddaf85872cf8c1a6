#pragma once

#include <cstdint>
#include <string>

#include "client/outfit.h"
#include "client/thing.h"
#include "framework/stdext/point.h"
#include "framework/ui/declarations.h"

// A creature in the world: what the session sets on the preview creatures and
// the local player (name, direction, outfit), the removed flag it reads, and
// the walk state that tiles and the map read.
class Creature : public Thing
{
public:
    bool isCreature() const override { return true; }
    uint32_t getId() const override { return m_creatureId; }
    void setId(uint32_t id) override { m_creatureId = id; }
    ThingType* getThingType() const override;

    uint32_t getCreatureId() const { return m_creatureId; }
    void setCreatureId(uint32_t id) { m_creatureId = id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    Qel::Direction getDirection() const { return m_direction; }
    void setDirection(Qel::Direction direction) { m_direction = direction; }
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    // Shown as effect 13: a creature the server hides.
    bool isInvisible() const { return m_outfit.category == ThingCategoryEffect && m_outfit.auxType == 13; }
    // Set once the creature has left the map; targets that are removed do not count.
    bool isRemoved() const { return m_removed; }
    void setRemoved(bool removed) { m_removed = removed; }
    bool isPassable() const { return m_passable; }
    void setPassable(bool passable) { m_passable = passable; }

    // The step animation, written by creature walking.
    bool isWalking() const { return m_walking; }
    const Point& getWalkOffset() const { return m_walkOffset; }
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    int getDrawElevation() const { return m_drawElevation; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    Qel::Direction getLastStepDirection() const { return m_lastStepDirection; }
    // Share of the current step already walked.
    float getStepProgress() const;

    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }
    void setWidgetInformation(const UIWidgetPtr& widget);
    bool isCameraFollowing() const { return m_cameraFollowing; }
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }

    // The server's constants of the speed formula, shared by every creature.
    struct SpeedFormula
    {
        double a{0}, b{0}, c{0};
    };
    static void setSpeedFormula(double a, double b, double c) { speedFormula() = {a, b, c}; }
    static SpeedFormula& speedFormula()
    {
        static SpeedFormula formula;
        return formula;
    }

protected:
    // Creature walking owns these; tests set them directly.
    Point m_walkOffset;
    PointF m_jumpOffset;
    Position m_lastStepFromPosition;
    int64_t m_walkStart{0};
    uint16_t m_stepDuration{0};
    int m_drawElevation{0};
    Qel::Direction m_lastStepDirection{Qel::InvalidDirection};
    bool m_walking{false};

private:
    uint32_t m_creatureId{0};
    std::string m_name;
    Qel::Direction m_direction{Qel::South};
    Outfit m_outfit;
    UIWidgetPtr m_widgetInformation;
    bool m_removed{false};
    bool m_passable{false};
    bool m_cameraFollowing{false};
};
