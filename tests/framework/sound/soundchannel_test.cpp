#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "framework/sound/soundchannel.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/soundsource.h"

namespace {

using namespace soundfixture;
using namespace std::chrono_literals;

class SoundChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clocks::drive();
        m_files.tone("blip.ogg", {.seconds = 0.05});
        m_files.tone("hum.ogg", {.seconds = 0.5});
        g_sounds.preload("blip");
        g_sounds.preload("hum");
        m_channel = g_sounds.getChannel(m_nextId++);
    }
    void TearDown() override
    {
        g_sounds.stopAll();
        pollOnce();
    }

    static inline int m_nextId = 100;
    SoundFiles m_files;
    SoundChannelPtr m_channel;
};

TEST_F(SoundChannelTest, OneEntryQueueRepeats)
{
    m_channel->enqueue("blip");
    ASSERT_EQ(m_channel->getQueue().size(), 1u);
    EXPECT_EQ(m_channel->getQueue().front().file, "/blip.ogg");
    EXPECT_FLOAT_EQ(m_channel->getQueue().front().gain, 1.0f) << "0 is the default gain";

    // Held, so that no later source can take a finished one's address.
    std::set<SoundSourcePtr> played;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (played.size() < 3 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
        pollOnce();
        if (const auto& current = m_channel->getCurrentSource()) {
            EXPECT_EQ(current->getName(), "/blip.ogg");
            EXPECT_EQ(current->getChannel(), m_channel->getId());
            played.insert(current);
        }
    }
    EXPECT_EQ(played.size(), 3u) << "the one entry plays again each time it ends";
    EXPECT_EQ(m_channel->getQueue().size(), 1u);
}

TEST_F(SoundChannelTest, EnqueuedFilesComeInShuffledOrders)
{
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) m_channel->enqueue(name);
    std::set<std::string> orders;
    for (int i = 0; i < 20; ++i) {
        m_channel->enqueue("g");
        std::string order;
        for (const auto& entry : m_channel->getQueue()) order += entry.file;
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 1u);
}

TEST_F(SoundChannelTest, StopWithFadeFadesTheCurrentAndStopsTheOthers)
{
    const auto current = m_channel->play("hum");
    current->setLooping(true);
    const auto other = g_sounds.playOnChannel(m_channel->getId(), "hum", 1.0f);
    ASSERT_NE(other, nullptr);
    other->setLooping(true);
    m_channel->enqueue("blip");

    m_channel->stop(2.0f);
    EXPECT_TRUE(m_channel->getQueue().empty());
    EXPECT_EQ(current->getFadeState(), SoundSource::FadingOff);
    EXPECT_TRUE(current->isPlaying());
    EXPECT_FALSE(other->isPlaying());
    EXPECT_EQ(m_channel->getCurrentSource(), current);

    Clocks::fade += 2000;
    pollOnce();
    EXPECT_FALSE(current->isPlaying());
    pollOnce();
    EXPECT_EQ(m_channel->getCurrentSource(), nullptr) << "nothing follows the faded sound";
}

TEST_F(SoundChannelTest, HighIdsMarkModulo256)
{
    const auto channel = g_sounds.getChannel(300);
    const auto source = channel->play("hum");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getChannel(), 44);
    const auto stray = g_sounds.playOnChannel(300, "hum", 1.0f);
    channel->stop(0.0f);
    EXPECT_FALSE(source->isPlaying()) << "the current sound is stopped directly";
    EXPECT_TRUE(stray->isPlaying()) << "the mark does not reach id 300";
}

TEST_F(SoundChannelTest, SwitchingKeepsTheQueueAndResumesIt)
{
    m_channel->disable();
    EXPECT_EQ(m_channel->play("hum"), nullptr);
    m_channel->enqueue("hum");
    pollOnce();
    EXPECT_EQ(m_channel->getCurrentSource(), nullptr);

    m_channel->enable();
    ASSERT_NE(m_channel->getCurrentSource(), nullptr) << "switching on starts the waiting queue at once";
    const auto playing = m_channel->getCurrentSource();

    m_channel->setEnabled(false);
    EXPECT_FALSE(playing->isPlaying());
    EXPECT_EQ(m_channel->getQueue().size(), 1u);
}

TEST_F(SoundChannelTest, GainAppliesToTheCurrentSoundAndLaterOnes)
{
    const auto first = m_channel->play("hum", 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(first->getGain(), 0.5f);
    m_channel->setGain(0.5f);
    EXPECT_FLOAT_EQ(first->getGain(), 0.5f);
    const auto second = m_channel->play("hum", 0.0f, 0.5f);
    EXPECT_FALSE(first->isPlaying()) << "play stops the current sound first";
    EXPECT_FLOAT_EQ(second->getGain(), 0.25f);

    m_channel->setGain(0.0f);
    EXPECT_FLOAT_EQ(m_channel->play("hum", 0.0f, 0.0f)->getGain(), 0.0f) << "a silent channel stays silent";
    EXPECT_FLOAT_EQ(g_sounds.playOnChannel(m_channel->getId(), "hum", 0.0f)->getGain(), 0.0f);
}

} // namespace
