#include "framework/graphics/textureatlas.h"
