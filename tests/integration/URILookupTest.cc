// CRLs by URI from servers that do what they should: what is sent, what is accepted, and what is
// found in the cache.
#include "integration/OwnNamespaces.h"
#include "integration/URIFixture.h"
#include "support/Loopback.h"
#include "support/WebServer.h"

#include <velantrix/Certificate.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

namespace Velantrix::Test {
namespace {

class URILookupIntegration : public URIFixture {
 protected:
  static std::string requestFor(const std::string& target) {
    return "GET " + target +
           " HTTP/1.0\r\n"
           "User-Agent: Velantrix\r\n"
           "Pragma: no-cache\r\n"
           "Accept: */*\r\n"
           "Connection: Keep-Alive\r\n"
           "\r\n";
  }

  RefCertificateRevocationList handleOf(int number) {
    return CertificateRevocationListFactory()(crl(number).get(), false);
  }
};

// ------------------------------------------------------------------------------------- real server

TEST_F(URILookupIntegration, WebServer_CRLIsFetchedOnceAndThenCached) {
  WebServer server;
  writeFile(server.root() / "ca.crl", der(crl(7).get()));
  EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
  EXPECT_TRUE(isCached(server.url("/ca.crl"), crl(7)));
  writeFile(server.root() / "ca.crl", der(crl(8).get()));
  EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
  server.stop();
  EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_EQ(server.requests().size(), 1U);
  const WebRequest request = server.requests().front();
  EXPECT_EQ(request.line, "GET /ca.crl HTTP/1.0");
  EXPECT_EQ(request.status, 200);
  EXPECT_EQ(request.userAgent, "Velantrix");
  EXPECT_EQ(request.pragma, "no-cache");
  EXPECT_EQ(request.accept, "*/*");
  EXPECT_EQ(request.connection, "Keep-Alive");
  EXPECT_EQ(request.host, "-");
  EXPECT_EQ(log.text(), "");
}

TEST_F(URILookupIntegration, WebServerOverTls_IsShownTheClientCertificate) {
  const WebServer server({.certificate = &tls, .clientCA = &ca});
  writeFile(server.root() / "ca.crl", pem(crl(7).get()));
  installClient(pem(client.get()), pem(client.key.get()));
  EXPECT_EQ(found(server.tlsUrl("/ca.crl")), Numbers{"7"});
  EXPECT_TRUE(isCached(server.tlsUrl("/ca.crl"), crl(7)));
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests().front().clientSubject, "CN=Appliance");
}

TEST_F(URILookupIntegration, WebServer_OtherAnswersThan200FindNothing) {
  const WebServer server({.certificate = &tls, .clientCA = &ca});
  fs::create_directory(server.root() / "directory");
  writeFile(server.root() / "empty", "");
  EXPECT_EQ(found(server.url("/none")), Numbers{});        // 404 with a page
  EXPECT_EQ(found(server.url("/directory")), Numbers{});   // 301
  EXPECT_EQ(found(server.url("/directory/")), Numbers{});  // 403
  EXPECT_EQ(found(server.url("/empty")), Numbers{});
  EXPECT_EQ(cacheNames(), std::vector<std::string>{});
  EXPECT_TRUE(server.waitForRequests(4));
  EXPECT_EQ(log.text(), "");
}

// ------------------------------------------------------------------------------------- the request

TEST_F(URILookupIntegration, Request_HasTheseBytes) {
  const struct {
    std::string uri;  // behind the port
    std::string target;
  } rows[] = {
      {"/ca.crl", "/ca.crl"},
      {"/ca.crl?delta=1", "/ca.crl"},
      {"/ca.crl?delta=1#part", "/ca.crl"},
      {"/ca.crl#part", "/ca.crl"},
      {"", "/"},
      {"/", "/"},
      {"?query", "/"},
      {"#part", "/"},
      // As the URI holds it, where the cache has its normal form for a key.
      {"/%63a.crl", "/%63a.crl"},
      {"/a%2fb%2Fc%C3%a9", "/a%2fb%2Fc%C3%a9"},
      {"/a/../b/./c//d", "/a/../b/./c//d"},
      {"/..", "/.."},
      {"//two", "//two"},
      {"/a:b@c;d=e,f'(g)*!$&+", "/a:b@c;d=e,f'(g)*!$&+"},
      {"/%0d%0aHost:%20evil.test%0D%0A", "/%0d%0aHost:%20evil.test%0D%0A"},
      {"/" + std::string(2000, 'a'), "/" + std::string(2000, 'a')},
      {"/-----BEGIN-X509-CRL-----", "/-----BEGIN-X509-CRL-----"},
  };
  const FaultServer server(Scripts::answer(der(expiredCRL(7).get())));
  std::size_t count = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    EXPECT_EQ(found(server.url(row.uri)), Numbers{"7"});
    ASSERT_TRUE(server.waitForEnds(++count));
    EXPECT_EQ(server.requests().back(), requestFor(row.target));
    EXPECT_EQ(server.connections().back().received, requestFor(row.target));
  }
  EXPECT_EQ(server.connections().size(), count);
}

TEST_F(URILookupIntegration, RequestOverTls_HasTheSameBytes) {
  const FaultServer server(Scripts::answer(der(crl(7).get())),
                           {.certificate = &tls, .clientCA = &ca});
  installClient(pem(client.get()), pem(client.key.get()));
  EXPECT_EQ(found(server.url("/a/ca.crl?x#y")), Numbers{"7"});
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests(), std::vector<std::string>{requestFor("/a/ca.crl")});
  EXPECT_EQ(server.connections().front().clientSubject, "CN=Appliance");
}

TEST_F(URILookupIntegration, UserAndSpellingOfTheURI_AreNotSent) {
  const FaultServer server(Scripts::answer(der(expiredCRL(7).get())));
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(found("http://user:secret@127.0.0.1:" + port + "/ca.crl"), Numbers{"7"});
  EXPECT_EQ(found("HTTP://127.0.0.1:" + port + "/ca.crl"), Numbers{"7"});
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_EQ(server.requests(), std::vector<std::string>(2, requestFor("/ca.crl")));
}

TEST_F(URILookupIntegration, IPv6Host_IsConnectedTo) {
  if (!hasIPv6Loopback()) FAIL() << "the machine has no ::1";
  const FaultServer server(Scripts::answer(der(crl(7).get())), {.address = "::1"});
  const std::string uri = "http://[::1]:" + std::to_string(server.port()) + "/ca.crl";
  EXPECT_EQ(found(uri), Numbers{"7"});
  EXPECT_TRUE(isCached(uri, crl(7)));
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests().front(), requestFor("/ca.crl"));
}

TEST_F(URILookupIntegration, URIWithoutAPort_GoesToPort80ForHTTPSToo) {
  installClient(pem(client.get()), pem(client.key.get()));
  inOwnNamespaces([] {
    bringUpLoopback();
    const Descriptor listener = bindTo(80);
    ASSERT_EQ(listen(listener.number(), 2), 0);
    std::string begins[2];
    std::thread server([&] {
      for (std::string& begin : begins) {
        const Descriptor peer(accept4(listener.number(), nullptr, nullptr, SOCK_CLOEXEC), "accept");
        char bytes[4] = {};
        const ssize_t count = recv(peer.number(), bytes, sizeof bytes, MSG_WAITALL);
        begin.assign(bytes, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
      }
    });
    EXPECT_EQ(found("http://127.0.0.1/ca.crl"), Numbers{});
    EXPECT_EQ(found("https://127.0.0.1/ca.crl"), Numbers{});
    server.join();
    EXPECT_EQ(begins[0], "GET ");
    EXPECT_EQ(begins[1].substr(0, 2), "\x16\x03");  // a TLS handshake
  });
}

// ---------------------------------------------------------------------------------------- the body

TEST_F(URILookupIntegration, Body_IsACRLInDerOrPem) {
  const std::string seven = pem(crl(7).get());
  const std::string eight = pem(crl(8).get());
  const struct {
    const char* name;
    std::string body;
  } rows[] = {
      {"DER", der(crl(7).get())},
      {"PEM", seven},
      {"PEM after text", "CRL of the test\n\n" + seven},
      {"PEM before text", seven + "that was it\n"},
      {"two of them: the first", seven + eight},
      {"a certificate before it", pem(ca.get()) + seven},
      {"a certificate after it", seven + pem(ca.get())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clearPrivateView();
    const FaultServer server(Scripts::answer(row.body));
    EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
    EXPECT_TRUE(isCached(server.url("/ca.crl"), crl(7)));
  }
}

TEST_F(URILookupIntegration, Answer_EndsByLengthByChunksOrByClosing) {
  const std::string body = der(crl(7).get());
  const std::string half = body.substr(0, 100);
  const std::string rest = body.substr(100);
  char size[16];
  std::snprintf(size, sizeof size, "%zx", rest.size());
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"length", Scripts::response(body)},
      {"closing", "HTTP/1.0 200 OK\r\n\r\n" + body},
      {"closing, 1.1", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + half + "\r\n" +
                     size + "\r\n" + rest + "\r\n0\r\n\r\n"},
      {"more than the length", Scripts::response(body) + "HTTP/1.0 200 OK\r\n\r\n"},
      {"no reason phrase", "HTTP/1.0 200 \r\n\r\n" + body},
      {"odd type", Scripts::response(body, "200 OK", "Content-Type: text/html\r\n")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clearPrivateView();
    const FaultServer server(Scripts::raw(row.bytes));
    EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
    EXPECT_TRUE(isCached(server.url("/ca.crl"), crl(7)));
  }
}

TEST_F(URILookupIntegration, SixtyFourMebibytes_AreReadAndNotOneByteMore) {
  const std::string block = pem(crl(7).get());
  std::string body(std::size_t{64} * 1024 * 1024 - block.size() - 1, 'x');
  body += "\n" + block;
  for (const bool oneMore : {false, true}) {
    clearPrivateView();
    if (oneMore) body += '\n';
    const FaultServer server(Scripts::answer(body));
    EXPECT_EQ(found(server.url()), oneMore ? Numbers{} : Numbers{"7"});
    EXPECT_EQ(cacheNames().size(), oneMore ? 0U : 1U);
  }
}

// --------------------------------------------------------------------------------------- freshness

TEST_F(URILookupIntegration, ExpiredCRL_IsReturnedAndFetchedAgain) {
  const FaultServer server(Scripts::inTurn({Scripts::answer(der(expiredCRL(7).get())),
                                            Scripts::answer(der(expiredCRL(8).get())),
                                            Scripts::answer(der(crl(9).get()))}));
  const std::string uri = server.url("/ca.crl");
  EXPECT_EQ(found(uri), Numbers{"7"});
  EXPECT_TRUE(isCached(uri, expiredCRL(7)));
  EXPECT_EQ(found(uri), Numbers{"8"});
  EXPECT_TRUE(isCached(uri, expiredCRL(8)));
  EXPECT_EQ(found(uri), Numbers{"9"});
  EXPECT_EQ(found(uri), Numbers{"9"});
  EXPECT_EQ(server.connections().size(), 3U);
}

TEST_F(URILookupIntegration, ExpiredCRLAndServerGone_FindsNothingAndKeepsTheFile) {
  std::string uri;
  {
    const FaultServer server(Scripts::answer(der(expiredCRL(7).get())));
    uri = server.url("/ca.crl");
    EXPECT_EQ(found(uri), Numbers{"7"});
  }
  EXPECT_EQ(found(uri), Numbers{});
  EXPECT_TRUE(isCached(uri, expiredCRL(7)));
}

TEST_F(URILookupIntegration, CRLWithoutNextUpdate_ServesForADay) {
  const auto first = makeCRL({.issuer = &ca, .nextUpdate = std::nullopt, .number = 7});
  const auto second = makeCRL({.issuer = &ca, .nextUpdate = std::nullopt, .number = 8});
  const FaultServer server(
      Scripts::inTurn({Scripts::answer(der(first.get())), Scripts::answer(der(second.get()))}));
  const std::string uri = server.url("/ca.crl");
  const auto age = [&](std::chrono::seconds seconds) {
    const timespec then{std::time(nullptr) - seconds.count(), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, cacheFile(uri).c_str(), times, 0), 0);
  };
  EXPECT_EQ(found(uri), Numbers{"7"});
  EXPECT_EQ(found(uri), Numbers{"7"});
  age(23h);
  EXPECT_EQ(found(uri), Numbers{"7"});
  EXPECT_EQ(server.connections().size(), 1U);
  age(25h);
  EXPECT_EQ(found(uri), Numbers{"8"});
  EXPECT_TRUE(isCached(uri, second));
  EXPECT_EQ(found(uri), Numbers{"8"});  // the new file is young again
  EXPECT_EQ(server.connections().size(), 2U);
}

TEST_F(URILookupIntegration, URIsOfOneNormalForm_ShareTheCache) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(found("http://127.0.0.1:" + port + "/%63a.crl"), Numbers{"7"});
  EXPECT_EQ(found("HTTP://127.0.0.1:" + port + "/ca.crl"), Numbers{"7"});
  EXPECT_EQ(found("http://127.0.0.1:" + port + "/a/../ca.crl"), Numbers{"7"});
  EXPECT_EQ(server.connections().size(), 1U);
  EXPECT_EQ(found("http://127.0.0.1:" + port + "/ca.crl?other"), Numbers{"7"});
  EXPECT_EQ(server.connections().size(), 2U);
}

// What the server keeps there may be anybody's: it is sent the path as it is spelled.
TEST_F(URILookupIntegration, PathWithDotSegments_IsNeverStored) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  const char* const paths[] = {"/~mallory/%2e%2e/ca.crl",
                               "/~mallory/../ca.crl",
                               "/~mallory/.%2E/ca.crl",
                               "/./ca.crl",
                               "/%2e/ca.crl",
                               "/ca.crl/.",
                               "/../ca.crl"};
  std::size_t fetches = 0;
  for (const char* const path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(found(server.url(path)), Numbers{"7"});
    EXPECT_EQ(cacheNames(), std::vector<std::string>{});
    ASSERT_EQ(server.connections().size(), ++fetches);
    EXPECT_TRUE(server.connections().back().received.starts_with("GET " + std::string(path)));
  }
  // Dots that are no segment, and those of the query, change nothing.
  for (const char* const path : {"/.../ca.crl", "/..ca.crl", "/a.crl?x=/../y"}) {
    EXPECT_EQ(found(server.url(path)), Numbers{"7"});
    EXPECT_TRUE(fs::exists(cacheFile(server.url(path)))) << path;
  }
}

// ------------------------------------------------------------------------------------ the report

using Crypto::PKX509::Outcome;
using Crypto::PKX509::Rule;
using Report = Crypto::PKX509::VerificationReport;

Report reportOn(const std::string& uri) {
  CRLs crls;
  Report report;
  URILookup().find(Uri(uri), crls, report);
  EXPECT_EQ(report.valid(), !crls.empty());
  EXPECT_TRUE(report.path().empty());
  return report;
}

// A finding's values, but for those that every machine has its own of.
std::map<std::string, std::string> valuesOf(const Report::Finding& finding) {
  std::map<std::string, std::string> values;
  for (const Report::Detail& detail : finding.details()) {
    const auto* const text = std::get_if<std::string>(&detail.value);
    const auto* const number = std::get_if<std::int64_t>(&detail.value);
    if (detail.name == "milliseconds" || detail.name == "bytes") continue;
    values[std::string(detail.name)] = text != nullptr ? *text : std::to_string(*number);
  }
  return values;
}

TEST_F(URILookupIntegration, Report_SaysWhyThereIsNoCRL) {
  const ReservedPort port;
  const FaultServer missing(Scripts::notFound());
  const FaultServer html(Scripts::html());
  const std::string down = "http://127.0.0.1:" + port.text() + "/ca.crl";
  struct Row {
    std::string uri;
    std::string shown;
    Rule rule;
    Outcome outcome;
    std::map<std::string, std::string> values;
  };
  const Row rows[] = {
      {missing.url("/ca.crl?secret"),
       missing.url("/ca.crl"),
       Rule::kCRLUnreachable,
       Outcome::kTemporary,
       {{"error", "HTTP status 404: Not Found"}, {"httpStatus", "404"}}},
      {html.url("/ca.crl"),
       html.url("/ca.crl"),
       Rule::kCRLMalformed,
       factsOf(Rule::kCRLMalformed).outcome,
       {{"error", "the body is no CRL: neither PEM nor DER"}}},
      {down,
       down,
       Rule::kCRLUnreachable,
       Outcome::kTemporary,
       {{"error", "could not connect: Connection refused"}, {"errno", "111"}}},
      {"ldap://localhost/o=x",
       "ldap://localhost/o=x",
       Rule::kSchemeNotSpoken,
       factsOf(Rule::kSchemeNotSpoken).outcome,
       {{"error", "not spoken: ldap:"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    const Report report = reportOn(row.uri);
    EXPECT_EQ(report.code(), X509_V_ERR_UNABLE_TO_GET_CRL);
    EXPECT_EQ(report.outcome(), row.outcome);
    ASSERT_EQ(report.findings().size(), 1U);
    const Report::Finding& finding = report.findings().front();
    EXPECT_EQ(finding.rule(), row.rule);
    EXPECT_TRUE(finding.certificate().empty());
    EXPECT_EQ(finding.depth(), -1);
    auto values = row.values;
    values["uri"] = row.shown;
    EXPECT_EQ(valuesOf(finding), values);
    EXPECT_TRUE(report.line().starts_with(std::string(finding.name()) + ": ")) << report.line();
    EXPECT_NE(report.line().find(row.shown + ": " + values["error"]), std::string::npos)
        << report.line();
  }
}

TEST_F(URILookupIntegration, Report_SaysWhereTheCRLIsFrom) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  const std::string uri = server.url("/ca.crl");
  using Kind = Report::Source::Kind;
  using Result = Report::Source::Result;
  const auto results = [](const Report& report) {
    std::vector<std::pair<Kind, Result>> all;
    for (const Report::Source& source : report.sources()) {
      all.emplace_back(source.kind(), source.result());
    }
    return all;
  };
  using Results = std::vector<std::pair<Kind, Result>>;
  EXPECT_EQ(results(reportOn(uri)),
            (Results{{Kind::kCache, Result::kNothing}, {Kind::kCRLServer, Result::kFound}}));
  const Report second = reportOn(uri);
  EXPECT_EQ(results(second), (Results{{Kind::kCache, Result::kFound}}));
  EXPECT_TRUE(second.findings().empty());
  EXPECT_EQ(second.outcome(), Outcome::kValid);
  // Nobody is asked for what is no URI.
  CRLs crls;
  Report none;
  URILookup().find(Uri(), crls, none);
  EXPECT_EQ(none.findings().at(0).rule(), Rule::kCRLMissing);
  EXPECT_TRUE(none.sources().empty());
}

TEST_F(URILookupIntegration, Report_NamesTheCacheThatCannotBeWritten) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  fs::remove_all(kCRLCacheDirectory);
  const Report report = reportOn(server.url("/ca.crl"));
  fs::create_directories(kCRLCacheDirectory);
  EXPECT_EQ(report.code(), X509_V_OK);
  ASSERT_EQ(report.findings().size(), 1U);
  const Report::Finding& finding = report.findings().front();
  EXPECT_EQ(finding.rule(), Rule::kCacheUnusable);
  const auto values = valuesOf(finding);
  EXPECT_EQ(values.at("error"), "cache cannot be written: No such file or directory");
  EXPECT_EQ(values.at("errno"), "2");
  EXPECT_EQ(values.at("file"), cacheFile(server.url("/ca.crl")).string());
}

// --------------------------------------------------------------------------- what is in the list

TEST_F(URILookupIntegration, ListThatIsNotEmpty_IsLeftAloneWithoutARequest) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  CRLs crls{handleOf(1)};
  URILookup().find(Uri(server.url("/ca.crl")), crls);
  EXPECT_EQ(numbersOf(crls), Numbers{"1"});
  EXPECT_EQ(server.connections().size(), 0U);
  EXPECT_EQ(cacheNames(), std::vector<std::string>{});
}

TEST_F(URILookupIntegration, ListThatIsNotEmpty_GetsWhatIsCached) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  const std::string uri = server.url("/ca.crl");
  EXPECT_EQ(found(uri), Numbers{"7"});
  CRLs crls{handleOf(1)};
  URILookup().find(Uri(uri), crls);
  EXPECT_EQ(numbersOf(crls), (Numbers{"1", "7"}));
  EXPECT_EQ(server.connections().size(), 1U);
}

TEST_F(URILookupIntegration, NullURI_DoesNothing) {
  CRLs crls;
  URILookup().find(Uri(), crls);
  URILookup().find(Uri("no URI at all"), crls);
  EXPECT_TRUE(crls.empty());
  EXPECT_EQ(log.text(), "");
}

// -------------------------------------------------------------------------------------- the scheme

TEST_F(URILookupIntegration, OtherSchemes_AreLoggedAndNothingElse) {
  for (const char* const uri :
       {"ldap://127.0.0.1/CN=CRL1?certificateRevocationList", "ldaps://127.0.0.1/",
        "ftp://127.0.0.1/ca.crl", "file:///etc/passwd", "urn:crl", "httpx://127.0.0.1/",
        "http+unix://127.0.0.1/"}) {
    SCOPED_TRACE(uri);
    log.clear();
    EXPECT_EQ(found(uri), Numbers{});
    ASSERT_EQ(log.lines().size(), 1U);
    const LogCapture::Line line = log.lines().front();
    EXPECT_EQ(line.text, std::string("Crypto::URILookup. Scheme not handled. ") + uri);
    EXPECT_EQ(line.priority, 7);
    EXPECT_EQ(line.category, 0x4000000U);
    EXPECT_EQ(line.flags, 0U);
    EXPECT_EQ(line.format, "%d\x01%s");
  }
  EXPECT_EQ(cacheNames(), std::vector<std::string>{});
}

TEST_F(URILookupIntegration, OtherScheme_IsNotLoggedWhereTheListIsNotEmpty) {
  CRLs crls{handleOf(1)};
  URILookup().find(Uri("ldap://127.0.0.1/"), crls);
  EXPECT_EQ(numbersOf(crls), Numbers{"1"});
  EXPECT_EQ(log.text(), "");
}

// --------------------------------------------------------------------------- the client
// certificate

std::string encrypted(const EVP_PKEY* key) {
  const Owned<BIO> memory(BIO_new(BIO_s_mem()));
  EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(memory.get(), key, EVP_aes_128_cbc(), "secret", 6,
                                          nullptr, nullptr),
            1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

TEST_F(URILookupIntegration, ClientCertificateThatCannotBeLoaded_FindsNothingAndThrowsNothing) {
  const FaultServer server(Scripts::answer(der(crl(7).get())), {.certificate = &tls});
  const Issued other = issue({.subject = "CN=Other", .issuer = &ca});
  const std::string certificate = pem(client.get());
  const std::string key = pem(client.key.get());
  const struct {
    const char* name;
    std::string certificate;
    std::string key;
  } rows[] = {
      {"both missing", "", ""},
      {"certificate missing", "", key},
      {"key missing", certificate, ""},
      {"key of another", certificate, pem(other.key.get())},
      {"encrypted key", certificate, encrypted(client.key.get())},
      {"garbage", "garbage", "garbage"},
      {"exchanged", key, certificate},
      {"DER", der(client.get()), key},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clearPrivateView();
    if (!row.certificate.empty()) writeFile(kClientCertificateFile, row.certificate);
    if (!row.key.empty()) writeFile(kClientKeyFile, row.key);
    EXPECT_NO_THROW(EXPECT_EQ(found(server.url("/ca.crl")), Numbers{}));
    EXPECT_EQ(cacheNames(), std::vector<std::string>{});
  }
  EXPECT_EQ(server.connections().size(), 0U);
  EXPECT_EQ(log.text(), "");
  installClient(certificate, key);
  EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
}

TEST_F(URILookupIntegration, ClientCertificateThatTheServerRefuses_FindsNothing) {
  const WebServer server({.certificate = &tls, .clientCA = &ca});
  writeFile(server.root() / "ca.crl", der(crl(7).get()));
  const Issued stranger = issue({.subject = "CN=Stranger"});
  installClient(pem(stranger.get()), pem(stranger.key.get()));
  EXPECT_EQ(found(server.tlsUrl("/ca.crl")), Numbers{});
  EXPECT_EQ(cacheNames(), std::vector<std::string>{});
}

TEST_F(URILookupIntegration, ServerCertificate_IsNotVerified) {
  const Issued stranger = issue({.subject = "CN=elsewhere.test", .notAfter = -1h});
  const FaultServer server(Scripts::answer(der(crl(7).get())), {.certificate = &stranger});
  installClient(pem(client.get()), pem(client.key.get()));
  EXPECT_EQ(found(server.url("/ca.crl")), Numbers{"7"});
}

// -------------------------------------------------------------------------------- colliding keys

/// Two URIs whose files have one name. Keys have 32 bits, so some 80,000 URIs hold such a pair.
std::pair<std::string, std::string> collidingURIs(const std::string& begin) {
  std::unordered_map<std::uint32_t, int> seen;
  for (int i = 0;; ++i) {
    const std::string uri = begin + std::to_string(i);
    unsigned char digest[EVP_MAX_MD_SIZE];
    EXPECT_EQ(EVP_Digest(uri.data(), uri.size(), digest, nullptr, EVP_sha1(), nullptr), 1);
    const std::uint32_t key = static_cast<std::uint32_t>(digest[0]) << 24U |
                              static_cast<std::uint32_t>(digest[1]) << 16U |
                              static_cast<std::uint32_t>(digest[2]) << 8U |
                              static_cast<std::uint32_t>(digest[3]);
    const auto [earlier, fresh] = seen.emplace(key, i);
    if (!fresh) return {begin + std::to_string(earlier->second), uri};
  }
}

TEST_F(URILookupIntegration, CollidingURIs_AreNotTakenForEachOther) {
  std::string one;
  const FaultServer server(Scripts::answerWith(
      [&one, forOne = der(crl(1).get()), forOther = der(crl(2).get())](const std::string& request) {
        return request.starts_with("GET " + Uri(one).path() + " ") ? forOne : forOther;
      }));
  const auto [first, second] = collidingURIs(server.url("/"));
  one = first;
  ASSERT_EQ(cacheFile(first), cacheFile(second));
  EXPECT_EQ(found(first), Numbers{"1"});
  EXPECT_EQ(found(second), Numbers{"2"});
  EXPECT_TRUE(isCached(second, crl(2)));
  EXPECT_EQ(found(second), Numbers{"2"});
  EXPECT_EQ(server.connections().size(), 2U);
  EXPECT_EQ(found(first), Numbers{"1"});
  EXPECT_TRUE(isCached(first, crl(1)));
  EXPECT_EQ(server.connections().size(), 3U);
}

// ---------------------------------------------------------------------------- through the store

TEST_F(URILookupIntegration, StoreAskedWithCRLsInTheList_CachesAllOfThem) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  const Uri uri(server.url("/ca.crl"));
  World world;
  CRLs crls{handleOf(1), handleOf(2)};
  world.store->find(uri, crls);  // nothing in the cache, and the network is not asked
  EXPECT_EQ(numbersOf(crls), (Numbers{"1", "2"}));
  EXPECT_EQ(world.store->objects().size(), 2U);
  EXPECT_EQ(server.connections().size(), 0U);

  EXPECT_EQ(found(uri.asString()), Numbers{"7"});
  world.store->find(uri, crls);
  EXPECT_EQ(numbersOf(crls), (Numbers{"1", "2", "7"}));
  CRLs cached;
  for (const RefObject& object : world.store->objects()) {
    ASSERT_EQ(object->type, Object::TypeCRL);
    cached.push_back(object->crl);
  }
  EXPECT_EQ(numbersOf(cached), (Numbers{"1", "2", "1", "2", "7"}));
  EXPECT_EQ(server.connections().size(), 1U);
}

TEST_F(URILookupIntegration, StoreAskedByNames_FetchesByURI) {
  const FaultServer server(Scripts::answer(der(crl(7).get())));
  World world;
  const auto byPoint = [&](const std::vector<std::string>& names) {
    const RefCertificate leaf = handle(issue(
        {.subject = "CN=Leaf", .issuer = &ca, .crlDistributionPoints = {{.fullNames = names}}}));
    CRLs crls;
    world.store->find(leaf, leaf->crlDistributionPoints().front(), crls);
    return numbersOf(crls);
  };
  const ReservedPort closed;
  const std::string nowhere = "URI:http://127.0.0.1:" + closed.text() + "/";
  const std::string here = "URI:" + server.url("/a");
  // The second name is asked only when the first gave nothing.
  EXPECT_EQ(byPoint({here, nowhere}), Numbers{"7"});
  EXPECT_EQ(byPoint({nowhere, here}), Numbers{"7"});
  EXPECT_EQ(server.connections().size(), 1U);
  EXPECT_EQ(byPoint({here, "URI:" + server.url("/b")}), Numbers{"7"});
  EXPECT_EQ(server.connections().size(), 1U);
  EXPECT_EQ(byPoint({nowhere}), Numbers{});
  // The second names of the first and the third point cached what the first had found once more.
  EXPECT_EQ(world.store->objects().size(), 5U);
}

}  // namespace
}  // namespace Velantrix::Test
