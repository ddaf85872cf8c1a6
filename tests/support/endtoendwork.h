#pragma once

// The player's road of the end-to-end scenario, shared by its test and its benchmark: a scratch
// folder with a copy of the bundled work directory, the appearance data of two grounds and an
// outfit, the fake game server's login at 1098 up to a small map, and the real binary started
// on that folder.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <unistd.h>

#include "support/hexwire.h"
#include "support/rsatestkey.h"
#include "support/thingassets.h"

namespace endtoend {

namespace fs = std::filesystem;

inline const std::string Account = "acct91";
inline const std::string Password = "pw91secret";
inline const std::string Character = "Knightly";
constexpr uint32_t PlayerId = 0x10000001;

// The two grounds and the outfit, in distinct solid colours.
constexpr assets::Rgba Ground{40, 160, 60, 255};
constexpr assets::Rgba RowGround{200, 180, 40, 255};
constexpr assets::Rgba Outfit{180, 40, 200, 255};
constexpr uint32_t rgb(const assets::Rgba& c)
{
    return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}

// The camera at (100, 100, 7); the map of the aware range {8, 6, 9, 7}: 18 x 14 tiles per floor.
constexpr int CentreX = 100, CentreY = 100, RowY = 98;
constexpr int AreaLeft = CentreX - 8, AreaTop = CentreY - 6, AreaWidth = 18, AreaHeight = 14;

// The map description at 1098: eight floors from 7 up to 0, columns outermost, each tile's
// things ended by a skip word (0xFF00 | tiles to skip). Floor 7 holds the first ground, a row of
// the second, and the player on the centre; the floors above are skipped.
inline std::string mapDescription()
{
    // The player as an unknown creature: health 100, south, look type 1 with colours 0, light
    // {0, 215}, speed 200, no skull or shield, passable.
    const std::string player = " 61 00" + hex32(0) + hex32(PlayerId) + " 00" + hexString(Character) +
                               " 64 02 01 00 00 00 00 00 D7 C8 00 00 00 00";
    std::string out = " 64" + hex16(CentreX) + hex16(CentreY) + hex8(7);
    int remaining = AreaWidth * AreaHeight * 7;
    for (int x = 0; x < AreaWidth; ++x)
        for (int y = 0; y < AreaHeight; ++y) {
            out += AreaTop + y == RowY ? " 65 00" : " 64 00";
            if (AreaLeft + x == CentreX && AreaTop + y == CentreY) out += player;
            const bool last = x == AreaWidth - 1 && y == AreaHeight - 1;
            if (!last) {
                out += " 00 FF";
                continue;
            }
            const int skip = std::min(255, remaining);
            out += hex8(skip) + " FF";
            remaining -= skip;
        }
    // Each further word is an empty tile and the tiles it skips.
    while (remaining > 0) {
        const int tiles = std::min(256, remaining);
        out += hex8(tiles - 1) + " FF";
        remaining -= tiles;
    }
    return out;
}

// The fake game server's scenario up to the map: the login of Account at 1098, the game start,
// full daylight (the light view leaves the colours as they are) and the map description. The
// caller appends what follows the map.
inline nlohmann::json loginScenario(const RsaTestKey& key)
{
    return nlohmann::json{{"version", 1098},
                          {"features", {1, 2, 3, 24, 50, 63}},
                          {"rsa", {{"n", key.modulus()}, {"d", key.privateExponent()}}},
                          {"login", {{"account", Account}, {"password", Password}, {"character", Character}}},
                          {"timeout", 60},
                          {"steps",
                           {{{"send", "1F 44 33 22 11 55"}},
                            {{"expect", "login"}},
                            {{"send", "17" + hex32(PlayerId) + " 32 00 01 00 00"}},
                            {{"send", "0F"}},
                            {{"expect", "A0 02 00 01 00"}},
                            {{"send", "82 FF D7"}},
                            {{"send", mapDescription()}}}}};
}

// The scratch folder: home/ for the client's user files, alsoft.conf sending sound to a wave
// file, and work/ (see work()).
class WorkDirectory
{
public:
    explicit WorkDirectory(fs::path dir) : m_dir(std::move(dir)) {}

    const fs::path& dir() const { return m_dir; }
    fs::path work() const { return m_dir / "work"; }

    // work/: the bundled work directory without its recordings, the appearance data of 1098, and
    // the server's public key with the features of 1098 in data/login.lua.
    void write(const fs::path& bundled, const RsaTestKey& key) const
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "home");
        fs::copy(bundled, work(), fs::copy_options::recursive);
        fs::remove_all(work() / "records");
        std::ofstream(m_dir / "alsoft.conf")
            << "[general]\ndrivers = wave\n[wave]\nfile = " << (m_dir / "sound.wav").string() << "\n";
        writeAppearances();
        std::ofstream(work() / "data" / "login.lua")
            << fmt::format("return {{ rsaModulus = '{}', rsaExponent = '{}', worldName = 'Veldor', "
                           "features = {{ [1098] = {{ 1, 2, 3, 24, 50, 63 }} }} }}\n",
                           key.modulus(), key.publicExponent());
    }

    // A module of the caller's, loaded after the bundled ones: its .klmod below modules/, its one
    // script in a folder of its name.
    void writeModule(const std::string& name, const std::string& klmod, const std::string& script) const
    {
        fs::create_directories(work() / "modules" / name);
        std::ofstream(work() / "modules" / (name + ".klmod")) << klmod;
        std::ofstream(work() / "modules" / name / "probe.lua") << script;
    }

    // The binary started in work/ on the display, its output and errors to the file; extra
    // entries ("NAME=value") join the environment. -1 when it could not be started.
    pid_t start(const std::string& binary, const std::string& display, const fs::path& output,
                std::vector<std::string> extra = {}) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> env{"HOME=" + (m_dir / "home").string(),
                                     "XDG_DATA_HOME=" + (m_dir / "home").string(),
                                     "ALSOFT_CONF=" + (m_dir / "alsoft.conf").string(), "DISPLAY=" + display};
        for (const char* name : {"XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        for (auto& entry : extra) env.push_back(std::move(entry));
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

private:
    void writeAppearances() const
    {
        const fs::path folder = work() / "data" / "things" / "1098";
        fs::create_directories(folder);
        std::vector<assets::Bytes> sprites;
        for (const auto& colour : {Ground, RowGround, Outfit})
            sprites.push_back(assets::sprRecord({assets::run(0, std::vector<assets::Rgba>(32 * 32, colour))}, false));
        assets::writeBytes(folder / "game.spr", assets::asString(assets::sprFile(1, sprites, false)));

        assets::DatLayout layout;
        layout.clientVersion = 1098;
        const auto ground = [](uint32_t sprite) {
            assets::DatGroup group;
            group.sprites = {sprite};
            return assets::DatThing{assets::attrU16(0, 100), true, {group}};
        };
        // An outfit facing any of the four directions.
        assets::DatGroup outfit;
        outfit.patternX = 4;
        outfit.sprites = {3, 3, 3, 3};
        std::array<std::vector<assets::DatThing>, 4> things;
        things[0] = {ground(1), ground(2)};
        things[1] = {assets::DatThing{{}, true, {outfit}}};
        assets::writeBytes(folder / "game.dat", assets::asString(assets::datFile(1, things, layout)));
    }

    fs::path m_dir;
};

} // namespace endtoend
