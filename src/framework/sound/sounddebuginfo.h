/*
 * Plain value records that carry a copy of the sound state to scripts: a SoundDebugSnapshot owns
 * lists of the channel, source, item and event records.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/position.h"
#include "framework/stdext/point.h"

// One played server sound effect.
struct SoundEventDebugInfo
{
    uint16_t soundEffectId{0};
    int audioFileId{0};
    uint8_t soundSource{0};
    int channelId{0};
    float gain{0};
    float distance{0};
    uint64_t timestamp{0};
    int ageMs{0};
    bool secondary{false};
    Position position;
    std::string fileName;
};

struct SoundChannelDebugInfo
{
    int id{0};
    std::string name;
    // Starts at 1.0, while the gain of a source or an event record starts at 0.
    float gain{1.0f};
    bool enabled{true};
    int activeSources{0};
    float activity{0};
};

// Names its channel by id and text instead of a pointer, so the record stays readable after the
// source is gone.
struct SoundSourceDebugInfo
{
    std::string name;
    std::string channelName;
    std::string kind;
    int channelId{0};
    float gain{0};
    Point position;
    bool relative{false};
    bool looping{false};
    bool streaming{false};
    bool combined{false};
};

struct SoundItemDebugInfo
{
    uint16_t itemId{0};
    int effectId{0};
    int audioFileId{0};
    int itemCount{0};
    float distance{0};
    Position position;
    std::string fileName;
};

// What sounds right now, for scripts.
struct SoundDebugSnapshot
{
    bool audioEnabled{false};
    bool debugMode{false};
    int masterVolume{100};
    float masterActivity{0};
    int totalSources{0};
    // The lists hold their records by value, so copying a snapshot copies them too.
    std::vector<SoundChannelDebugInfo> channels;
    std::vector<SoundSourceDebugInfo> sources;
    std::vector<SoundItemDebugInfo> items;
    std::vector<SoundEventDebugInfo> events;
};
