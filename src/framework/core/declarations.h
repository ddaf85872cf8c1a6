#pragma once

#include <memory>

// Forward declarations of the core classes and their shared-handle aliases.
class FileStream;
class ResourceManager;

using FileStreamPtr = std::shared_ptr<FileStream>;
