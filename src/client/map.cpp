#include "client/map.h"

Map g_map;
