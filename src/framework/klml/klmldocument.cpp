#include "framework/klml/klmldocument.h"

#include <sstream>

#include "framework/klml/klmlemitter.h"
#include "framework/klml/klmlparser.h"

#if __has_include("framework/core/resourcemanager.h")
#include "framework/core/resourcemanager.h"
#define LUMORA_KLML_HAS_RESOURCES 1
#endif

KLMLDocumentPtr KLMLDocument::create() { return KLMLDocumentPtr(new KLMLDocument); }

KLMLDocumentPtr KLMLDocument::parse(const std::string& fileName, const KLMLVariables& variables)
{
#ifdef LUMORA_KLML_HAS_RESOURCES
    const std::string path = g_resources.resolvePath(fileName);
    std::istringstream in(g_resources.readFileContents(path));
    return parse(in, path, variables);
#else
    (void)variables;
    throw stdext::exception("unable to read KLML file '{}': no resource manager", fileName);
#endif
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
#ifdef LUMORA_KLML_HAS_RESOURCES
    return g_resources.writeFileContents(fileName, text);
#else
    throw stdext::exception("unable to save KLML file '{}': no resource manager", fileName);
#endif
}
