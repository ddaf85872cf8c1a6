#pragma once

#include <string>
#include <typeinfo>

// Readable names of native types, computed once per type and safe to call from
// any thread (each caller gets its own copy).

// The full undecorated name, for example "std::shared_ptr<UIWidget>".
std::string demangle_name(const std::type_info& type);

// The plain class name scripts see: the undecorated name with its namespaces
// removed ("Qel::Creature" gives "Creature"). Registration and
// LuaObject::getClassName both use it, so the two always agree.
std::string demangle_class_name(const std::type_info& type);

template<typename T>
const std::string& demangle_type()
{
    static const std::string name = demangle_name(typeid(T));
    return name;
}

template<typename T>
const std::string& demangle_class()
{
    static const std::string name = demangle_class_name(typeid(T));
    return name;
}
