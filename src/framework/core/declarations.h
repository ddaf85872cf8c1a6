#pragma once

#include <memory>

// Forward declarations of the core classes and their shared-handle aliases.
class Config;
class ConfigManager;
class FileStream;
class ResourceManager;

using ConfigPtr = std::shared_ptr<Config>;
using FileStreamPtr = std::shared_ptr<FileStream>;
