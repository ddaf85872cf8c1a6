#pragma once

// Writes thing-type data for tests, fuzz seeds and benchmarks: .dat files laid out
// byte by byte for any client version and features, KLML override files, and asset
// directories (catalogue, hash file, appearance and static-data files serialized by
// the generated protobuf classes, sprite sheets). Nothing here calls the client's readers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/protobuf/staticdata.pb.h"
#include "spriteassets.h"

namespace assets {

// What shapes a record: the client version and the features 18 (uint32 sprite ids),
// 59 (animation blocks) and 71 (creature frame groups). Feature 116 only changes how
// the reader takes the displacement bytes, so the writer needs nothing for it.
struct DatLayout
{
    uint16_t clientVersion = 1100;
    bool spritesU32 = false;
    bool animations = false;
    bool frameGroups = false;
};

struct DatAnimation
{
    uint8_t synchronised = 0;
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    // Written for each phase; missing ones are written as (100, 100).
    std::vector<std::pair<uint32_t, uint32_t>> durations;
};

struct DatGroup
{
    uint8_t type = 0;
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t realSize = 32;
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1;
    uint8_t phases = 1;
    DatAnimation animation;
    // Written as given, whatever the counts above multiply to.
    std::vector<uint32_t> sprites;
};

struct DatThing
{
    // Attribute bytes with their payloads, in the numbering of the layout's version.
    Bytes attributes;
    bool ended = true;
    std::vector<DatGroup> groups = {DatGroup{}};
};

inline Bytes attr(uint8_t byte)
{
    return {byte};
}

// A creature of layout 1100 drawn always animated: an idle phase of sprite 1, then two moving
// phases of 100 ms, sprites 2 and 3.
inline DatThing animateAlwaysOutfit()
{
    DatGroup moving;
    moving.type = 1;
    moving.phases = 2;
    moving.sprites = {2, 3};
    DatThing outfit;
    outfit.attributes = attr(28);
    outfit.groups = {DatGroup{.sprites = {1}}, moving};
    return outfit;
}

inline Bytes attrU16(uint8_t byte, uint16_t value)
{
    Bytes out = {byte};
    putU16(out, value);
    return out;
}

inline Bytes attrU16s(uint8_t byte, std::initializer_list<uint16_t> values)
{
    Bytes out = {byte};
    for (const uint16_t v : values) putU16(out, v);
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A market record: category, trade-as, show-as, name, vocation and level.
inline Bytes attrMarket(uint8_t byte, uint16_t category, uint16_t tradeAs, uint16_t showAs, const std::string& name,
                        uint16_t vocation, uint16_t level)
{
    Bytes out = {byte};
    putU16(out, category);
    putU16(out, tradeAs);
    putU16(out, showAs);
    putU16(out, static_cast<uint16_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    putU16(out, vocation);
    putU16(out, level);
    return out;
}

inline Bytes datRecord(const DatThing& thing, bool creature, const DatLayout& layout)
{
    Bytes out = thing.attributes;
    if (thing.ended) out.push_back(0xFF);
    const bool groups = creature && layout.frameGroups;
    if (groups) out.push_back(static_cast<uint8_t>(thing.groups.size()));
    for (const auto& g : thing.groups) {
        if (groups) out.push_back(g.type);
        out.push_back(g.width);
        out.push_back(g.height);
        if (g.width > 1 || g.height > 1) out.push_back(g.realSize);
        out.insert(out.end(), {g.layers, g.patternX, g.patternY});
        if (layout.clientVersion >= 755) out.push_back(g.patternZ);
        out.push_back(g.phases);
        if (g.phases > 1 && layout.animations) {
            out.push_back(g.animation.synchronised);
            putU32(out, static_cast<uint32_t>(g.animation.loopCount));
            out.push_back(static_cast<uint8_t>(g.animation.startPhase));
            for (std::size_t p = 0; p < g.phases; ++p) {
                const auto d = p < g.animation.durations.size() ? g.animation.durations[p] : std::pair{100u, 100u};
                putU32(out, d.first);
                putU32(out, d.second);
            }
        }
        for (const uint32_t id : g.sprites) {
            if (layout.spritesU32)
                putU32(out, id);
            else
                putU16(out, static_cast<uint16_t>(id));
        }
    }
    return out;
}

// Signature and the four highest ids (item, creature, effect, missile).
inline Bytes datHeader(uint32_t signature, const std::array<uint16_t, 4>& counts)
{
    Bytes out;
    putU32(out, signature);
    for (const uint16_t count : counts) putU16(out, count);
    return out;
}

// Items get ids from 100, the other categories from 1, in the order given.
inline Bytes datFile(uint32_t signature, const std::array<std::vector<DatThing>, 4>& things, const DatLayout& layout)
{
    std::array<uint16_t, 4> counts{};
    for (std::size_t c = 0; c < 4; ++c) counts[c] = static_cast<uint16_t>((c == 0 ? 99 : 0) + things[c].size());
    Bytes out = datHeader(signature, counts);
    for (std::size_t c = 0; c < 4; ++c)
        for (const auto& thing : things[c]) {
            const Bytes record = datRecord(thing, c == 1, layout);
            out.insert(out.end(), record.begin(), record.end());
        }
    return out;
}

// KLML overrides: category nodes ("items" ...) holding id nodes with "key: value" lines.
struct KlmlOverride
{
    std::string category;
    std::string id;
    std::vector<std::pair<std::string, std::string>> values;
};

inline std::string klmlOverrides(const std::vector<KlmlOverride>& overrides)
{
    std::string text;
    std::string open;
    for (const auto& o : overrides) {
        if (o.category != open) {
            text += o.category + "\n";
            open = o.category;
        }
        text += "  " + o.id + "\n";
        for (const auto& [key, value] : o.values) text += "    " + key + ": " + value + "\n";
    }
    return text;
}

// One catalogue entry; the sprite fields are written for entries of type "sprite".
struct CatalogEntry
{
    std::string type;
    std::string file;
    int firstSpriteId = 0;
    int lastSpriteId = 0;
    int spriteType = 0;
};

inline std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string catalogJson(const std::vector<CatalogEntry>& entries)
{
    std::string text = "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        text += "  {\"type\": " + jsonString(e.type) + ", \"file\": " + jsonString(e.file);
        if (e.type == "sprite")
            text += ", \"spritetype\": " + std::to_string(e.spriteType) +
                    ", \"firstspriteid\": " + std::to_string(e.firstSpriteId) +
                    ", \"lastspriteid\": " + std::to_string(e.lastSpriteId);
        text += i + 1 < entries.size() ? "},\n" : "}\n";
    }
    return text + "]\n";
}

// An asset directory. Without `catalog` the catalogue names the appearance file,
// the static-data file (when given) and the sheets; `extraEntries` are added after them.
struct AssetFiles
{
    std::optional<lumora::protobuf::appearances::Appearances> appearances;
    std::string appearancesFile = "appearances.dat";
    std::optional<lumora::protobuf::staticdata::Staticdata> staticData;
    std::string staticDataFile = "staticdata.dat";
    std::vector<CatalogEntry> sheets;
    // Sheet files to write, by name: RGBA pixels, rows top-down, 384 x 384.
    std::vector<std::pair<std::string, std::vector<Rgba>>> sheetPixels;
    std::vector<CatalogEntry> extraEntries;
    std::optional<std::string> catalog;
    std::optional<std::string> hash = std::string("0123456789abcdef");
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void writeAssetDirectory(const std::filesystem::path& dir, const AssetFiles& files)
{
    std::vector<CatalogEntry> entries;
    if (files.appearances) {
        writeBytes(dir / files.appearancesFile, files.appearances->SerializeAsString());
        entries.push_back({"appearances", files.appearancesFile});
    }
    if (files.staticData) {
        writeBytes(dir / files.staticDataFile, files.staticData->SerializeAsString());
        entries.push_back({"staticdata", files.staticDataFile});
    }
    entries.insert(entries.end(), files.sheets.begin(), files.sheets.end());
    entries.insert(entries.end(), files.extraEntries.begin(), files.extraEntries.end());
    for (const auto& [name, pixels] : files.sheetPixels) writeBytes(dir / name, asString(sheetFile(bmp(pixels))));
    writeBytes(dir / "catalog-content.json", files.catalog ? *files.catalog : catalogJson(entries));
    if (files.hash) writeBytes(dir / "assets.json.sha256", *files.hash);
}

// An appearance with one frame group of the given patterns, layers and sprite ids.
inline lumora::protobuf::appearances::Appearance appearance(uint32_t id, int patternX, int patternY, int patternZ,
                                                            int layers, std::vector<uint32_t> sprites, int phases = 1)
{
    lumora::protobuf::appearances::Appearance a;
    a.set_id(id);
    auto* info = a.add_frame_group()->mutable_sprite_info();
    info->set_pattern_width(static_cast<uint32_t>(patternX));
    info->set_pattern_height(static_cast<uint32_t>(patternY));
    info->set_pattern_depth(static_cast<uint32_t>(patternZ));
    info->set_layers(static_cast<uint32_t>(layers));
    for (const uint32_t s : sprites) info->add_sprite_id(s);
    if (phases > 1)
        for (int p = 0; p < phases; ++p) {
            auto* phase = info->mutable_animation()->add_sprite_phase();
            phase->set_duration_min(100);
            phase->set_duration_max(200);
        }
    return a;
}

} // namespace assets
