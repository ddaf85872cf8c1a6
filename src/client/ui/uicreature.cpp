/*
 * Keeps a wanted outfit, direction and shader name beside a held creature and draws that creature
 * into the padding rectangle. Direction and shader are stored first and passed on only if a
 * creature exists, so values set earlier reach the creature that setOutfit makes. Each foreground
 * draw compares the creature's outfit with the wanted one and hands the wanted one over again when
 * they differ, unless the same attempt is on record as refused.
 */
#include "client/ui/uicreature.h"

#include "client/appearance/thingtypemanager.h"
#include "client/world/creature.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/shadermanager.h"
#include "framework/klml/klmlnode.h"

// The stored shader name is not applied here; it reaches this creature with the next setShader or
// setOutfit. Null leaves m_direction alone, so a creature made later still faces that way.
void UICreature::setCreature(const CreaturePtr& creature)
{
    m_creature = creature;
    if (creature) {
        m_direction = creature->getDirection();
        m_outfit = creature->getOutfit();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    if (!m_creature) m_creature = Creature::create();
    m_creature->setDirection(m_direction);
    handOverOutfit(true);
    m_creature->setShader(m_shaderName);
}

void UICreature::handOverOutfit(bool raise)
{
    m_creature->setOutfit(m_outfit, raise);
    // Reading the outfit back is how a refusal shows. The record holds three things, and a change
    // in any of them makes isRefused false and allows a new attempt.
    if (!(m_creature->getOutfit() == m_outfit))
        m_refused = {m_outfit, m_creature->getOutfit(), g_things.getDatSignature()};
}

Outfit UICreature::getOutfit()
{
    if (!m_creature) setOutfit(Outfit());
    return m_creature->getOutfit();
}

void UICreature::setCreatureSize(uint8_t size)
{
    m_creatureSize = size;
    // The top left corner stays and the widget becomes a square of this side.
    setRect(Rect(m_rect.topLeft(), Size(size, size)));
}

void UICreature::setDirection(Qel::Direction direction)
{
    m_direction = direction;
    if (m_creature) m_creature->setDirection(direction);
}

Qel::Direction UICreature::getDirection() const
{
    return m_creature ? m_creature->getDirection() : Qel::InvalidDirection;
}

void UICreature::setShader(std::string_view name)
{
    m_shaderName = name;
    if (m_creature) m_creature->setShader(m_shaderName);
}

bool UICreature::hasShader()
{
    return m_creature && g_shaders.getShaderById(m_creature->getShaderId());
}

void UICreature::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;
    UIWidget::drawSelf(drawPane);
    if (!m_creature) return;
    // The creature may be shared, so its outfit can change outside the widget; the wanted one wins
    // at the next draw.
    if (!(m_creature->getOutfit() == m_outfit) && !isRefused()) handOverOutfit(false);
    if (m_creature->getDrawColor() != m_imageColor) m_creature->setDrawColor(m_imageColor);
    m_creature->drawInRect(getPaddingRect(), m_creatureSize, m_center);
}

bool UICreature::isRefused() const
{
    // Reads the creature without a check, so callers must hold one; drawSelf returns early
    // otherwise.
    return m_refused.given == m_outfit && m_refused.kept == m_creature->getOutfit() &&
           m_refused.datSignature == g_things.getDatSignature();
}

void UICreature::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    // Each colour attribute sets the index and its colour together.
    const auto setColour = [this](int index, uint8_t Outfit::*part, Color Outfit::*colour) {
        // Starting from the present outfit lets head, body, legs and feet nodes add up instead of
        // replacing each other.
        Outfit outfit = getOutfit();
        if (outfit.*part != index) {
            outfit.*part = static_cast<uint8_t>(index);
            outfit.*colour = getOutfitColor(index);
        }
        setOutfit(outfit);
    };
    // Nodes apply in document order: outfit-direction affects only the outfit nodes that come
    // after it.
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            setCenter(node->value<bool>());
        } else if (tag == "creature-size") {
            setCreatureSize(static_cast<uint8_t>(node->value<int>()));
        } else if (tag == "outfit-id") {
            Outfit outfit = getOutfit();
            outfit.category = ThingCategoryCreature;
            outfit.type = static_cast<uint16_t>(node->value<int>());
            setOutfit(outfit);
        } else if (tag == "outfit-head") {
            setColour(node->value<int>(), &Outfit::head, &Outfit::headColor);
        } else if (tag == "outfit-body") {
            setColour(node->value<int>(), &Outfit::body, &Outfit::bodyColor);
        } else if (tag == "outfit-legs") {
            setColour(node->value<int>(), &Outfit::legs, &Outfit::legsColor);
        } else if (tag == "outfit-feet") {
            setColour(node->value<int>(), &Outfit::feet, &Outfit::feetColor);
        } else if (tag == "outfit-direction") {
            // Taken by the next outfit; the creature held now keeps its direction.
            m_direction = static_cast<Qel::Direction>(node->value<int>());
        }
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
