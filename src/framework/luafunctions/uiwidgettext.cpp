/*
 * Lets Lua scripts control a widget's image, text, font, shader, HTML content, event listeners and
 * draw order. registerUIWidgetText makes one g_lua call per script name and is the last step of
 * registerUIWidget, which has registered the class by then. Three setters, for the image source
 * and the two kinds of font, receive string views and go through scriptMember lambdas that build a
 * std::string for the member. The others hand over member pointers, so their types come from
 * UIWidget itself.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/luafunctions/widgetmember.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace luafunctions {

// The list is wider than the name suggests: besides text it holds the image entries, sibling calls
// such as getNextWidget, selectors and draw order. Check here before adding an entry that
// registerUIWidgetProperties does not have.
void registerUIWidgetText()
{
    // Scripts supply the source and the base64 flag, and the wrapper passes the flag on without
    // decoding anything. The lambda declares no default for it, and a default on the C++ member
    // would not carry over, because default arguments are not part of a function's type. What
    // happens when a script leaves the flag out is therefore up to the argument conversion behind
    // scriptMember.
    g_lua.bindClassMemberFunction<UIWidget>(
        "setImageSource",
        scriptMember<UIWidget, void, std::string_view, bool>(
            [](UIWidget& w, std::string_view source, bool base64) { w.setImageSource(std::string(source), base64); }));
    g_lua.bindClassMemberFunction<UIWidget>("setImageClip", &UIWidget::setImageClip);
    g_lua.bindClassMemberFunction<UIWidget>("setImageOffsetX", &UIWidget::setImageOffsetX);
    g_lua.bindClassMemberFunction<UIWidget>("setImageOffsetY", &UIWidget::setImageOffsetY);
    g_lua.bindClassMemberFunction<UIWidget>("setImageOffset", &UIWidget::setImageOffset);
    g_lua.bindClassMemberFunction<UIWidget>("setImageWidth", &UIWidget::setImageWidth);
    g_lua.bindClassMemberFunction<UIWidget>("setImageHeight", &UIWidget::setImageHeight);
    g_lua.bindClassMemberFunction<UIWidget>("setImageSize", &UIWidget::setImageSize);
    g_lua.bindClassMemberFunction<UIWidget>("setImageRect", &UIWidget::setImageRect);
    g_lua.bindClassMemberFunction<UIWidget>("setImageColor", &UIWidget::setImageColor);
    g_lua.bindClassMemberFunction<UIWidget>("setImageFixedRatio", &UIWidget::setImageFixedRatio);
    g_lua.bindClassMemberFunction<UIWidget>("setImageRepeated", &UIWidget::setImageRepeated);
    g_lua.bindClassMemberFunction<UIWidget>("setImageSmooth", &UIWidget::setImageSmooth);
    g_lua.bindClassMemberFunction<UIWidget>("setImageAutoResize", &UIWidget::setImageAutoResize);
    // These edges belong to the image and are bound to different members from setBorderWidth and
    // its sides in registerUIWidgetProperties. Setting one group does not call the other.
    g_lua.bindClassMemberFunction<UIWidget>("setImageBorderTop", &UIWidget::setImageBorderTop);
    g_lua.bindClassMemberFunction<UIWidget>("setImageBorderRight", &UIWidget::setImageBorderRight);
    g_lua.bindClassMemberFunction<UIWidget>("setImageBorderBottom", &UIWidget::setImageBorderBottom);
    g_lua.bindClassMemberFunction<UIWidget>("setImageBorderLeft", &UIWidget::setImageBorderLeft);
    g_lua.bindClassMemberFunction<UIWidget>("setImageBorder", &UIWidget::setImageBorder);
    g_lua.bindClassMemberFunction<UIWidget>("getImageClip", &UIWidget::getImageClip);
    g_lua.bindClassMemberFunction<UIWidget>("getImageOffsetX", &UIWidget::getImageOffsetX);
    g_lua.bindClassMemberFunction<UIWidget>("getImageOffsetY", &UIWidget::getImageOffsetY);
    g_lua.bindClassMemberFunction<UIWidget>("getImageOffset", &UIWidget::getImageOffset);
    g_lua.bindClassMemberFunction<UIWidget>("getImageWidth", &UIWidget::getImageWidth);
    g_lua.bindClassMemberFunction<UIWidget>("getImageHeight", &UIWidget::getImageHeight);
    g_lua.bindClassMemberFunction<UIWidget>("getImageSize", &UIWidget::getImageSize);
    g_lua.bindClassMemberFunction<UIWidget>("getImageRect", &UIWidget::getImageRect);
    g_lua.bindClassMemberFunction<UIWidget>("getImageColor", &UIWidget::getImageColor);
    // The image flags are read through is names, so the counterpart of setImageSmooth is
    // isImageSmooth and not a get name.
    g_lua.bindClassMemberFunction<UIWidget>("isImageFixedRatio", &UIWidget::isImageFixedRatio);
    g_lua.bindClassMemberFunction<UIWidget>("isImageSmooth", &UIWidget::isImageSmooth);
    g_lua.bindClassMemberFunction<UIWidget>("isImageAutoResize", &UIWidget::isImageAutoResize);
    g_lua.bindClassMemberFunction<UIWidget>("getImageBorderTop", &UIWidget::getImageBorderTop);
    g_lua.bindClassMemberFunction<UIWidget>("getImageBorderRight", &UIWidget::getImageBorderRight);
    g_lua.bindClassMemberFunction<UIWidget>("getImageBorderBottom", &UIWidget::getImageBorderBottom);
    g_lua.bindClassMemberFunction<UIWidget>("getImageBorderLeft", &UIWidget::getImageBorderLeft);
    // The texture's dimensions can only be read here. They come from different members than
    // getImageWidth and getImageHeight, so a script should not treat the two pairs as the same
    // value.
    g_lua.bindClassMemberFunction<UIWidget>("getImageTextureWidth", &UIWidget::getImageTextureWidth);
    g_lua.bindClassMemberFunction<UIWidget>("getImageTextureHeight", &UIWidget::getImageTextureHeight);
    g_lua.bindClassMemberFunction<UIWidget>("resizeToText", &UIWidget::resizeToText);
    g_lua.bindClassMemberFunction<UIWidget>("clearText", &UIWidget::clearText);
    g_lua.bindClassMemberFunction<UIWidget>("setText", &UIWidget::setText);
    g_lua.bindClassMemberFunction<UIWidget>("setColoredText", &UIWidget::setColoredText);
    g_lua.bindClassMemberFunction<UIWidget>("setTextAlign", &UIWidget::setTextAlign);
    g_lua.bindClassMemberFunction<UIWidget>("setTextOffset", &UIWidget::setTextOffset);
    g_lua.bindClassMemberFunction<UIWidget>("setTextWrap", &UIWidget::setTextWrap);
    g_lua.bindClassMemberFunction<UIWidget>("setTextAutoResize", &UIWidget::setTextAutoResize);
    g_lua.bindClassMemberFunction<UIWidget>("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize);
    g_lua.bindClassMemberFunction<UIWidget>("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize);
    // The view is copied into a std::string that lasts until the member returns. The value is read
    // back with the script's getFont, which is bound to a member called getFontName.
    g_lua.bindClassMemberFunction<UIWidget>(
        "setFont", scriptMember<UIWidget, void, std::string_view>(
                       [](UIWidget& w, std::string_view name) { w.setFont(std::string(name)); }));
    g_lua.bindClassMemberFunction<UIWidget>("setFontScale", &UIWidget::setFontScale);
    // Arguments arrive as file, size, stroke width and stroke colour. The two int32_t values share
    // a type, so swapping them would still compile: 12 followed by 2 means size 12 with a stroke
    // width of 2. Color is listed by value for the conversion, and the lambda takes it by const
    // reference, which avoids one more copy.
    g_lua.bindClassMemberFunction<UIWidget>(
        "setTTFFont",
        scriptMember<UIWidget, void, std::string_view, int32_t, int32_t, Color>(
            [](UIWidget& w, std::string_view file, int32_t size, int32_t strokeWidth, const Color& strokeColor) {
                w.setTTFFont(std::string(file), size, strokeWidth, strokeColor);
            }));
    // A separate way to set the stroke; setTTFFont passes its own stroke values in the same call
    // as the font.
    g_lua.bindClassMemberFunction<UIWidget>("setStroke", &UIWidget::setStroke);
    g_lua.bindClassMemberFunction<UIWidget>("setShader", &UIWidget::setShader);
    g_lua.bindClassMemberFunction<UIWidget>("getText", &UIWidget::getText);
    // The script name and the member differ by one letter: getDrawText runs getDrawnText.
    // Searching the C++ class for the script name will not find the method, and renaming the
    // string to match would break scripts that use it.
    g_lua.bindClassMemberFunction<UIWidget>("getDrawText", &UIWidget::getDrawnText);
    g_lua.bindClassMemberFunction<UIWidget>("getTextAlign", &UIWidget::getTextAlign);
    g_lua.bindClassMemberFunction<UIWidget>("getTextOffset", &UIWidget::getTextOffset);
    g_lua.bindClassMemberFunction<UIWidget>("getFont", &UIWidget::getFontName);
    g_lua.bindClassMemberFunction<UIWidget>("getTextSize", &UIWidget::getTextSize);
    g_lua.bindClassMemberFunction<UIWidget>("hasShader", &UIWidget::hasShader);
    g_lua.bindClassMemberFunction<UIWidget>("disableUpdateTemporarily", &UIWidget::disableUpdateTemporarily);
    g_lua.bindClassMemberFunction<UIWidget>("getNextWidget", &UIWidget::getNextWidget);
    g_lua.bindClassMemberFunction<UIWidget>("getPrevWidget", &UIWidget::getPrevWidget);
    // The layout itself is fetched with getAnchoredLayout, bound in registerUIWidget, so a script
    // can test here first.
    g_lua.bindClassMemberFunction<UIWidget>("hasAnchoredLayout", &UIWidget::hasAnchoredLayout);
    g_lua.bindClassMemberFunction<UIWidget>("isOnHtml", &UIWidget::isOnHtml);
    g_lua.bindClassMemberFunction<UIWidget>("append", &UIWidget::append);
    g_lua.bindClassMemberFunction<UIWidget>("prepend", &UIWidget::prepend);
    g_lua.bindClassMemberFunction<UIWidget>("insert", &UIWidget::insert);
    g_lua.bindClassMemberFunction<UIWidget>("html", &UIWidget::html);
    // Has its own member, apart from removeChild and removeChildren in registerUIWidget.
    g_lua.bindClassMemberFunction<UIWidget>("remove", &UIWidget::remove);
    g_lua.bindClassMemberFunction<UIWidget>("getHtmlId", &UIWidget::getHtmlId);
    // Background, image, icon, text and border each have their own draw order setter. None has a
    // getter in this list.
    g_lua.bindClassMemberFunction<UIWidget>("setBackgroundDrawOrder", &UIWidget::setBackgroundDrawOrder);
    g_lua.bindClassMemberFunction<UIWidget>("setImageDrawOrder", &UIWidget::setImageDrawOrder);
    g_lua.bindClassMemberFunction<UIWidget>("setIconDrawOrder", &UIWidget::setIconDrawOrder);
    g_lua.bindClassMemberFunction<UIWidget>("setTextDrawOrder", &UIWidget::setTextDrawOrder);
    g_lua.bindClassMemberFunction<UIWidget>("setBorderDrawOrder", &UIWidget::setBorderDrawOrder);
    // Both selector calls are bound directly, so the selector's type and the form of the result
    // come from the members. Lookups by plain id go through getChildById and its relatives in
    // registerUIWidget.
    g_lua.bindClassMemberFunction<UIWidget>("querySelectorAll", &UIWidget::querySelectorAll);
    g_lua.bindClassMemberFunction<UIWidget>("querySelector", &UIWidget::querySelector);
    g_lua.bindClassMemberFunction<UIWidget>("getTextByPos", &UIWidget::getTextByPos);
    g_lua.bindClassMemberFunction<UIWidget>("setEventListener", &UIWidget::setEventListener);
    g_lua.bindClassMemberFunction<UIWidget>("removeEventListener", &UIWidget::removeEventListener);
    g_lua.bindClassMemberFunction<UIWidget>("hasEventListener", &UIWidget::hasEventListener);
    // The text overflow length and character are set apart from setOverflow, which
    // registerUIWidget binds to another member.
    g_lua.bindClassMemberFunction<UIWidget>("setTextOverflowLength", &UIWidget::setTextOverflowLength);
    g_lua.bindClassMemberFunction<UIWidget>("setTextOverflowCharacter", &UIWidget::setTextOverflowCharacter);
}

} // namespace luafunctions
