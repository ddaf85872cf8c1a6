/*
 * Checks screenshot names and turns raw bottom-up pixels into an opaque PNG on a pool worker,
 * logging failures instead of returning them.
 */
#include "framework/graphics/screenshot.h"

#include <exception>

#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/graphics/image.h"

namespace screenshot {

bool isPlainFileName(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the set. Two dots are refused anywhere, so "a..png"
    // fails like "../a".
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void saveOnWorker(const Size& size, std::shared_ptr<std::vector<uint8_t>> pixels, std::string fileName,
                  std::string_view errorPrefix)
{
    // The prefix is copied because its view may end before the task runs.
    const bool posted = postToThreadPool([size, pixels, fileName, errorPrefix = std::string(errorPrefix)] {
        try {
            Image image(size, 4, pixels->data());
            image.flipVertically();
            // The window's alpha is not the picture's.
            std::vector<uint8_t>& bytes = image.getPixels();
            for (std::size_t alpha = 3; alpha < bytes.size(); alpha += 4) bytes[alpha] = 255;
            image.savePNG(fileName);
        } catch (const std::exception& e) {
            g_logger.error("{}: {}", errorPrefix, e.what());
        }
    });
    if (!posted) g_logger.error("{}: the worker pool has stopped", errorPrefix);
}

} // namespace screenshot
