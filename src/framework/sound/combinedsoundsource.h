#pragma once

#include "framework/sound/soundsource.h"

// A class name scripts know as a kind of source; nothing makes one.
class CombinedSoundSource : public SoundSource
{
public:
    CombinedSoundSource() { m_kind = CombinedKind; }
};
