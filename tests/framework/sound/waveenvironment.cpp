// The program's one output: OpenAL Soft's wave writer into a temporary file,
// opened once for every test of this program.
#include <gtest/gtest.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/sound/soundfixture.h"
#include "framework/sound/waveenvironment.h"

namespace {

class WaveEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        soundfixture::configureWaveWriter(waveOutput());
        g_resources.init(nullptr);
        g_dispatcher.init(2);
        soundfixture::becomeLogicThread();
        soundfixture::Clocks::drive();
        g_sounds.init();
    }
    void TearDown() override
    {
        g_sounds.terminate();
        g_dispatcher.shutdown();
        g_resources.terminate();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WaveEnvironment);

} // namespace

const std::filesystem::path& waveOutput()
{
    static testing_fs::TempDir dir;
    static const std::filesystem::path wav = dir / "out.wav";
    return wav;
}
