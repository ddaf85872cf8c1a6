// Feeds arbitrary text to the KLML parser. Whatever parses must emit text that
// parses again; when the tree holds nothing the text format cannot express,
// the second tree must equal the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "framework/core/logger.h"
#include "framework/klml/klmldocument.h"

namespace {

KLMLDocumentPtr parse(const std::string& text)
{
    std::istringstream in(text);
    return KLMLDocument::parse(in, "/fuzz.klml");
}

void describe(const KLMLNodePtr& node, std::string& out)
{
    out += node->tag();
    out += node->isNull() ? "|null" : "|";
    out += !node->tag().empty() && node->isUnique() ? "u|" : "|";
    out += node->value<std::string>();
    out += '{';
    for (int i = 0; i < node->size(); ++i) describe(node->atIndex(i), out);
    out += '}';
}

// Variables make a value depend on its neighbours, and a value holding both
// backslash sequences and a form that needs quotes cannot always be written
// back; both are left out of the comparison.
bool plainTree(const KLMLNodePtr& node)
{
    const std::string& raw = node->rawValue();
    if (node->tag().find('&') != std::string::npos || raw.find_first_of("$\\") != std::string::npos) return false;
    for (int i = 0; i < node->size(); ++i)
        if (!plainTree(node->atIndex(i))) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Variable errors are expected on random input; keep the run quiet.
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    KLMLDocumentPtr first;
    try {
        first = parse(text);
    } catch (const KLMLException&) {
        return 0;
    }

    const std::string emitted = first->emit();
    KLMLDocumentPtr second;
    try {
        second = parse(emitted);
    } catch (const KLMLException& e) {
        std::fprintf(stderr, "emitted text does not parse: %s\n%s\n", e.what(), emitted.c_str());
        std::abort();
    }

    if (plainTree(first)) {
        std::string a, b;
        describe(first, a);
        describe(second, b);
        if (a != b) {
            std::fprintf(stderr, "round trip changed the tree\nfirst:  %s\nsecond: %s\nemitted:\n%s\n", a.c_str(),
                         b.c_str(), emitted.c_str());
            std::abort();
        }
    }
    return 0;
}
