/*
 * Declares the registry of shared configurations and the typed values read from the public INI
 * file. Callers reach it through g_configs; init() prepares the settings and terminate() saves and
 * releases them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/config.h"

// The values of the public "config.ini", read once at initialisation.
struct PublicConfig
{
    // Used when the file gives no number; loadPublicConfig() raises smaller ones to
    // MinMaxAtlasSize.
    uint16_t maxAtlasSize{8192};
    int16_t mapAtlasSize{0};
    int16_t foregroundAtlasSize{2048};
    std::string widgetFont;
    std::string staticTextFont;
    std::string animatedTextFont;
    std::string creatureTextFont;
    std::string itemCountFont;
};

class ConfigManager
{
public:
    static constexpr uint16_t MinMaxAtlasSize = 2048;

    // Called at initialisation: a new, empty settings configuration replaces any earlier one.
    void init();

    ConfigPtr getSettings() { return m_settings; }
    ConfigPtr loadSettings(const std::string& file);
    void saveSettings();

    ConfigPtr get(const std::string& file);
    ConfigPtr load(const std::string& file);
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);
    void terminate();

    void loadPublicConfig(const std::string& file);
    const PublicConfig& getPublicConfig() const { return m_publicConfig; }

private:
    ConfigPtr m_settings;
    // Configurations opened by load() or create(), searched linearly by file name; m_settings is
    // not among them.
    std::vector<ConfigPtr> m_configs;
    PublicConfig m_publicConfig;
};

extern ConfigManager g_configs;
