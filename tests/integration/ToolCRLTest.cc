// `pkx509 crl`: CRLs from a real web server and from the cache.
#include "JsonSchema.h"
#include "ToolFixture.h"
#include "support/FaultScripts.h"
#include "support/FaultServer.h"
#include "support/Loopback.h"
#include "support/Pki.h"
#include "support/PrivateView.h"
#include "support/WebServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace Velantrix::Test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kMend[] = "its issuer has to mend it";
constexpr char kNetwork[] = "look at the host, the network and the firewall";

// What follows "pkx509: " where a host does not answer with a CRL.
std::string nothingFrom(const std::string& uri, const std::string& why,
                        const std::string& rule = "crl-unreachable",
                        const std::string& advice = kNetwork) {
  return uri + ": there is no CRL: " + rule + ": " + uri + ": " + why + "; " + advice + "\n";
}
// The same where the host does not answer as asked.
std::string missingFrom(const std::string& uri) {
  return nothingFrom(uri, "HTTP status 404: Not Found");
}

class ToolCRL : public ToolFixture {
 protected:
  // No PKI of the openssl command is needed.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

  void SetUp() override {
    ToolFixture::SetUp();
    addToDirectory(kCADirectory, ca.get());
  }

  // Puts a CRL on the web server; its URI.
  std::string publish(CRLOptions options, const std::string& name = "ca.crl") {
    options.issuer = &ca;
    published = der(makeCRL(options).get());
    writeFile(server.root() / name, published);
    return server.url("/" + name);
  }

  static Arguments crl(const std::string& uri) { return {"crl", uri}; }

  // The one CRL that is told about; a status that does not fit is a failure.
  static json gotten(const std::string& uri, const std::string& err = "") {
    const CommandResult result = tool({"crl", "--json", uri});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, err);
    const json objects = parsed(result);
    EXPECT_EQ(objects.size(), 1U);
    return objects.at(0);
  }

  static std::vector<fs::path> cached() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kCRLCacheDirectory)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  static std::string notStored(const std::string& uri, const std::string& why) {
    return "pkx509: " + uri + ": not stored in " + kCRLCacheDirectory + ": " + why + "\n";
  }
  // What failed and what was fetched cannot be noted beside it either.
  static std::string notWritten(const std::string& uri, const std::string& why) {
    return uri + ": <5> Retrieval: what is fetched and what fails is known to this process only: " +
           kCRLCacheDirectory + "/.fetch: " + why + "\n" +
           notStored(uri, "cache cannot be written: " + why);
  }

  const Issued ca = issueCA("CN=CA,O=Example");
  std::string published;
  WebServer server;
};

TEST_F(ToolCRL, Fetched_IsShownLikeShow_AndThenComesFromTheCache_WithTheServerStopped) {
  const std::string uri = publish({.revoked = {{.serial = 1}, {.serial = 2}}});
  const CommandResult shown = tool({"show", "-"}, published);
  ASSERT_EQ(shown.status, 0);
  const std::string facts = uri + shown.out.substr(std::string("-").size());
  ASSERT_NE(facts.find("\n  entries                       2\n"), std::string::npos) << facts;

  const CommandResult first = tool(crl(uri));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, facts + "  source                        network\n");
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests().front().line, "GET /ca.crl HTTP/1.1");

  server.stop();
  const CommandResult second = tool(crl(uri));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, facts + "  source                        cache\n");
  // Another way to write the same address.
  EXPECT_EQ(gotten("HTTP" + uri.substr(4)).at("source"), "cache");
}

TEST_F(ToolCRL, Json_HasTheKeysOfShow_AndTheSource) {
  const std::string uri = publish({.revoked = {{.serial = 1}}});
  const CommandResult shown = tool({"show", "--json", "-"}, published);
  for (const char* source : {"network", "cache"}) {
    const CommandResult result = tool({"crl", uri, "--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(keysOf(result), keysOf(shown) + "source schemaVersion outcome findings sources ");
    json expected = parsed(shown).at(0);
    expected["file"] = uri;
    expected["source"] = source;
    expected["schemaVersion"] = 1;
    expected["outcome"] = "valid";
    expected["findings"] = json::array();
    json objects = parsed(result);
    const bool fetched = source == std::string("network");
    EXPECT_EQ(objects.at(0).at("sources").size(), fetched ? 2U : 1U);
    const json& last = objects.at(0).at("sources").back();
    EXPECT_EQ(last.at("kind"), fetched ? "crl-server" : "cache");
    EXPECT_EQ(last.at("result"), "found");
    objects.at(0).erase("sources");
    EXPECT_EQ(objects, json::array({expected}));
  }
}

TEST_F(ToolCRL, RunOut_IsFetchedAgain_AndReplaced) {
  const std::string uri = publish({.lastUpdate = -48h, .nextUpdate = -24h});
  for (int i = 0; i < 2; ++i) {
    const json old = gotten(uri);
    EXPECT_EQ(old.at("source"), "network");
    EXPECT_EQ(old.at("crlNumber"), "01");
  }
  publish({.number = 2});
  EXPECT_EQ(gotten(uri).at("source"), "network");
  publish({.number = 3});
  const json kept = gotten(uri);
  EXPECT_EQ(kept.at("source"), "cache");
  EXPECT_EQ(kept.at("crlNumber"), "02");
  EXPECT_EQ(cached().size(), 1U);
  EXPECT_TRUE(server.waitForRequests(3));
}

TEST_F(ToolCRL, SeveralURIs_AreToldInOrder_AndOneWithoutACRLIsStatusOne) {
  const std::string one = publish({.number = 1}, "one.crl");
  const std::string two = publish({.number = 2}, "two.crl");
  const std::string none = server.url("/none.crl");
  EXPECT_EQ(tool({"crl", two}).status, 0);

  const CommandResult text = tool({"crl", two, none, one});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(withoutMeasures(text.err), "pkx509: " + missingFrom(none));
  const std::size_t second = text.out.find("\n" + one + ": CRL\n");
  EXPECT_TRUE(text.out.starts_with(two + ": CRL\n")) << text.out;
  ASSERT_NE(second, std::string::npos) << text.out;
  EXPECT_NE(text.out.substr(0, second).find("source                        cache"),
            std::string::npos);
  EXPECT_NE(text.out.substr(second).find("source                        network"),
            std::string::npos);

  const CommandResult asJson = tool({"crl", "--json", one, none, two});
  EXPECT_EQ(asJson.status, 1);
  EXPECT_EQ(withoutMeasures(asJson.err), withoutMeasures(text.err));
  const json objects = parsed(asJson);
  ASSERT_EQ(objects.size(), 3U);
  EXPECT_EQ(objects.at(0).at("file"), one);
  EXPECT_EQ(objects.at(0).at("crlNumber"), "01");
  EXPECT_EQ(objects.at(1).at("file"), none);
  EXPECT_EQ(objects.at(1).at("type"), "none");
  EXPECT_EQ(objects.at(1).at("outcome"), "temporary");
  EXPECT_EQ(objects.at(1).at("findings").at(0).at("rule"), "crl-unreachable");
  EXPECT_EQ("pkx509: " + none +
                ": there is no CRL: " + objects.at(1).at("line").get<std::string>() + "\n",
            asJson.err);
  EXPECT_EQ(objects.at(1).at("findings").at(0).at("details").at("httpStatus"), 404);
  EXPECT_EQ(objects.at(1).at("sources").back().at("httpStatus"), 404);
  EXPECT_EQ(objects.at(2).at("file"), two);
  EXPECT_EQ(objects.at(2).at("crlNumber"), "02");
}

TEST_F(ToolCRL, WhatIsNoURI_IsRefused_BeforeAnythingIsFetched) {
  const std::string uri = publish({});
  for (const char* text : {"", "ca.crl", "http://[::1/ca.crl", "http://host:99999/ca.crl", "a b"}) {
    SCOPED_TRACE(text);
    const CommandResult result = tool({"crl", uri, text});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "pkx509: \"" + std::string(text) + "\" is no URI\n");
  }
  const CommandResult escaped = tool({"crl", "\x1b[31m\n"});
  EXPECT_EQ(escaped.status, 2);
  EXPECT_EQ(escaped.err, "pkx509: \"\\1B[31m\\0A\" is no URI\n");
  // The wording of these is the command-line parser's.
  for (const Arguments& arguments :
       {Arguments{"crl"}, {"crl", "--json"}, {"crl", uri, "--nonsense"}}) {
    const CommandResult result = tool(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(linesIn(result.err), 1) << result.err;
  }
  EXPECT_TRUE(cached().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ToolCRL, OtherSchemes_AreNotHandled_WhichALogLineTells) {
  // As they are given, and as they are told: without what may be secret.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"ldap://localhost/o=x", "ldap://localhost/o=x"},
      {"ftp://me:secret@localhost/ca.crl", "ftp://localhost/ca.crl"},
      {"file:///ca.crl", "file:/ca.crl"},
      {"urn:crl", "urn:crl"},
      {"ldaps://localhost/o=x?crl?base", "ldaps://localhost/o=x"}};
  for (const auto& [uri, shown] : rows) {
    SCOPED_TRACE(uri);
    const CommandResult result = tool(crl(uri));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string scheme = uri.substr(0, uri.find(':') + 1);
    EXPECT_EQ(result.err,
              uri + ": <7> Retrieval: scheme not spoken: " + shown + "\npkx509: " + uri +
                  ": there is no CRL: scheme-not-spoken: the place is named by a protocol that "
                  "is not spoken: " +
                  shown + ": not spoken: " + scheme +
                  "; configure an LDAP look-up, or put the CRL into the CRL directory\n");
  }
}

TEST_F(ToolCRL, WhatIsNoCRL_IsStatusOne_AndNotStored) {
  const std::string uri = publish({});
  const std::string cut = published.substr(0, published.size() / 2);
  struct Row {
    const char* name;
    Script script;
    std::string why = {};
    std::string rule = "crl-unreachable";
  };
  const std::string malformed = "crl-malformed";
  const std::vector<Row> rows = {
      {"HTML", Scripts::html(), "the body is no CRL: neither PEM nor DER", malformed},
      {"not found", Scripts::notFound(), "HTTP status 404: Not Found"},
      {"redirect to nowhere", Scripts::redirect("ftp://a.test/ca.crl"),
       "HTTP status 302: redirected to no place that can be asked"},
      {"garbage", Scripts::garbage()},
      {"closed", Scripts::closeAtOnce()},
      {"reset", Scripts::resetAtOnce()},
      {"cut short", Scripts::cutShort(published.substr(0, 10), published.size())},
      {"half a CRL", Scripts::answer(cut), "the body is no CRL", malformed},
      {"nothing", Scripts::answer(""), "the body is no CRL", malformed},
      {"certificate", Scripts::answer(pem(ca.get())), "the body is no CRL", malformed},
      {"endless header", Scripts::endlessHeaders()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FaultServer bad(row.script);
    const CommandResult result = tool(crl(bad.url("/ca.crl")));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string expected = nothingFrom(bad.url("/ca.crl"), row.why, row.rule,
                                             row.rule == malformed ? kMend : kNetwork);
    // Numbers may follow the reason.
    const std::size_t reasonsEnd = expected.rfind("; ");
    EXPECT_TRUE(result.err.starts_with("pkx509: " + expected.substr(0, reasonsEnd))) << result.err;
    EXPECT_TRUE(result.err.ends_with(expected.substr(reasonsEnd))) << result.err;
    EXPECT_EQ(bad.connections().size(), 1U);
  }
  EXPECT_TRUE(cached().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ToolCRL, WebAsItIs_HasVirtualHostsQueriesAndRedirects) {
  const std::string uri = publish({});
  const FaultServer first(Scripts::redirect(uri));
  const std::string named = first.url("/ca.crl?id=7%2f");
  EXPECT_EQ(gotten(named).at("source"), "network");
  const std::string request = first.requests().at(0);
  EXPECT_TRUE(request.starts_with("GET /ca.crl?id=7%2f HTTP/1.1\r\nHost: 127.0.0.1:")) << request;
  EXPECT_EQ(gotten(named).at("source"), "cache");
}

TEST_F(ToolCRL, WhatNobodyTrustedHasSigned_IsShownAndNotStored) {
  const Issued stranger = issueCA("CN=CA,O=Example");
  const Issued unknown = issueCA("CN=Nobody");
  for (const auto& [issuer, why] : {std::pair{&stranger, "the signature of the CRL is wrong"},
                                    {&unknown, "the issuer of the CRL is not known"}}) {
    const FaultServer host(Scripts::answer(der(makeCRL({.issuer = issuer}).get())));
    const std::string uri = host.url("/ca.crl");
    EXPECT_EQ(gotten(uri, notStored(uri, why)).at("source"), "network");
  }
  EXPECT_TRUE(cached().empty());
}

// Who asks by hand has a reason to think that the host is well again.
TEST_F(ToolCRL, HostThatFailed_IsAskedAgain) {
  const FaultServer host(
      Scripts::inTurn({Scripts::notFound(), Scripts::answer(der(makeCRL({.issuer = &ca}).get()))}));
  EXPECT_EQ(tool(crl(host.url("/ca.crl"))).status, 1);
  EXPECT_EQ(gotten(host.url("/ca.crl")).at("source"), "network");
}

TEST_F(ToolCRL, ServerThatIsDown_IsStatusOne) {
  const ReservedPort port;
  const std::string uri = "http://127.0.0.1:" + port.text() + "/ca.crl";
  const CommandResult text = tool(crl(uri));
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(withoutMeasures(text.err),
            "pkx509: " + nothingFrom(uri, "could not connect: Connection refused (errno 111)"));
  const CommandResult asJson = tool({"crl", "--json", uri});
  EXPECT_EQ(asJson.status, 1);
  EXPECT_EQ(parsed(asJson).size(), 1U);
  EXPECT_EQ(parsed(asJson).at(0).at("type"), "none");
  EXPECT_EQ(withoutMeasures(asJson.err), withoutMeasures(text.err));
}

TEST_F(ToolCRL, BrokenCacheEntry_IsNamed_AndReplaced) {
  const std::string uri = publish({});
  EXPECT_EQ(gotten(uri).at("source"), "network");
  ASSERT_EQ(cached().size(), 1U);
  const fs::path entry = cached().front();
  const std::string whole = readFile(entry);
  const std::string half = whole.substr(0, whole.size() / 2);
  for (const std::string& broken : {half, std::string("garbage\n"), std::string("\0\xff\n", 3)}) {
    SCOPED_TRACE(broken);
    writeFile(entry, broken);
    const CommandResult result = tool({"crl", "--json", uri});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(parsed(result).at(0).at("source"), "network");
    const std::string line =
        "pkx509: " + uri + ": the cache cannot be used: " + entry.string() + ": ";
    EXPECT_TRUE(result.err.starts_with(line)) << result.err;
    EXPECT_EQ(linesIn(result.err), 1) << result.err;
    EXPECT_EQ(gotten(uri).at("source"), "cache");
  }
}

TEST_F(ToolCRL, FileInThePlaceOfTheCache_CostsTheCacheOnly) {
  const std::string uri = publish({});
  fs::remove(kCRLCacheDirectory);
  writeFile(kCRLCacheDirectory, "");
  const CommandResult text = tool(crl(uri));
  const CommandResult asJson = tool({"crl", "--json", uri});
  fs::remove(kCRLCacheDirectory);
  fs::create_directory(kCRLCacheDirectory);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\n  source                        network\n"), std::string::npos);
  EXPECT_EQ(text.err, "pkx509: " + uri + ": the cache cannot be used: " + kCRLCacheDirectory +
                          ": Not a directory\n" + notWritten(uri, "Not a directory"));
  EXPECT_EQ(asJson.status, 0);
  EXPECT_EQ(asJson.err, text.err);
  EXPECT_EQ(parsed(asJson).at(0).at("source"), "network");
}

TEST_F(ToolCRL, CacheThatIsNotThere_IsNotMade) {
  const std::string uri = publish({});
  fs::remove(kCRLCacheDirectory);
  const json fetched = gotten(uri, notWritten(uri, "No such file or directory"));
  const bool made = fs::exists(kCRLCacheDirectory);
  fs::create_directories(kCRLCacheDirectory);
  EXPECT_EQ(fetched.at("source"), "network");
  EXPECT_FALSE(made);
}

TEST_F(ToolCRL, CacheThatCannotBeWritten_IsTold_AlsoWhenAnOldEntryStaysInIt) {
  const std::string uri = publish({.lastUpdate = -48h, .nextUpdate = -24h});
  const std::string other = publish({}, "other.crl");
  EXPECT_EQ(gotten(uri).at("source"), "network");
  publish({.number = 2});
  ASSERT_EQ(::chmod(kCRLCacheDirectory, 0500), 0);
  obeyPermissions();
  const std::string denied = "cache cannot be written: Permission denied";
  const json replaced = gotten(uri, notStored(uri, denied));
  const json fresh = gotten(other, notStored(other, denied));
  ASSERT_EQ(::chmod(kCRLCacheDirectory, 0700), 0);
  EXPECT_EQ(replaced.at("crlNumber"), "02");
  EXPECT_EQ(fresh.at("source"), "network");
  EXPECT_EQ(fresh.at("outcome"), "valid");
  EXPECT_EQ(fresh.at("findings").at(0).at("rule"), "cache-unusable");
  EXPECT_EQ(fresh.at("findings").at(0).at("details").at("error"),
            "cache cannot be written: Permission denied");
  EXPECT_EQ(cached().size(), 1U);
}

TEST_F(ToolCRL, Verify_TellsWhatCouldNotBeFetchedOrCached) {
  const FaultServer missing(Scripts::notFound());
  const std::string uri = missing.url("/ca.crl");
  const std::string other = publish({});
  const Issued leaf = issue(
      {.subject = "CN=Leaf",
       .issuer = &ca,
       .crlDistributionPoints = {{.fullNames = {"URI:" + uri}}, {.fullNames = {"URI:" + other}}}});
  const std::string file = own("leaf.pem");
  writeFile(file, pem(leaf.get()));
  fs::create_directory(own("ca"));
  addToDirectory(own("ca"), ca.get());
  const Arguments refused = {"verify", "--ca-dir", own("ca"), file};
  EXPECT_EQ(tool(refused).status, 1) << "loopback has to be allowed";
  const Arguments verify = refused + Arguments{"--allow-address", "loopback"};
  const CommandResult text = tool(verify);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, file + ": not fetched: " + uri + ": HTTP status 404\n");
  EXPECT_EQ(text.out.find("not fetched"), std::string::npos);

  clearPrivateView();
  fs::remove(kCRLCacheDirectory);
  const CommandResult asJson = tool(verify + Arguments{"--json"});
  fs::create_directory(kCRLCacheDirectory);
  EXPECT_EQ(asJson.status, 0);
  EXPECT_EQ(asJson.err, std::string("pkx509: warning: ") + kCRLCacheDirectory +
                            ": No such file or directory: no CRL is kept\n");
  EXPECT_EQ(
      parsed(asJson).at(0).at("retrieval"),
      json::parse(R"([{"what": "not fetched", "uri": ")" + uri +
                  R"(", "reason": "HTTP status 404"}, {"what": "not cached", "uri": ")" + other +
                  R"(", "reason": "cache cannot be written: No such file or directory"}])"));

  const CommandResult quiet = tool(verify + Arguments{"--json", "--no-flag", "CRL_CHECK"});
  EXPECT_FALSE(parsed(quiet).at(0).contains("retrieval"));
}

TEST_F(ToolCRL, HTTPS_ShowsTheClientCertificate) {
  const Issued name = issue({.subject = "CN=Server", .issuer = &ca});
  const Issued client = issue({.subject = "CN=Appliance", .issuer = &ca});
  const WebServer secure({.certificate = &name, .clientCA = &ca});
  writeFile(secure.root() / "ca.crl", der(makeCRL({.issuer = &ca}).get()));
  const std::string uri = secure.tlsUrl("/ca.crl");
  const std::string apps = std::string(kAppsDirectory) + "/server.";

  const auto refused = [&](const std::string& file) {
    const CommandResult result = tool(crl(uri));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(
        "pkx509: " + uri +
        ": there is no CRL: client-identity: this machine's client certificate or key cannot be "
        "loaded: " +
        file + ": client certificate or key: " + file + ": "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("; mend the files\n")) << result.err;
  };
  // The server asks for one.
  EXPECT_NE(tool(crl(uri)).err.find(": there is no CRL: crl-unreachable: "), std::string::npos);
  for (const char* const broken : {"crt", "key"}) {
    writeFile(apps + "crt", pem(client.get()));
    writeFile(apps + "key", pem(client.key.get()));
    writeFile(apps + broken, "");
    refused(apps + broken);
  }
  EXPECT_TRUE(cached().empty());

  writeFile(apps + "key", pem(client.key.get()));
  EXPECT_EQ(gotten(uri).at("source"), "network");
  ASSERT_TRUE(secure.waitForRequests(2));
  EXPECT_EQ(secure.requests().front().clientSubject, "-");
  EXPECT_EQ(secure.requests().back().clientSubject, "CN=Appliance");
  fs::remove(apps + "key");
  EXPECT_EQ(gotten(uri).at("source"), "cache");
}

TEST_F(ToolCRL, NamesInTheCRL_ReachTheTerminalEscaped) {
  const std::string nasty = "a\x1b[31m\nb\xc2\x9b\xe2\x80\xae";
  const std::string uri = publish({.issuerName = "CN=" + nasty,
                                   .idp = IssuingDistributionPoint{.fullNames = {"URI:" + nasty}}});
  const CommandResult result = tool(crl(uri));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, notStored(uri, "the issuer of the CRL is not known"));
  for (const char* raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae"}) {
    EXPECT_EQ(result.out.find(raw), std::string::npos) << result.out;
  }
  for (const char* escaped : {"CN=a\\1B[31m\\0Ab", "URI:a\\1B[31m\\0Ab"}) {
    EXPECT_NE(result.out.find(escaped), std::string::npos) << result.out;
  }
}

class ToolCRLRefresh : public ToolCRL {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    fs::create_directory(own("ca"));
    addToDirectory(own("ca"), ca.get());
  }

  Arguments refresh(const std::string& uri) const {
    return {"crl", "--refresh", "--ca-dir", own("ca"), "--allow-address", "loopback", uri};
  }
  // Of the one object; its status and schema are looked at.
  json refreshed(const std::string& uri, int status) const {
    const CommandResult result = tool(refresh(uri) + Arguments{"--json"});
    EXPECT_EQ(result.status, status) << result.err;
    const json objects = parsed(result);
    EXPECT_EQ(schemaViolation(json::parse(readFile(PKX509_SCHEMA)), objects), "") << result.out;
    return objects.at(0);
  }
};

TEST_F(ToolCRLRefresh, AsksTheHost_AndSaysWhatChanged) {
  const std::string uri = publish({});
  const CommandResult first = tool(refresh(uri));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(first.out.starts_with(uri + ": stored: number 01, this update ")) << first.out;
  EXPECT_NE(first.out.find("\n  source                        network\n"), std::string::npos);
  EXPECT_EQ(cached().size(), 1U);

  const CommandResult second = tool(refresh(uri));
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(second.out.starts_with(uri + ": not modified: number 01, this update "))
      << second.out;
  EXPECT_TRUE(server.waitForRequests(2)) << "though the cache has a fresh one";

  publish({.number = 2, .revoked = {{.serial = 1}}});
  const CommandResult third = tool(refresh(uri));
  EXPECT_EQ(third.status, 0);
  EXPECT_TRUE(third.out.starts_with(uri + ": updated: number 01 -> 02, this update ")) << third.out;
  EXPECT_NE(third.out.find(", entries 0 -> 1\n"), std::string::npos) << third.out;
  EXPECT_EQ(gotten(uri).at("crlNumber"), "02");
}

TEST_F(ToolCRLRefresh, Json_HasWhatChanged) {
  const std::string uri = publish({});
  const json first = refreshed(uri, 0);
  EXPECT_EQ(first.at("refresh"),
            json({{"result", "updated"}, {"reason", nullptr}, {"before", nullptr}}));
  EXPECT_EQ(first.at("source"), "network");
  publish({.number = 2, .revoked = {{.serial = 1}}});
  const json second = refreshed(uri, 0);
  EXPECT_EQ(second.at("crlNumber"), "02");
  EXPECT_EQ(second.at("refresh").at("before").at("crlNumber"), "01");
  const json third = refreshed(uri, 0);
  EXPECT_EQ(third.at("refresh").at("result"), "not-modified");
  EXPECT_EQ(third.at("source"), "cache");
}

TEST_F(ToolCRLRefresh, WhatIsNotSignedByTheIssuer_TakesNobodysPlace) {
  const std::string uri = publish({.number = 2});
  EXPECT_EQ(tool(refresh(uri)).status, 0);
  // Of another size: the server tells versions of one second apart by that.
  publish({.number = 9, .revoked = {{.serial = 1}}, .badSignature = true});
  const CommandResult result = tool(refresh(uri));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("pkx509: " + uri + ": not refreshed: ")) << result.err;
  EXPECT_NE(result.err.find("; the one in the cache is good until "), std::string::npos);
  const json object = refreshed(uri, 1);
  EXPECT_EQ(object.at("crlNumber"), "02");
  EXPECT_EQ(object.at("refresh").at("result"), "failed");
  EXPECT_EQ(tool({"crl", "--refresh", "--ca-dir", own("ca"), "--quiet", "--tempfail",
                  "--allow-address", "loopback", uri})
                .status,
            75);
}

TEST_F(ToolCRLRefresh, HostThatFailed_IsAskedAgain) {
  const std::string uri = server.url("/late.crl");
  const json none = refreshed(uri, 1);
  EXPECT_EQ(none.at("type"), "none");
  EXPECT_EQ(none.at("outcome"), "temporary");
  EXPECT_NE(none.at("line").get<std::string>().find("404"), std::string::npos) << none.dump();
  publish({}, "late.crl");
  EXPECT_EQ(refreshed(uri, 0).at("refresh").at("result"), "updated");
}

TEST_F(ToolCRLRefresh, Issuer_MayBeGiven_AndIsRemembered) {
  const Issued intermediate = issueCA("CN=Intermediate,O=Example", &ca);
  const std::string uri = server.url("/intermediate.crl");
  writeFile(server.root() / "intermediate.crl", der(makeCRL({.issuer = &intermediate}).get()));
  EXPECT_EQ(tool(refresh(uri)).status, 1) << "nobody knows the issuer";
  writeFile(own("issuer.pem"), pem(intermediate.get()));
  EXPECT_EQ(tool(refresh(uri) + Arguments{"--certificates", own("issuer.pem")}).status, 0);
  EXPECT_EQ(refreshed(uri, 0).at("refresh").at("result"), "not-modified");
}

TEST_F(ToolCRLRefresh, Proxy_IsAsked) {
  publish({});
  const CommandResult result =
      tool(refresh("http://crl.test/ca.crl?id=1") + Arguments{"--proxy", server.url("")});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests().front().line, "GET http://crl.test/ca.crl?id=1 HTTP/1.1");
}

TEST_F(ToolCRLRefresh, OptionsThatDoNotServe_AreRefused) {
  const std::string uri = publish({});
  for (const Arguments& arguments :
       {Arguments{"--proxy", "http://127.0.0.1:1", uri},
        {"--refresh", uri},
        {"--refresh", "--ca-dir", own("missing"), uri},
        {"--refresh", "--ca-dir", own("ca"), "--proxy", "x", uri},
        {"--refresh", "--ca-dir", own("ca"), "--proxy", "ldap://h", uri},
        {"--refresh", "--ca-dir", own("ca"), "--certificates", "x", uri},
        {"--refresh", "--allow-address", "x", uri}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const CommandResult result = tool(Arguments{"crl"} + arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(linesIn(result.err), 1) << result.err;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ToolCRL, Help_NamesEverything) {
  const CommandResult help = tool({"crl", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"URI", "--json", "--help", kCRLCacheDirectory, kAppsDirectory,
                           "Nothing is verified", "Exit status", "Examples"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace Velantrix::Test
