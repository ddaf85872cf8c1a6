#include "framework/klml/klmldocument.h"

#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmlemitter.h"
#include "framework/klml/klmlparser.h"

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

    // The whole text first: the parser reads its lines as views into it. What the stream holds in
    // its buffer goes straight into the text; the rest, if any, in chunks.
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
