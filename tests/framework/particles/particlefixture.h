#pragma once

// klps files written into a work directory at the virtual root, imported into g_particles, and
// the effects they make driven on a clock the test moves.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/graphics/particles/particleaffector.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleemitter.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/particles/particletype.h"
#include "framework/klml/klmldocument.h"
#include "framework/texmgr/texmgrfixture.h"

namespace particletest {

using particles::Step;

// A klps text from lines, so fixtures read like the files they stand for.
inline std::string klps(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) text.append(line).append("\n");
    return text;
}

// The first child of a document parsed from text, such as one affector node.
inline KLMLNodePtr parseNode(const std::string& text)
{
    std::istringstream in(text);
    return KLMLDocument::parse(in, "/test.klps")->children().front();
}

class ParticleFiles
{
public:
    ~ParticleFiles() { g_particles.terminate(); }

    void write(const std::string& name, const std::string& text)
    {
        m_files.write(name + ".klps", texmgr::Bytes(text.begin(), text.end()));
    }
    bool import(const std::string& name, const std::string& text)
    {
        write(name, text);
        return g_particles.importParticle("/" + name);
    }
    void writePicture(const std::string& name, const texmgr::Bytes& bytes) { m_files.write(name, bytes); }

private:
    texmgr::TextureFiles m_files;
};

// Runs `steps` fixed steps of a system through update, on times just past each step boundary
// and in slices under the catch-up cap.
inline void runSteps(ParticleSystem& system, int steps)
{
    while (steps > 0) {
        const int slice = std::min(steps, 50);
        system.update(system.getLastUpdateTime() + static_cast<float>(slice) * Step + 0.0002f);
        steps -= slice;
    }
}

inline ParticleSystem& firstSystem(const ParticleEffectPtr& effect)
{
    EXPECT_TRUE(effect);
    EXPECT_FALSE(effect->getSystems().empty());
    return *effect->getSystems().front();
}

} // namespace particletest
