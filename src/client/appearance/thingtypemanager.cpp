/*
 * Holds the tables of things, one per category and indexed by client id, and fills them from a dat
 * file or from the protobuf appearances named in the asset catalogue. A load builds new tables
 * aside and then swaps them in; KLML overrides and merged appearance flags change things in place,
 * so they need a load before them. Slots without a thing share m_nullThingType, which is why init
 * must come before loading. The parsed catalogue is kept for the appearance, static data and
 * proficiency lookups. The garbage collector visits the same tables by category and index to free
 * textures.
 */
#include "client/appearance/thingtypemanager.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "client/appearance/protobuf/appearances.pb.h"
#include "client/appearance/protobuf/staticdata.pb.h"
#include "client/appearance/spriteappearances.h"
#include "client/game/game.h" // data layouts follow the session's version and features
#include "framework/core/logger.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlexception.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/exception.h"

ThingTypeManager g_things;

namespace {

constexpr uint32_t MaxClientId = 65535;

// getRaceData returns a reference, so an unknown race needs an object that outlives the call.
const RaceType EmptyRace;

// Catalogue file names come with downloaded assets: plain names inside the asset directory only.
std::string assetFileName(const nlohmann::json& entry, const std::string& type)
{
    const std::string file = entry.at("file").get<std::string>();
    if (!ResourceManager::isSafeRelativeName(file) || file.find('\\') != std::string::npos)
        throw stdext::exception("catalog entry '{}' names an unsafe file '{}'", type, file);
    return file;
}

// Calls visit(type, entry) for each entry with a "type", in catalogue order.
template <typename Visit> void forEachCatalogEntry(const nlohmann::json& catalog, Visit visit)
{
    if (!catalog.is_array()) throw stdext::exception("catalog-content is not a list of entries");
    for (const auto& entry : catalog) {
        if (!entry.is_object()) throw stdext::exception("catalog entry is not an object: {}", entry.dump());
        const auto type = entry.find("type");
        if (type == entry.end()) continue;
        visit(type->get<std::string>(), entry);
    }
}

template <typename Message> void parseMessage(const std::string& path, Message& message, const char* failure)
{
    std::stringstream in;
    g_resources.readFileStream(path, in);
    if (!message.ParseFromIstream(&in)) throw stdext::exception(failure);
}

Outfit raceOutfit(const lumora::protobuf::staticdata::Outfit& look)
{
    Outfit outfit;
    // An item look takes precedence: type stays 0, and colours and addons are ignored.
    if (look.lookitem() != 0) {
        outfit.auxType = static_cast<uint16_t>(look.lookitem());
        outfit.type = 0;
        return outfit;
    }
    outfit.type = static_cast<uint16_t>(look.looktype());
    outfit.addons = static_cast<uint8_t>(look.lookaddons());
    const auto& colors = look.colors();
    const auto setColor = [](int index, uint8_t& slot, Color& color) {
        // Index 0 leaves the slot and colour at the defaults of Outfit.
        if (index == 0) return;
        slot = static_cast<uint8_t>(index);
        color = getOutfitColor(index);
    };
    setColor(colors.head(), outfit.head, outfit.headColor);
    setColor(colors.body(), outfit.body, outfit.bodyColor);
    setColor(colors.legs(), outfit.legs, outfit.legsColor);
    setColor(colors.feet(), outfit.feet, outfit.feetColor);
    return outfit;
}

RaceType raceOf(const lumora::protobuf::staticdata::Creature& creature, bool boss)
{
    RaceType race;
    race.raceId = creature.raceid();
    race.name = creature.name();
    race.category = creature.category();
    // Tells an absent category from one set to the default value, which category() alone cannot.
    race.hasCategory = creature.has_category();
    race.outfit = raceOutfit(creature.outfit());
    race.boss = boss;
    return race;
}

} // namespace

ThingTypeManager::ThingTypeManager() = default;
ThingTypeManager::~ThingTypeManager() = default;

// The null thing must exist before the tables that are filled with it, and the collector is given
// the source only once both are ready. terminate goes the other way and detaches the collector
// first.
void ThingTypeManager::init()
{
    m_nullThingType = ThingType::create();
    m_thingTypes = emptyTables();
    GarbageCollector::setThingTypeSource(this);
}

void ThingTypeManager::terminate()
{
    GarbageCollector::setThingTypeSource(nullptr);
    for (auto& table : m_thingTypes) table.clear();
    m_nullThingType.reset();
    m_proficienciesFile.clear();
    m_proficiencyThings.clear();
    m_proficiencyThingsDirty = true;
    m_catalogPath.clear();
    m_catalog.reset();
    // datLoaded, the signature, revision, hash and races outlive terminate: only
    // the next loadDat clears them.
}

ThingTypeManager::Tables ThingTypeManager::emptyTables() const
{
    Tables tables;
    for (auto& table : tables) table.assign(1, m_nullThingType);
    return tables;
}

// Reads one stream from front to back: signature, one size per category, then the things in order
// of category and id. A failure returns false with m_datLoaded cleared, but the old tables stay in
// place because the new ones are swapped in only at the end.
bool ThingTypeManager::loadDat(std::string file)
{
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    try {
        file = g_resources.guessFilePath(file, "dat");
        const FileStreamPtr stream = g_resources.openFile(file);
        stream->cache();
        // A revision of the data, not a format marker: any value is accepted.
        m_datSignature = stream->getU32();
        m_contentRevision = static_cast<uint16_t>(m_datSignature);

        Tables tables;
        // The file stores the highest id, not a count, so a value of 5000 makes 5001 slots.
        for (auto& table : tables) table.assign(std::size_t(stream->getU16()) + 1, m_nullThingType);
        for (int category = 0; category < ThingLastCategory; ++category) {
            auto& table = tables[std::size_t(category)];
            // Items start at 100 in the file, so slots 0 to 99 keep the null thing.
            const std::size_t first = category == ThingCategoryItem ? 100 : 1;
            for (std::size_t id = first; id < table.size(); ++id) {
                auto type = ThingType::create();
                // Each call reads on from where the last one stopped, so skipping or reordering
                // ids would shift everything after them.
                type->unserialize(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), *stream);
                table[id] = std::move(type);
            }
        }
        m_thingTypes = std::move(tables);
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }
    m_datLoaded = true;
    // The cached proficiency list still points at the old things. The flag is set before the Lua
    // callback, so a script asking for the list there gets the new one.
    m_proficiencyThingsDirty = true;
    g_lua.callGlobalField("g_things", "onLoadDat", file);
    return true;
}

// Changes things in place, node by node. An error stops the rest and returns false, but overrides
// applied before it remain.
bool ThingTypeManager::loadKlml(const std::string& file)
{
    try {
        const KLMLDocumentPtr doc = KLMLDocument::parse(g_resources.guessFilePath(file, "klml"));
        for (const KLMLNodePtr& node : doc->children()) {
            ThingCategory category;
            if (node->tag() == "items")
                category = ThingCategoryItem;
            else if (node->tag() == "creatures")
                category = ThingCategoryCreature;
            else if (node->tag() == "effects")
                category = ThingCategoryEffect;
            else if (node->tag() == "missiles")
                category = ThingCategoryMissile;
            else
                throw KLMLException(node, "not a valid thing category");

            for (const KLMLNodePtr& child : node->children()) {
                const int id = stdext::cast<int>(child->tag());
                // Checked before narrowing, since 65636 would otherwise turn into id 100.
                if (id < 0 || id > int(MaxClientId)) throw stdext::cast_exception();
                const ThingTypePtr& type = getThingType(static_cast<uint16_t>(id), category);
                // Empty slots share one null thing, so an override written to it would show up in
                // all of them.
                if (!type || type->isNull()) throw KLMLException(child, "thing not found");
                type->unserializeKlml(child);
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat klml '{}': {}'", file, e.what());
        return false;
    }
    return true;
}

// Keeps the catalogue parsed last and reads again only when the path differs. The reference holds
// until another path is read or terminate runs.
const nlohmann::json& ThingTypeManager::getCatalog(const std::string& directory)
{
    const std::string path = g_resources.resolvePath(g_resources.guessFilePath(directory + "catalog-content", "json"));
    if (m_catalog && path == m_catalogPath) return *m_catalog;

    // Parsed into a local first: if reading or parsing throws, the cached catalogue and its path
    // still match.
    auto catalog = std::make_unique<nlohmann::json>(nlohmann::json::parse(g_resources.readFileContents(path)));
    m_catalog = std::move(catalog);
    m_catalogPath = path;
    return *m_catalog;
}

// The last entry of the wanted type wins; without one the result is empty. Every matching name is
// checked on the way.
std::string ThingTypeManager::catalogFile(const std::string& directory, const std::string& wanted)
{
    std::string file;
    forEachCatalogEntry(getCatalog(directory), [&](const std::string& type, const nlohmann::json& entry) {
        if (type == wanted) file = assetFileName(entry, type);
    });
    return file;
}

// Runs when GameLoadSprInsteadProtobuf is on: only item flags are taken, on top of tables that
// loadDat must already have filled. Ids beyond 16 bits are skipped here, not treated as an error.
bool ThingTypeManager::mergeAppearanceFlags(const std::string& directory)
{
    lumora::protobuf::appearances::Appearances appearances;
    parseMessage(g_resources.resolvePath(g_resources.guessFilePath(directory, "dat")), appearances,
                 "Couldn't parse appearances.dat.");
    for (const auto& appearance : appearances.object()) {
        if (appearance.id() > MaxClientId) continue;
        if (ThingType* type = getRawThingType(static_cast<uint16_t>(appearance.id()), ThingCategoryItem))
            type->unserializeAppearanceFlags(appearance.flags());
    }
    return true;
}

bool ThingTypeManager::loadAppearances(const std::string& directory)
{
    try {
        // The hash has a try block of its own, because a missing hash file costs only a warning
        // and a fixed text in its place.
        m_appearancesHash = g_resources.readFileContents(
            g_resources.resolvePath(g_resources.guessFilePath(directory + "assets", "json.sha256")));
    } catch (const std::exception& e) {
        m_appearancesHash = "appearancesHash";
        g_logger.warning("Cannot load asset hash identifier from assets.json.sha256: {}", e.what());
    }

    try {
        if (g_game.getFeature(Qel::GameLoadSprInsteadProtobuf)) return mergeAppearanceFlags(directory);

        // Everything is built aside and put in use only once the whole catalogue has been read.
        std::vector<SpriteSheetPtr> sheets;
        int largestLastId = 0;
        std::string appearancesFile;
        forEachCatalogEntry(getCatalog(directory), [&](const std::string& type, const nlohmann::json& entry) {
            if (type == "appearances") {
                appearancesFile = assetFileName(entry, type);
            } else if (type == "sprite") {
                const int lastId = entry.at("lastspriteid").get<int>();
                const std::string file = assetFileName(entry, type);
                const int spriteType = entry.at("spritetype").get<int>();
                const int firstId = entry.at("firstspriteid").get<int>();
                auto sheet = std::make_shared<SpriteSheet>(firstId, lastId, spriteType, file);
                // With first id 1000 and 144 sprites per sheet the last possible id is 1143. The
                // sum is done in 64 bits because firstId may be near the int limit, and stopping
                // one short of that limit keeps largestLastId + 1 from overflowing.
                const int allowedLastId = static_cast<int>(std::min<int64_t>(
                    int64_t(firstId) + sheet->getSpritesPerSheet() - 1, std::numeric_limits<int>::max() - 1));
                // A last id below the capacity is kept, so a sheet may be partly filled.
                if (lastId > allowedLastId) {
                    g_logger.debug("Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}", file,
                                   lastId, allowedLastId, allowedLastId);
                    sheet = std::make_shared<SpriteSheet>(firstId, allowedLastId, spriteType, file);
                }
                largestLastId = std::max(largestLastId, sheet->lastId);
                sheets.push_back(std::move(sheet));
            }
        });

        lumora::protobuf::appearances::Appearances appearances;
        parseMessage(g_resources.resolvePath(directory + appearancesFile), appearances,
                     "Couldn't parse appearances lib.");

        Tables tables;
        // Must follow the order of ThingCategory, because category indexes this list and the
        // tables alike.
        const google::protobuf::RepeatedPtrField<lumora::protobuf::appearances::Appearance>* lists[] = {
            &appearances.object(), &appearances.outfit(), &appearances.effect(), &appearances.missile()};
        for (int category = 0; category < ThingLastCategory; ++category) {
            const auto& list = *lists[category];
            // Ids may have gaps and come in any order, so the largest one sets the size, and
            // unused slots keep the null thing. If an id is repeated, the later thing replaces the
            // earlier.
            uint32_t largestId = 0;
            for (const auto& appearance : list) largestId = std::max(largestId, appearance.id());
            // Client ids are 16-bit; a larger id must not size a table.
            if (largestId > MaxClientId) throw stdext::exception("appearance id {} is out of range", largestId);

            auto& table = tables[std::size_t(category)];
            table.assign(std::size_t(largestId) + 1, m_nullThingType);
            for (const auto& appearance : list) {
                auto type = ThingType::create();
                type->unserializeAppearance(static_cast<uint16_t>(appearance.id()),
                                            static_cast<ThingCategory>(category), appearance, sheets);
                table[appearance.id()] = std::move(type);
            }
        }

        // Parsing is over at this point, so a bad file has already left through the catch with the
        // old sheets, tables and m_datLoaded untouched.
        g_spriteAppearances.unload();
        for (const auto& sheet : sheets) g_spriteAppearances.addSpriteSheet(sheet);
        g_spriteAppearances.setSpritesCount(largestLastId + 1);
        g_spriteAppearances.setPath(directory);
        m_thingTypes = std::move(tables);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (Appearances): {}", directory, e.what());
        return false;
    }
    m_datLoaded = true;
    m_proficiencyThingsDirty = true;
    return true;
}

bool ThingTypeManager::loadStaticData(const std::string& directory)
{
    try {
        const std::string file = catalogFile(directory, "staticdata");
        lumora::protobuf::staticdata::Staticdata staticData;
        parseMessage(g_resources.resolvePath(directory + file), staticData, "Couldn't parse staticdata lib.");

        // Old races go only after the file has parsed, so a file that cannot be read keeps them.
        // References from getRaceData end here.
        m_races.clear();
        m_races.reserve(std::size_t(staticData.monsters_size()) + std::size_t(staticData.bosses_size()));
        // Monsters come first, so getRaceData finds the monster if a boss has the same id.
        for (const auto& monster : staticData.monsters()) m_races.push_back(raceOf(monster, false));
        for (const auto& boss : staticData.bosses()) m_races.push_back(raceOf(boss, true));
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (StaticData): {}", directory, e.what());
        return false;
    }
    return true;
}

bool ThingTypeManager::resolveProficienciesFile(const std::string& directory)
{
    // Cleared first, so that no early return leaves the path of an earlier directory behind.
    m_proficienciesFile.clear();
    if (!g_game.getFeature(Qel::GameProficiency)) return false;
    try {
        const std::string file = catalogFile(directory, "proficiencies");
        if (file.empty() || !g_resources.fileExists(directory + file)) return false;
        m_proficienciesFile = directory + file;
        return true;
    } catch (...) {
        // Proficiencies are optional: a catalogue without a usable entry just has none.
        return false;
    }
}

// Checks the feature and the file again on each call, as both can change after
// resolveProficienciesFile stored the path.
std::string ThingTypeManager::getProficienciesFile()
{
    if (!g_game.getFeature(Qel::GameProficiency) || m_proficienciesFile.empty() ||
        !g_resources.fileExists(m_proficienciesFile))
        return {};
    return m_proficienciesFile;
}

// An invalid id or category is logged and gives the null thing, which is itself a null pointer
// after terminate; callers therefore test both the pointer and isNull. The reference points into
// the table and must not be kept across a load.
const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category) const
{
    if (category < ThingLastCategory && id < m_thingTypes[category].size()) return m_thingTypes[category][id];
    g_logger.error("Invalid thing type client id {} in category {}", id, int(category));
    return m_nullThingType;
}

// Works as getThingType does, but an invalid id gives a null pointer, so the caller can tell it
// from an empty slot.
ThingType* ThingTypeManager::getRawThingType(uint16_t id, ThingCategory category) const
{
    if (category < ThingLastCategory && id < m_thingTypes[category].size()) return m_thingTypes[category][id].get();
    g_logger.error("Invalid thing type client id {} in category {}", id, int(category));
    return nullptr;
}

const std::vector<ThingTypePtr>& ThingTypeManager::getThingTypes(ThingCategory category) const
{
    if (category >= ThingLastCategory) throw stdext::exception("invalid thing type category {}", int(category));
    return m_thingTypes[category];
}

std::vector<ThingTypePtr> ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category) const
{
    std::vector<ThingTypePtr> found;
    const uint64_t flag = thingAttrToFlag(attr);
    if (flag == 0 || category >= ThingLastCategory) return found;
    for (const auto& type : m_thingTypes[category])
        if (type && (type->getFlags() & flag)) found.push_back(type);
    return found;
}

// Rebuilt on the first call after a load and reused until the next. The list shares ownership, so
// replaced things stay alive until it is rebuilt or terminate clears it.
const std::vector<ThingTypePtr>& ThingTypeManager::getProficiencyThings()
{
    if (m_proficiencyThingsDirty) {
        m_proficiencyThings.clear();
        for (const auto& type : m_thingTypes[ThingCategoryItem])
            if (type && !type->isNull() && type->getProficiencyId() != 0) m_proficiencyThings.push_back(type);
        m_proficiencyThingsDirty = false;
    }
    return m_proficiencyThings;
}

std::string ThingTypeManager::getCyclopediaItemName(int id) const
{
    // Scripts pass any integer; one outside the client ids must not wrap onto another item.
    if (id < 0 || id > int(MaxClientId)) return {};
    const ThingTypePtr& type = getThingType(static_cast<uint16_t>(id), ThingCategoryItem);
    if (!type || type->isNull()) return {};
    return type->getMarketData().name.empty() ? type->getName() : type->getMarketData().name;
}

const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    const auto it =
        std::find_if(m_races.begin(), m_races.end(), [raceId](const RaceType& r) { return r.raceId == raceId; });
    return it == m_races.end() ? EmptyRace : *it;
}

std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& searchName) const
{
    std::vector<RaceType> found;
    // Case matters, a match may start anywhere in the name, and an empty search text returns all
    // races.
    for (const auto& race : m_races)
        if (race.name.find(searchName) != std::string::npos) found.push_back(race);
    return found;
}

// The three functions below index the tables unchecked, so the collector must stay within this
// count; an invalid category counts 0, leaving nothing to visit.
std::size_t ThingTypeManager::getThingTypeCount(uint8_t category)
{
    return isValidCategory(category) ? m_thingTypes[category].size() : 0;
}

bool ThingTypeManager::hasThingTypeTextures(uint8_t category, std::size_t index)
{
    // Each visit is a round of the collector after the previous one: what it released then is unread now.
    const ThingTypePtr& type = m_thingTypes[category][index];
    if (!type) return false;
    type->dropReleasedTextures();
    return type->hasTextures();
}

// Call only after hasThingTypeTextures returned true for the slot, as the pointer is not tested
// here.
int64_t ThingTypeManager::getThingTypeLastUse(uint8_t category, std::size_t index)
{
    return m_thingTypes[category][index]->getLastTextureUse();
}

// The textures are only retired; their memory goes on the next hasThingTypeTextures call for the
// same slot. The pointer must be valid here too.
void ThingTypeManager::releaseThingTypeTextures(uint8_t category, std::size_t index)
{
    m_thingTypes[category][index]->releaseTextures();
}
