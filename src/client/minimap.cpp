/*
 * Defines the global Minimap object that the header declares extern.
 */
#include "client/minimap.h"

Minimap g_minimap;
