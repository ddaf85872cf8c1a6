#pragma once

// Reads the hand-typed table of client requests (client_messages.json): each
// row names a ProtocolGame send, its arguments, the version and features it
// runs under, and the message body the server must read. The bytes are the
// table's own; nothing here builds a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/testpaths.h"

namespace clientmessages {

struct Row
{
    std::string name;
    std::string send;
    nlohmann::json args = nlohmann::json::array();
    uint16_t version = 0;
    std::vector<int> features;
    std::optional<bool> exivaOptions;
    // Empty when the call sends nothing.
    std::string bytes;
    // The first line of the error the call logs, if any.
    std::string log;
};

inline std::string tablePath()
{
    return testpaths::supportFile("client_messages.json");
}

// Bytes as "0A FF ...", the form the table and failure messages use.
inline std::string hex(std::string_view data)
{
    std::string out;
    char buffer[4];
    for (const unsigned char byte : data) {
        std::snprintf(buffer, sizeof buffer, "%02X ", byte);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// "XX" is one byte, "XX*N" N of them; fields are separated by spaces.
inline std::string parseBytes(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const auto star = token.find('*');
        const std::string hex = token.substr(0, star);
        if (hex.size() != 2) throw std::runtime_error("not a hex byte: " + token);
        const char byte = static_cast<char>(std::stoi(hex, nullptr, 16));
        const std::size_t count = star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
        out.append(count, byte);
    }
    return out;
}

// {"repeat": value, "count": n}: a string repeated, or a list of n copies.
inline nlohmann::json expanded(const nlohmann::json& value)
{
    if (value.is_object() && value.contains("repeat")) {
        const auto& repeated = value.at("repeat");
        const std::size_t count = value.at("count").get<std::size_t>();
        if (repeated.is_string()) {
            std::string text;
            for (std::size_t i = 0; i < count; ++i) text += repeated.get<std::string>();
            return text;
        }
        return nlohmann::json(std::vector<nlohmann::json>(count, repeated));
    }
    return value;
}

inline std::vector<Row> readTable(const std::string& path = tablePath())
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    const auto table = nlohmann::json::parse(file, nullptr, true, /*ignore_comments=*/true);
    std::vector<Row> rows;
    for (const auto& entry : table) {
        Row row;
        row.name = entry.at("name").get<std::string>();
        row.send = entry.at("send").get<std::string>();
        for (const auto& arg : entry.at("args")) row.args.push_back(expanded(arg));
        row.version = entry.at("version").get<uint16_t>();
        row.features = entry.at("features").get<std::vector<int>>();
        if (entry.contains("exivaOptions")) row.exivaOptions = entry.at("exivaOptions").get<bool>();
        for (const auto& field : entry.at("bytes")) row.bytes += parseBytes(field.get<std::string>());
        if (entry.contains("log")) row.log = entry.at("log").get<std::string>();
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace clientmessages
