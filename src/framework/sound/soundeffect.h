#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <AL/alc.h>
#include <AL/efx-presets.h>

#include "framework/luaengine/luaobject.h"

// A reverb that sources can be sent through: one effect and one auxiliary
// effect slot of the library's effects extension, loaded from a named preset.
class SoundEffect : public LuaObject
{
public:
    explicit SoundEffect(ALCdevice* device);
    ~SoundEffect() override;
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    void setPreset(const std::string& name);
    void loadPreset(const EFXEAXREVERBPROPERTIES& preset);

    uint32_t getSlotId() const { return m_effectSlot; }
    uint32_t getEffectId() const { return m_effectId; }

    // The names the preset table knows, in its order.
    static const std::vector<std::string>& presetNames();

private:
    static void loadProcedures();

    ALCdevice* m_device;
    uint32_t m_effectSlot{0};
    uint32_t m_effectId{0};
};
