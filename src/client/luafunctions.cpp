#include "client/luafunctions.h"

namespace clientluafunctions {

void registerAll()
{
    registerGame();
    registerGameConfig();
    registerProtocolGame();
    registerSounds();
}

} // namespace clientluafunctions
