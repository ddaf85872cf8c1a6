/*
 * Gathers the process and path helpers the HTTP tests use under one namespace and adds two of its
 * own: one runs openssl to create certificates, the other reads a whole file.
 */
#pragma once

// Outside-world peers for the HTTP tests, and certificates made with openssl.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/peerprocess.h"
#include "support/testpaths.h"

namespace httptest {

namespace fs = std::filesystem;
using peerprocess::freePort;
using peerprocess::PeerProcess;
using peerprocess::runCommand;

inline std::string supportScript(const std::string& name)
{
    return testpaths::supportFile(name);
}

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost that it signed, written into dir as <name>-ca.pem,
// <name>-server.pem and <name>-server.key.
inline void makeCertificates(const fs::path& dir, const std::string& name)
{
    const auto file = [&](const std::string& suffix) { return (dir / (name + suffix)).string(); };
    // Clients check the address they dial against this list; the signing step below reads it
    // through -extfile.
    std::ofstream(file("-ext.cnf")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    // -nodes leaves the private key unencrypted, so openssl doesn't stop to ask for a passphrase.
    const std::vector<std::string> key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto ca = std::vector<std::string>{"openssl", "req", "-x509"};
    ca.insert(ca.end(), key.begin(), key.end());
    ca.insert(ca.end(), {"-keyout", file("-ca.key"), "-out", file("-ca.pem"), "-days", "2", "-subj",
                         "/CN=" + name + " test authority"});
    // Without -x509 the command yields a signing request, not a self-signed certificate.
    auto request = std::vector<std::string>{"openssl", "req"};
    request.insert(request.end(), key.begin(), key.end());
    request.insert(request.end(),
                   {"-keyout", file("-server.key"), "-out", file("-server.csr"), "-subj", "/CN=localhost"});
    // The order matters: signing needs the authority's key and certificate as well as the request.
    ASSERT_TRUE(runCommand(ca));
    ASSERT_TRUE(runCommand(request));
    ASSERT_TRUE(runCommand({"openssl", "x509", "-req", "-in", file("-server.csr"), "-CA", file("-ca.pem"), "-CAkey",
                            file("-ca.key"), "-CAcreateserial", "-out", file("-server.pem"), "-days", "2", "-extfile",
                            file("-ext.cnf")}));
}

// A file that can't be opened reads as an empty string, so callers can poll for content that isn't
// there yet.
inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace httptest
