/*
 * Runs the registration functions in one fixed order, the game's first.
 */
#include "client/luafunctions.h"

namespace clientluafunctions {

void registerAll()
{
    registerGame();
    registerGameConfig();
    registerProtocolGame();
    registerSessionClasses();
    registerSounds();
}

} // namespace clientluafunctions
