#include "framework/klml/klmldocument.h"

#include <optional>
#include <sstream>
#include <string_view>
#include <typeinfo>

#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmlemitter.h"
#include "framework/klml/klmlparser.h"

namespace {

// The text of a string stream from its read position on, when reading it would only copy it.
// A buffer of a class made from the string buffer may read otherwise, and a stream that throws
// on reaching its end must throw as before: both are read as any other.
std::optional<std::string_view> heldText(std::istream& in)
{
    std::streambuf* const read = in.rdbuf();
    if (typeid(*read) != typeid(std::stringbuf) || in.exceptions() != std::ios::goodbit) return std::nullopt;
    const auto* const buffer = static_cast<const std::stringbuf*>(read);
    const std::istream::pos_type position = in.tellg();
    const std::string_view text = buffer->view();
    if (position < 0 || static_cast<std::size_t>(position) > text.size()) return std::nullopt;
    return text.substr(static_cast<std::size_t>(position));
}

} // namespace

KLMLDocumentPtr KLMLDocument::create()
{
    return KLMLDocumentPtr(new KLMLDocument);
}

KLMLDocumentPtr KLMLDocument::parse(const std::string& fileName, const KLMLVariables& variables)
{
    const std::string path = g_resources.resolvePath(fileName);
    const std::string text = g_resources.readFileContents(path);
    // Files held from a download are outside input like any string.
    return parseText(text, path, variables, !ResourceManager::isDownloadsPath(path));
}

KLMLDocumentPtr KLMLDocument::parse(std::istream& in, const std::string& source, const KLMLVariables& variables)
{
    if (!in.good()) {
        auto document = create();
        document->setSource(source);
        throw KLMLException(document, "cannot read from input stream", -1);
    }

    // The whole text first: the parser reads its lines as views into it. A string stream's text
    // is read where it lies, with the stream left at its end as a read to the end leaves it.
    if (const auto held = heldText(in)) {
        in.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return parseText(*held, source, variables, false);
    }
    // Otherwise what the stream holds in its buffer goes straight into the text, and the rest,
    // if any, in chunks.
    std::string text;
    if (const std::streamsize buffered = in.rdbuf()->in_avail(); buffered > 0) {
        text.resize(static_cast<std::size_t>(buffered));
        in.read(text.data(), buffered);
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
    return parseText(text, source, variables, false);
}

KLMLDocumentPtr KLMLDocument::parseText(std::string_view text, const std::string& source,
                                        const KLMLVariables& variables, bool fromLocalFile)
{
    auto document = create();
    document->setSource(source);
    document->setFromLocalFile(fromLocalFile);
    KLMLParser(document, text, variables).parse();
    return document;
}

std::string KLMLDocument::emit()
{
    return KLMLEmitter::emitNode(*this, -1) + "\n";
}

bool KLMLDocument::save(const std::string& fileName)
{
    const std::string text = emit();
    setSource(fileName);
    return g_resources.writeFileContents(fileName, text);
}
