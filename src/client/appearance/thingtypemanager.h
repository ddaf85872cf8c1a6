#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/appearance/outfit.h"
#include "client/appearance/thingtype.h"
#include "client/declarations.h"
#include "framework/core/garbagecollector.h"

// A creature race of the static data.
struct RaceType
{
    uint32_t raceId = 0;
    uint32_t category = 0;
    std::string name;
    Outfit outfit;
    // The static-data record carried a category.
    bool hasCategory = false;
    bool boss = false;
};

// Owns every thing type, one table per category indexed by client id, and the
// loaders that fill them. Loads and lookups run on the logic thread (and the
// draw tasks it waits for), never at the same time. Between init and terminate it is the
// catalogue the garbage collector walks for idle textures.
class ThingTypeManager : public ThingTypeTextureSource
{
public:
    ThingTypeManager();
    ~ThingTypeManager() override;
    ThingTypeManager(const ThingTypeManager&) = delete;
    ThingTypeManager& operator=(const ThingTypeManager&) = delete;

    void init();
    void terminate();

    // Each load answers false with one logged line on any failure, and then leaves
    // the types (and sprite sheets) of the last successful load in use.
    bool loadDat(std::string file);
    bool loadKlml(const std::string& file);
    bool loadAppearances(const std::string& directory);
    bool loadStaticData(const std::string& directory);
    bool resolveProficienciesFile(const std::string& directory);
    std::string getProficienciesFile();

    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    const std::string& getAppearancesHash() const { return m_appearancesHash; }

    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category) const;
    ThingType* getRawThingType(uint16_t id, ThingCategory category) const;
    const std::vector<ThingTypePtr>& getThingTypes(ThingCategory category) const;
    std::vector<ThingTypePtr> findThingTypeByAttr(ThingAttr attr, ThingCategory category) const;
    const std::vector<ThingTypePtr>& getProficiencyThings();
    std::string getCyclopediaItemName(int id) const;

    const RaceType& getRaceData(uint32_t raceId) const;
    // Every race of the static data in its order, the bosses after the monsters.
    const std::vector<RaceType>& getRaces() const { return m_races; }
    std::vector<RaceType> getRacesByName(const std::string& searchName) const;

    // The parsed "catalog-content.json" of an asset directory; parsed once per path.
    const nlohmann::json& getCatalog(const std::string& directory);

    static bool isValidCategory(int category) { return category >= 0 && category < ThingLastCategory; }

    std::size_t getThingTypeCount(uint8_t category) override;
    bool hasThingTypeTextures(uint8_t category, std::size_t index) override;
    int64_t getThingTypeLastUse(uint8_t category, std::size_t index) override;
    void releaseThingTypeTextures(uint8_t category, std::size_t index) override;

private:
    using Tables = std::array<std::vector<ThingTypePtr>, ThingLastCategory>;

    bool mergeAppearanceFlags(const std::string& directory);
    // The "file" of the last catalogue entry of that type; empty when there is none.
    std::string catalogFile(const std::string& directory, const std::string& type);
    Tables emptyTables() const;

    Tables m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    std::string m_appearancesHash;
    std::string m_proficienciesFile;
    std::string m_catalogPath;
    std::unique_ptr<nlohmann::json> m_catalog;
    std::vector<ThingTypePtr> m_proficiencyThings;
    bool m_proficiencyThingsDirty = true;
};

extern ThingTypeManager g_things;
