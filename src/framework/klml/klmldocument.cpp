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
    return parse(in, path, variables);
}

KLMLDocumentPtr KLMLDocument::parse(std::istream& in, const std::string& source, const KLMLVariables& variables)
{
    auto document = create();
    document->setSource(source);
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
