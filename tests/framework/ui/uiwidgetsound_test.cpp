// Widget sounds go through the sound catalogue to the interface channel and are
// heard in OpenAL Soft's wave writer output.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "framework/sound/soundfixture.h"
#include "framework/sound/sounds.pb.h"
#include "framework/ui/uitestfixture.h"

namespace {

using namespace std::chrono_literals;
using namespace soundfixture;

constexpr uint32_t ClickSoundId = 40;
constexpr uint32_t ProtocolVersion = 1310;

const std::filesystem::path& waveFile()
{
    static testing_fs::TempDir dir;
    static const std::filesystem::path wav = dir / "out.wav";
    return wav;
}

class UIWidgetSoundTest : public UITest
{
protected:
    static void SetUpTestSuite()
    {
        configureWaveWriter(waveFile());
        UITest::SetUpTestSuite();
        g_resources.init(nullptr);
        becomeLogicThread();
        Clocks::drive();
    }
    static void TearDownTestSuite()
    {
        g_sounds.terminate();
        g_sounds.setProtocolVersion(0);
        g_resources.terminate();
        UITest::TearDownTestSuite();
    }

    void SetUp() override
    {
        UITest::SetUp();
        m_files.tone("sounds/1310/click.ogg", {.channels = 1, .seconds = 0.4, .frequency = 440.0, .amplitude = 0.5});
        lumora::protobuf::sounds::Sounds bank;
        auto* sound = bank.add_sound();
        sound->set_id(ClickSoundId);
        sound->set_filename("click.ogg");
        m_files.write("data/ui.dat", bank.SerializeAsString());
        ASSERT_TRUE(g_sounds.loadSoundBank("/data/", "ui.dat"));
        g_sounds.setProtocolVersion(ProtocolVersion);

        widget = std::make_shared<UIWidget>();
        widget->setId("w");
        push_luavalue(widget);
        g_lua.setGlobal("w");
    }
    void TearDown() override
    {
        widget->destroy();
        widget.reset();
        UITest::TearDown();
    }

    // The device writes a fresh file from its open to its close.
    std::optional<SoxStat> record(const std::function<void()>& act)
    {
        g_sounds.setAudioEnabled(true);
        g_sounds.init();
        act();
        m_channels.clear();
        for (const SoundSourcePtr& source : g_sounds.getPlayedSources()) m_channels.push_back(source->getChannel());
        pollFor(700ms);
        g_sounds.terminate();
        return soxStat(waveFile());
    }

    SoundFiles m_files;
    UIWidgetPtr widget;
    std::vector<int> m_channels;
};

TEST_F(UIWidgetSoundTest, EventSoundsAreHeardOnTheInterfaceChannel)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Case> cases{
        {"click-sound style, then a click",
         [this] {
             widget->applyStyle(uitest::parseFileStyle("Widget\n  click-sound: 40\n"));
             widget->onClick(Point(1, 1));
         }},
        {"setClickSound from a script, then a click",
         [this] {
             run("w:setClickSound(40)");
             widget->onClick(Point(1, 1));
         }},
        {"display sound from a script, then shown", [this] { run("w:setVisible(false) w:addSound(2, 40) w:setVisible(true)"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget->removeSound(0);
        const auto heard = record(c.act);
        EXPECT_EQ(m_channels, std::vector<int>{10});
        ASSERT_TRUE(heard.has_value());
        EXPECT_GT(heard->rms, 0.05);
        EXPECT_GT(heard->maximum, 0.2);
    }
}

} // namespace
