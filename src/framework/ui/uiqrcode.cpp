#include "framework/ui/uiqrcode.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/klml/klmlnode.h"

namespace {

// Larger pictures are refused: a texture side past this fails on common drivers.
constexpr int MaxSide = 4096;
// A version-1 symbol has 21 modules a side.
constexpr int MinModules = 21;

} // namespace

void UIQrCode::parseCustomStyle(const KLMLNodePtr& styleNode)
{
    for (const KLMLNodePtr& node : styleNode->children()) {
        if (node->isNull()) continue;
        if (node->tag() == "code")
            setCode(node->value(), m_codeBorder);
        else if (node->tag() == "code-border")
            setCodeBorder(node->value<int>());
    }
}

void UIQrCode::setCode(const std::string& code, int32_t border)
{
    if (code.empty()) {
        m_imageTexture.reset();
        dropImageCache();
        m_code.clear();
        return;
    }
    m_code = code;

    border = std::max(border, 0);
    // The side is the symbol (21 modules or more) plus both borders; larger pictures are refused.
    const auto refuse = [&](int64_t side) {
        g_logger.error("Failed to encode qr-code: '{}': a side of {} pixels exceeds {}", code, side, MaxSide);
    };
    if (border > (MaxSide - MinModules) / 2) return refuse(int64_t{MinModules} + 2 * int64_t{border});
    const ImagePtr image = Image::fromQRCode(code, border);
    if (!image) return;
    if (image->getWidth() > MaxSide) return refuse(image->getWidth());

    m_imageTexture = std::make_shared<Texture>(image, false);
    dropImageCache();

    fitToImageTexture();
}

void UIQrCode::setCodeBorder(int32_t border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}
