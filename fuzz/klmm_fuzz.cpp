// Feeds arbitrary bytes to the minimap as a KLMM file: loads may fail, nothing may crash,
// and whatever was read must save again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "client/map/minimap.h"
#include "fuzzworkdir.h"

namespace {

std::filesystem::path g_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    g_dir = mountFuzzWorkDirectory("klmm-fuzz", (*argv)[0]);
    g_resources.setWriteDir(g_dir.string());
    g_minimap.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::ofstream(g_dir / "fuzz.klmm", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    g_minimap.loadKlmm("/fuzz.klmm");
    g_minimap.saveKlmm("/saved.klmm");
    // What was saved reads back whole.
    g_minimap.clean();
    if (!g_minimap.loadKlmm("/saved.klmm")) __builtin_trap();
    g_minimap.clean();
    return 0;
}
