#include <gtest/gtest.h>

#include <map>

#include "framework/net/netsettings.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/sounds.pb.h"
#include "framework/sound/soundsource.h"
#include "support/logcapture.h"

namespace {

using namespace soundfixture;
namespace proto = lumora::protobuf::sounds;

// Hand-built wire bytes, for encodings the generated writer does not choose.
std::string varint(uint64_t value)
{
    std::string out;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
    return out;
}
std::string varintField(int number, uint64_t value)
{
    return varint(static_cast<uint64_t>(number) << 3) + varint(value);
}
std::string bytesField(int number, const std::string& bytes)
{
    return varint(static_cast<uint64_t>(number) << 3 | 2) + varint(bytes.size()) + bytes;
}
std::string packed(int number, const std::vector<uint32_t>& values)
{
    std::string body;
    for (const uint32_t v : values) body += varint(v);
    return bytesField(number, body);
}
std::string unpacked(int number, const std::vector<uint32_t>& values)
{
    std::string out;
    for (const uint32_t v : values) out += varintField(number, v);
    return out;
}

proto::Sound* addSound(proto::Sounds& bank, uint32_t id, const std::string& file)
{
    proto::Sound* sound = bank.add_sound();
    sound->set_id(id);
    sound->set_filename(file);
    return sound;
}

proto::NumericSoundEffect* addEffect(proto::Sounds& bank, uint32_t id, uint32_t simple,
                                     const std::vector<uint32_t>& random)
{
    proto::NumericSoundEffect* effect = bank.add_numeric_sound_effect();
    effect->set_id(id);
    effect->set_numeric_sound_type(proto::NUMERIC_SOUND_TYPE_UI);
    if (simple) effect->mutable_simple_sound_effect()->set_sound_id(simple);
    if (!random.empty())
        for (const uint32_t r : random) effect->mutable_random_sound_effect()->add_random_sound_id(r);
    return effect;
}

class SoundCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override { NetSettings::setClientVersion(1300); }
    void TearDown() override
    {
        NetSettings::setClientVersion(0);
        g_sounds.setProtocolVersion(0);
        g_sounds.stopAll();
        pollOnce();
    }

    void index(const std::vector<std::pair<std::string, std::string>>& elements)
    {
        std::string json = "[";
        for (const auto& [type, file] : elements)
            json += (json.size() > 1 ? "," : "") + std::string("{\"type\":\"") + type + "\",\"file\":\"" + file + "\"}";
        m_files.write("data/catalog-sound.json", json + "]");
    }
    void bank(const std::string& name, const proto::Sounds& sounds)
    {
        m_files.write("data/" + name, sounds.SerializeAsString());
    }

    SoundFiles m_files;
};

TEST_F(SoundCatalogueTest, LaterBanksAddSoundsAndReplaceEffectsAndStreams)
{
    proto::Sounds first;
    addSound(first, 1, "one.ogg");
    addSound(first, 2, "two.ogg");
    addEffect(first, 10, 1, {});
    first.add_ambience_object_stream()->set_id(70);

    proto::Sounds second;
    addSound(second, 2, "two-b.ogg");
    addSound(second, 3, "three.ogg");
    addEffect(second, 20, 3, {});
    addEffect(second, 20, 1, {}); // the first entry of an id wins
    auto* stream = second.add_ambience_object_stream();
    stream->set_id(80);
    stream->add_counted_appearance_types(500);
    stream->add_counted_appearance_types(501);
    auto* step = stream->add_sound_effects();
    step->set_count(2);
    step->set_looping_sound_id(3);
    auto* far = second.add_ambience_object_stream();
    far->set_id(81);
    far->add_counted_appearance_types(500);
    far->set_max_sound_distance(12);

    bank("first.dat", first);
    bank("second.dat", second);
    index({{"sounds", "first.dat"}, {"appearances", "ignored.dat"}, {"sounds", "second.dat"}});

    ASSERT_TRUE(g_sounds.loadClientFiles("/data/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "one.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(2), "two-b.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(3), "three.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(99), "");
    EXPECT_TRUE(g_sounds.getRandomSoundIds(10).empty()) << "the first bank's effects are gone";
    EXPECT_EQ(g_sounds.getRandomSoundIds(20), std::vector<uint32_t>{3});
    EXPECT_EQ(g_sounds.getSoundEffectType(20), CLIENT_SOUND_TYPE_UI);
    EXPECT_EQ(g_sounds.getSoundEffectType(10), CLIENT_SOUND_TYPE_UNKNOWN);

    const auto& streams = g_sounds.getObjectStreams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams.at(80).maxSoundDistance, 8u) << "0 is stored as 8";
    ASSERT_EQ(streams.at(80).soundEffects.size(), 1u);
    EXPECT_EQ(streams.at(80).soundEffects[0].count, 2u);
    EXPECT_EQ(streams.at(80).soundEffects[0].loopingSoundId, 3u);
    EXPECT_EQ(g_sounds.getMaxStreamDistance(), 12u);
    EXPECT_EQ(g_sounds.getAppearanceStreams().at(500), (std::vector<uint32_t>{80, 81}));
    EXPECT_EQ(g_sounds.getAppearanceStreams().at(501), std::vector<uint32_t>{80});
    EXPECT_TRUE(g_sounds.isItemAmbienceRebuildRequested());
}

TEST_F(SoundCatalogueTest, FailingBankKeepsTheTablesAndTheWalkGoesOn)
{
    proto::Sounds good;
    addSound(good, 1, "one.ogg");
    addEffect(good, 10, 1, {});
    bank("good.dat", good);
    m_files.write("data/bad.dat", std::string("\x0a\x05\x08\x01", 4)); // a sound field cut short
    index({{"sounds", "good.dat"}, {"sounds", "bad.dat"}, {"sounds", "missing.dat"}});

    LogCapture log;
    EXPECT_TRUE(g_sounds.loadClientFiles("/data/"));
    EXPECT_TRUE(log.contains("Failed to load soundbank 'bad.dat'")) << log.all();
    EXPECT_TRUE(log.contains("Failed to load soundbank 'missing.dat'")) << log.all();
    EXPECT_EQ(g_sounds.getRandomSoundIds(10), std::vector<uint32_t>{1});
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "one.ogg");
}

TEST_F(SoundCatalogueTest, MissingOrEmptyIndex)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        bool warned;
    };
    for (const Case c : {Case{"1300", 1300, true}, Case{"1299", 1299, false}}) {
        SCOPED_TRACE(c.name);
        NetSettings::setClientVersion(c.version);
        LogCapture log;
        EXPECT_FALSE(g_sounds.loadClientFiles("/nowhere/"));
        EXPECT_EQ(log.contains("Failed to load '/nowhere/' (Sounds): "), c.warned) << log.all();
    }

    proto::Sounds kept;
    addEffect(kept, 10, 1, {});
    bank("kept.dat", kept);
    index({{"sounds", "kept.dat"}});
    ASSERT_TRUE(g_sounds.loadClientFiles("/data/"));
    index({{"music", "kept.dat"}});
    EXPECT_TRUE(g_sounds.loadClientFiles("/data/")) << "no soundbank named";
    EXPECT_EQ(g_sounds.getRandomSoundIds(10), std::vector<uint32_t>{1}) << "tables untouched";

    m_files.write("data/catalog-sound.json", "[1]");
    EXPECT_FALSE(g_sounds.loadClientFiles("/data/")) << "an element that is no object";
}

TEST_F(SoundCatalogueTest, RandomListsAndPicks)
{
    proto::Sounds sounds;
    addEffect(sounds, 1, 5, {6, 7});
    addEffect(sounds, 2, 0, {});
    addEffect(sounds, 3, 0, {11, 12, 13});
    addEffect(sounds, 4, 9, {});
    bank("picks.dat", sounds);
    ASSERT_TRUE(g_sounds.loadSoundBank("/data/", "picks.dat"));

    EXPECT_EQ(g_sounds.getRandomSoundIds(1), (std::vector<uint32_t>{6, 7})) << "the random list wins";
    EXPECT_TRUE(g_sounds.getRandomSoundIds(2).empty());
    EXPECT_EQ(g_sounds.pickSoundId(2), std::nullopt);
    EXPECT_EQ(g_sounds.pickSoundId(99), std::nullopt);
    EXPECT_EQ(g_sounds.pickSoundId(4), 9u);

    std::map<uint32_t, int> seen;
    for (int i = 0; i < 3000; ++i) {
        const auto id = g_sounds.pickSoundId(3);
        ASSERT_TRUE(id.has_value());
        ++seen[*id];
    }
    EXPECT_EQ(seen.size(), 3u);
    for (const auto& [id, count] : seen) EXPECT_TRUE(id >= 11 && id <= 13) << id;
}

TEST_F(SoundCatalogueTest, WireEncodingsReadAlike)
{
    const std::vector<uint32_t> ids{3, 300, 70000};
    auto effect = [&](const std::string& list, uint64_t type) {
        return bytesField(2, varintField(1, 5) + varintField(2, type) + bytesField(6, list));
    };
    auto stream = [&](const std::string& list) { return bytesField(4, varintField(1, 9) + list); };

    for (const bool isPacked : {true, false}) {
        SCOPED_TRACE(isPacked ? "packed" : "unpacked");
        const auto encode = isPacked ? packed : unpacked;
        m_files.write("data/wire.dat", effect(encode(1, ids), 99) + stream(encode(2, ids)));
        ASSERT_TRUE(g_sounds.loadSoundBank("/data/", "wire.dat"));
        EXPECT_EQ(g_sounds.getRandomSoundIds(5), ids);
        EXPECT_EQ(g_sounds.getSoundEffectType(5), CLIENT_SOUND_TYPE_UNKNOWN) << "an undeclared type reads as 0";
        EXPECT_EQ(g_sounds.getObjectStreams().at(9).countedAppearanceTypes, ids);
    }

    m_files.write("data/empty.dat", "");
    ASSERT_TRUE(g_sounds.loadSoundBank("/data/", "empty.dat"));
    EXPECT_TRUE(g_sounds.getRandomSoundIds(5).empty());
    EXPECT_TRUE(g_sounds.getObjectStreams().empty());
}

TEST_F(SoundCatalogueTest, NamesFromTheCatalogueStayRelative)
{
    proto::Sounds sounds;
    // Ids no other test of the program uses: the sound file table only grows, and the tests run
    // in the order the linker placed their objects.
    addSound(sounds, 9101, "../escape.ogg");
    addSound(sounds, 9102, "/abs.ogg");
    addSound(sounds, 9103, std::string("nul\0.ogg", 8));
    addSound(sounds, 9104, "fine/name.ogg");
    bank("names.dat", sounds);
    index({{"sounds", "../data/names.dat"}, {"sounds", "names.dat"}});

    LogCapture log;
    EXPECT_TRUE(g_sounds.loadClientFiles("/data/"));
    EXPECT_TRUE(log.contains("Failed to load soundbank '../data/names.dat'")) << log.all();
    const auto warnings = log.messages(Fw::LogWarning);
    EXPECT_EQ(warnings.size(), 3u) << log.all();
    for (const auto& warning : warnings) EXPECT_NE(warning.find("'names.dat'"), std::string::npos) << warning;
    for (const uint32_t id : {9101u, 9102u, 9103u}) EXPECT_EQ(g_sounds.getAudioFileNameById(id), "") << id;
    EXPECT_EQ(g_sounds.getAudioFileNameById(9104), "fine/name.ogg");
}

TEST_F(SoundCatalogueTest, SoundsDirectoryAndChannelNames)
{
    g_sounds.updateSoundsDirectory();
    EXPECT_EQ(g_sounds.getSoundsDirectory(), "");
    g_sounds.setProtocolVersion(1310);
    g_sounds.updateSoundsDirectory();
    EXPECT_EQ(g_sounds.getSoundsDirectory(), "/sounds/1310/");

    const std::map<int, std::string> names{{0, "Direct"},     {1, "Music"},    {2, "Ambient"}, {3, "Effect"},
                                           {4, "Spells"},     {5, "Item"},     {6, "Event"},   {7, "Own"},
                                           {8, "Others"},     {9, "Creature"}, {10, "UI"},     {11, "Bot"},
                                           {12, "Secondary"}, {13, "Direct"},  {-1, "Direct"}};
    for (const auto& [id, name] : names) EXPECT_EQ(SoundManager::getChannelTypeName(id), name) << id;
}

TEST_F(SoundCatalogueTest, UISoundPlaysTheFirstRandomFileOnChannelTen)
{
    m_files.tone("sounds/1310/click.ogg", {.seconds = 0.2});
    proto::Sounds sounds;
    addSound(sounds, 40, "click.ogg");
    addEffect(sounds, 300, 0, {40, 41});
    addEffect(sounds, 301, 0, {});
    bank("ui.dat", sounds);
    ASSERT_TRUE(g_sounds.loadSoundBank("/data/", "ui.dat"));
    g_sounds.setProtocolVersion(1310);

    const std::size_t before = g_sounds.getPlayedSources().size();
    g_sounds.playUISound(301);
    g_sounds.playUISound(0);
    EXPECT_EQ(g_sounds.getPlayedSources().size(), before) << "nothing to play";

    g_sounds.playUISound(300);
    ASSERT_EQ(g_sounds.getPlayedSources().size(), before + 1);
    const SoundSourcePtr& played = g_sounds.getPlayedSources().back();
    EXPECT_EQ(played->getName(), "/sounds/1310/click.ogg");
    EXPECT_EQ(played->getChannel(), 10);
    EXPECT_FLOAT_EQ(played->getGain(), 1.0f);
}

} // namespace
