#pragma once

#include "framework/stdext/rect.h"

class FrameBuffer;

// Gives a pool's frame-buffer texture the nearest filter while it is composited pixel for texel
// (where the smooth one samples texel centres to the same pixels at a higher cost) and the
// frame buffer's own smoothing when it is scaled. dest and src as FrameBuffer::prepare takes them.
void sampleAsPlaced(const FrameBuffer& frameBuffer, const Rect& dest, const Rect& src);
