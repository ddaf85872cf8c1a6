#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/stdext/size.h"

namespace screenshot {

// Screenshot names come from scripts: plain names in the write directory only.
bool isPlainFileName(std::string_view name);

// Hands pixels read back from GL (rows bottom first) to a pool worker, which writes them as an
// opaque PNG. Every failure is logged as "<errorPrefix>: <reason>".
void saveOnWorker(const Size& size, std::shared_ptr<std::vector<uint8_t>> pixels, std::string fileName,
                  std::string_view errorPrefix);

} // namespace screenshot
