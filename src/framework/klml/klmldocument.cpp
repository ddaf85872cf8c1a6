#include "framework/klml/klmldocument.h"

#include <sstream>

#include "framework/core/resourcemanager.h"
#include "framework/klml/klmlemitter.h"
#include "framework/klml/klmlparser.h"

KLMLDocumentPtr KLMLDocument::create()
{
    return KLMLDocumentPtr(new KLMLDocument);
}

KLMLDocumentPtr KLMLDocument::parse(const std::string& fileName, const KLMLVariables& variables)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::istringstream in(g_resources.readFileContents(path));
    // Files held from a download are outside input like any string.
    return parseStream(in, path, variables, !path.starts_with(ResourceManager::DownloadsPrefix));
}

KLMLDocumentPtr KLMLDocument::parse(std::istream& in, const std::string& source, const KLMLVariables& variables)
{
    return parseStream(in, source, variables, false);
}

KLMLDocumentPtr KLMLDocument::parseStream(std::istream& in, const std::string& source, const KLMLVariables& variables,
                                          bool fromLocalFile)
{
    auto document = create();
    document->setSource(source);
    document->setFromLocalFile(fromLocalFile);
    KLMLParser(document, in, variables).parse();
    return document;
}

std::string KLMLDocument::emit()
{
    return KLMLEmitter::emitNode(shared_from_this(), -1) + "\n";
}

bool KLMLDocument::save(const std::string& fileName)
{
    const std::string text = emit();
    setSource(fileName);
    return g_resources.writeFileContents(fileName, text);
}
