/*
 * Applies the children of a KLML node to one thing: a known tag overwrites a field or flag, an
 * unknown one is ignored.
 */
#include "client/appearance/thingtype.h"
#include "framework/klml/klmlnode.h"

void ThingType::unserializeKlml(const KLMLNodePtr& node)
{
    for (const KLMLNodePtr& child : node->children()) {
        if (child->tag() == "opacity") {
            // loadTexture reads this while building, so phases built earlier keep their old
            // transparency mark.
            m_opacity = child->value<float>();
        } else if (child->tag() == "image") {
            m_customImage = child->value();
        } else if (child->tag() == "full-ground") {
            // Inverted on purpose: override files in use were written against this reading.
            const uint64_t fullGround = uint64_t(1) << ThingFlagAttrFullGround;
            if (child->value<bool>())
                m_flags &= ~fullGround;
            else
                m_flags |= fullGround;
        }
    }
}
