#include "demangle.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include <cxxabi.h>

std::string demangle_name(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

namespace {

// Drops everything up to the last "::" that is not inside template arguments.
std::string stripNamespaces(const std::string& name)
{
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const char c = name[i];
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (depth == 0 && c == ':' && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

} // namespace

std::string demangle_class_name(const std::type_info& type)
{
    // getClassName runs on every event raise and on other threads' warnings:
    // the demangling is done once per type and the cache is locked.
    static std::mutex mutex;
    static std::unordered_map<std::type_index, std::string> names;

    const std::lock_guard lock(mutex);
    auto [it, inserted] = names.try_emplace(std::type_index(type));
    if (inserted)
        it->second = stripNamespaces(demangle_name(type));
    return it->second;
}
