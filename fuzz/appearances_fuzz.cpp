// Feeds arbitrary bytes to the thing-type manager as the appearance catalogue of an asset
// directory whose sheets hold pictures of every size, and reads every type it built: loads
// may fail, nothing may crash, and every built type keeps its sprite and phase limits, holds
// every sprite its textures would read, and steps its animators as drawing does. The first
// byte picks the features; the rest is the catalogue.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "client/appearance/thingtypemanager.h"
#include "client/game/game.h"
#include "fuzzworkdir.h"
#include "thingtypefuzz.h"

namespace {

// One sheet of each picture size (sprite types 0 to 3), ids 1 to 324 without a gap.
constexpr const char* Catalog = R"([
  {"type": "appearances", "file": "appearances.dat"},
  {"type": "sprite", "file": "small.bmp.lzma", "spritetype": 0, "firstspriteid": 1, "lastspriteid": 144},
  {"type": "sprite", "file": "tall.bmp.lzma", "spritetype": 1, "firstspriteid": 145, "lastspriteid": 216},
  {"type": "sprite", "file": "wide.bmp.lzma", "spritetype": 2, "firstspriteid": 217, "lastspriteid": 288},
  {"type": "sprite", "file": "big.bmp.lzma", "spritetype": 3, "firstspriteid": 289, "lastspriteid": 324}
]
)";
FuzzFile g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    const std::filesystem::path dir = mountFuzzWorkDirectory("appearances-fuzz", (*argv)[0]);
    const std::string catalog = Catalog;
    FuzzFile(dir, "catalog-content.json").write(catalog.data(), catalog.size());
    FuzzFile(dir, "assets.json.sha256").write("0123456789abcdef", 16);
    g_file = FuzzFile(dir, "appearances.dat");
    g_things.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    thingfuzz::seedRandom();
    // Weapon proficiencies are read with their feature.
    g_game.setFeature(Qel::GameProficiency, data[0] & 1);
    g_file.write(data + 1, size - 1);

    if (g_things.loadAppearances("/")) thingfuzz::checkLoadedTypes(true);
    // A fresh manager per input: a successful load must not carry into the next.
    g_things.terminate();
    g_things.init();
    return 0;
}
