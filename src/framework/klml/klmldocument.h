#pragma once

#include <istream>
#include <string>

#include "framework/klml/klmlnode.h"

class KLMLDocument : public KLMLNode
{
public:
    static KLMLDocumentPtr create();

    // Reads the file through the resource manager; the resolved path becomes the
    // source and the nodes are marked as read from a local file.
    static KLMLDocumentPtr parse(const std::string& fileName, const KLMLVariables& variables = {});
    // A stream is outside input: its nodes carry no mark.
    static KLMLDocumentPtr parse(std::istream& in, const std::string& source, const KLMLVariables& variables = {});

    std::string emit() override;
    bool save(const std::string& fileName);

    KLMLVariables& globalVariables() { return m_globalVariables; }
    const KLMLVariables& globalVariables() const { return m_globalVariables; }

protected:
    KLMLDocument() = default;

private:
    static KLMLDocumentPtr parseStream(std::istream& in, const std::string& source, const KLMLVariables& variables,
                                       bool fromLocalFile);

    KLMLVariables m_globalVariables;
};
