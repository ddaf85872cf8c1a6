// Parses arbitrary bytes as HTML. Every tree must keep its links and document
// indices whole, and serialising a tree then parsing the output again must
// give the same serialisation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/html/htmlparser.h"
#include "support/htmltree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HtmlNodePtr document = parseHtml(text);
    for (const auto& problem : htmltree::problems(document)) {
        std::fprintf(stderr, "broken tree: %s\n", problem.c_str());
        std::abort();
    }
    const std::string once = document->toHtml();
    const HtmlNodePtr again = parseHtml(once);
    if (again->toHtml() != once) {
        std::fprintf(stderr, "round trip changed the document:\n%s\n---\n%s\n", once.c_str(), again->toHtml().c_str());
        std::abort();
    }
    (void)document->textContent();
    return 0;
}
