#pragma once

#include <string>

#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"

// An "Effect" node of a klps file. Its systems are read from the kept copy of the node each
// time an effect is created, so particle types imported later are found by then.
class ParticleEffectType : public LuaObject
{
public:
    void load(const KLMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const KLMLNodePtr& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    KLMLNodePtr m_node;
};
