/*
 * Reads an effect's name and description once, the last of repeated tags winning, and keeps a
 * clone of the whole node.
 */
#include "particleeffecttype.h"

#include "framework/klml/klmlnode.h"

void ParticleEffectType::load(const KLMLNodePtr& node)
{
    m_node = node->clone();
    for (const KLMLNodePtr& child : node->children()) {
        if (child->tag() == "name")
            m_name = child->value<std::string>();
        else if (child->tag() == "description")
            m_description = child->value<std::string>();
    }
}
