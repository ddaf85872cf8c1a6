#include "client/gameconfig.h"

// Built before the program's entry runs, so every reader finds the defaults.
GameConfig g_gameConfig;
