/*
 * Owns the open configurations and hands them out by file name, so that two users of one file
 * share one Config. The settings configuration is held apart from that list and is the one
 * terminate() saves; the others are unloaded without saving. The public configuration takes a
 * separate path: its INI text is parsed into a temporary map, from which typed values are copied
 * into m_publicConfig.
 */
#include "framework/core/configmanager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include <ini.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"

ConfigManager g_configs;

namespace {

// Section and key names match without regard to case; a repeated key adds a line.
class IniValues
{
public:
    // inih returns 0 on success, the number of the first bad line, or a negative value when it
    // could not read at all.
    int parse(const std::string& text) { return ini_parse_string(text.c_str(), &IniValues::handler, this); }

    std::string get(const std::string& section, const std::string& key, const std::string& def) const
    {
        const auto it = m_values.find(makeKey(section, key));
        return it != m_values.end() ? it->second : def;
    }

    // Decimal, hexadecimal with "0x" or octal with a leading zero; text that does not
    // begin with a number keeps the default. Numbers past long saturate.
    long getInteger(const std::string& section, const std::string& key, long def) const
    {
        // A missing key gives empty text, from which strtol consumes nothing, so it falls back to
        // the default like any non-numeric text. Text after the number is ignored: "2048px" reads
        // as 2048.
        const std::string text = get(section, key, {});
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 0);
        return end > text.c_str() ? value : def;
    }

private:
    static std::string makeKey(std::string section, std::string key)
    {
        // A key name cannot contain "=", because inih ends the name there, so the joined text
        // stays unambiguous: "graphics" and "maxAtlasSize" become "graphics=maxatlassize".
        std::string out = section + "=" + key;
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    }

    static int handler(void* user, const char* section, const char* name, const char* value)
    {
        auto& values = static_cast<IniValues*>(user)->m_values;
        std::string& entry = values[makeKey(section, name ? name : "")];
        // The line break goes between values, so a first value, or one after an empty value,
        // starts without it.
        if (!entry.empty()) entry += '\n';
        entry += value ? value : "";
        // inih treats a zero return as an error on that line.
        return 1;
    }

    std::map<std::string, std::string> m_values;
};

} // namespace

void ConfigManager::init()
{
    m_settings = std::make_shared<Config>();
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (!m_settings) m_settings = std::make_shared<Config>();
    // On failure m_settings stays in use and keeps the new file name, so with a missing file a
    // later saveSettings() creates it.
    return m_settings->load(file) ? m_settings : nullptr;
}

void ConfigManager::saveSettings()
{
    if (m_settings && !m_settings->getFileName().empty()) m_settings->save();
}

ConfigPtr ConfigManager::get(const std::string& file)
{
    const auto it = std::find_if(m_configs.begin(), m_configs.end(),
                                 [&](const ConfigPtr& config) { return config->getFileName() == file; });
    return it != m_configs.end() ? *it : nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (auto config = get(file)) return config;

    auto config = std::make_shared<Config>();
    // A configuration that failed to load is not listed, so the next call tries the file again.
    if (!config->load(file)) return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    if (file.empty())
        g_logger.error("Must provide a configuration file to load.");
    else if (auto config = get(file))
        return config;

    auto config = std::make_shared<Config>();
    // load() failing without a parse error means the file is missing; saving at once creates it.
    if (!file.empty() && !config->load(file) && !config->hasParseError()) config->save();
    // A file that exists but does not parse stays as it is: the configuration
    // works in memory and refuses to save over it.
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    const auto config = get(file);
    if (!config) return false;
    config->unload();
    // Erased by pointer, because unload() has already cleared the file name that get() searches
    // by. Other holders of the pointer are left with an unloaded configuration.
    std::erase(m_configs, config);
    return true;
}

void ConfigManager::terminate()
{
    if (m_settings) {
        // Must come before unload(), which drops both the document and the file name.
        saveSettings();
        m_settings->unload();
        m_settings.reset();
    }
    for (const auto& config : m_configs) config->unload();
    m_configs.clear();
}

void ConfigManager::loadPublicConfig(const std::string& file)
{
    try {
        const std::string text = g_resources.readFileContents(file);
        IniValues ini;
        // A positive result, a malformed line, is let through and the readable lines still count.
        if (ini.parse(text) < 0) {
            g_logger.error("Failed to read config klml '{}''", file);
            return;
        }

        auto& pub = m_publicConfig;
        // Each kept in its 16 bits as read.
        const long maxAtlasSize = ini.getInteger("graphics", "maxAtlasSize", pub.maxAtlasSize);
        // The lower limit wins over the file: 1024 becomes 2048.
        pub.maxAtlasSize = static_cast<uint16_t>(std::max<long>(maxAtlasSize, MinMaxAtlasSize));
        pub.mapAtlasSize = static_cast<int16_t>(ini.getInteger("graphics", "mapAtlasSize", pub.mapAtlasSize));
        pub.foregroundAtlasSize =
            static_cast<int16_t>(ini.getInteger("graphics", "foregroundAtlasSize", pub.foregroundAtlasSize));
        // As with the sizes, the current value is the default, so an absent key changes nothing.
        pub.widgetFont = ini.get("font", "widget", pub.widgetFont);
        pub.staticTextFont = ini.get("font", "static-text", pub.staticTextFont);
        pub.animatedTextFont = ini.get("font", "animated-text", pub.animatedTextFont);
        pub.creatureTextFont = ini.get("font", "creature-text", pub.creatureTextFont);
        pub.itemCountFont = ini.get("font", "item-count", pub.itemCountFont);
    } catch (const std::exception& e) {
        g_logger.error("Failed to parse public config '{}': {}", file, e.what());
    }
}
