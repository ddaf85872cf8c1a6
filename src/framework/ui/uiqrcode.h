#pragma once

#include <string>

#include "framework/ui/uiwidget.h"

// Shows a text as a QR code: one pixel per module with a light quiet zone, drawn as the image.
class UIQrCode : public UIWidget
{
public:
    static std::shared_ptr<UIQrCode> create() { return std::make_shared<UIQrCode>(); }

    void parseCustomStyle(const KLMLNodePtr& styleNode) override;

    // The border is used for this encoding only.
    void setCode(const std::string& code, int32_t border);
    const std::string& getCode() const { return m_code; }
    void setCodeBorder(int32_t border);
    int32_t getCodeBorder() const { return m_codeBorder; }

private:
    std::string m_code;
    int32_t m_codeBorder{1};
};
