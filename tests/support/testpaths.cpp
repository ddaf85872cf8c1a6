/*
 * Resolves test folders from the compiled-in LUMORA_SOURCE_ROOT, reading the environment anew on
 * each call, so a changed override takes effect at the next lookup.
 */
#include "support/testpaths.h"

#include <cstdlib>
#include <stdexcept>

namespace testpaths {

namespace {

std::filesystem::path fromEnvironment(const char* variable, const std::filesystem::path& built)
{
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset.
    return value && *value ? std::filesystem::path(value) : built;
}

} // namespace

std::filesystem::path sourceRoot()
{
    return LUMORA_SOURCE_ROOT;
}

std::filesystem::path fixtures()
{
    return fromEnvironment("LUMORA_FIXTURES", sourceRoot() / "tests/fixtures");
}

std::string supportFile(const std::string& name)
{
    const std::filesystem::path path = fromEnvironment("LUMORA_SUPPORT", sourceRoot() / "tests/support") / name;
    // A directory of that name also throws, while fixtures() returns its path unchecked.
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("missing test support file " + path.string());
    return path.string();
}

} // namespace testpaths
