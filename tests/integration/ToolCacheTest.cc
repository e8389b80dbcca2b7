// `pkx509 cache`: what is told of the cache of fetched CRLs, and what goes out of it.
#include "JsonSchema.h"
#include "ToolFixture.h"
#include "support/FaultScripts.h"
#include "support/FaultServer.h"
#include "support/Pki.h"
#include "support/PrivateView.h"

#include <pkx509/HashDirLookup.h>
#include <velantrix/Uri.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Velantrix::Test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class ToolCache : public ToolFixture {
 protected:
  static fs::path fileOf(const std::string& uri) {
    return fs::path(kCRLCacheDirectory) / Crypto::PKX509::HashDirLookupMethod::fileName(Uri(uri));
  }

  // As a verification stores what it fetched.
  static void store(const std::string& uri, const std::string& crl) {
    writeFile(fileOf(uri), "URI: " + Uri(uri).canonicalized() + "\nExpires: 1\n" + crl);
  }
  void store(const std::string& uri, CRLOptions options = {}) const {
    options.issuer = &ca;
    store(uri, pem(makeCRL(options).get()));
  }
  static void plant(const std::string& name, const std::string& content) {
    writeFile(fs::path(kCRLCacheDirectory) / name, content);
  }

  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
  // The line of the table above that of the URI.
  static std::string rowOf(const CommandResult& result, const std::string& uri) {
    const std::vector<std::string> lines = linesOf(result.out);
    const auto found = std::find(lines.begin(), lines.end(), "  " + uri);
    return found == lines.begin() || found == lines.end() ? result.out : *(found - 1);
  }
  static json listed() {
    const CommandResult result = tool({"cache", "list", "--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    json document = parsed(result);
    EXPECT_EQ(schemaViolation(json::parse(readFile(PKX509_SCHEMA)), document), "") << result.out;
    return document;
  }
  static json listed(const std::string& uri) {
    for (const json& object : listed()) {
      if (object.at("uri") == uri) return object;
    }
    return {};
  }

  // The lines of one name, without it.
  static std::vector<std::string> measured(const std::string& text, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& line : linesOf(text)) {
      if (line.starts_with(name + "{") || line.starts_with(name + " ")) {
        values.push_back(line.substr(name.size()));
      }
    }
    return values;
  }

  static CommandResult withoutTheCache(const Arguments& arguments) {
    fs::remove_all(kCRLCacheDirectory);
    CommandResult result = tool(arguments);
    fs::create_directory(kCRLCacheDirectory);
    return result;
  }

  // A directory in which the CA is trusted.
  void trust() const {
    fs::create_directory(own("ca"));
    addToDirectory(own("ca"), ca.get());
  }

  const Issued ca = issueCA("O=Example,CN=CA");
  const std::string one = "http://one.test/ca.crl";
  const std::string two = "http://two.test/ca.crl?id=2";
};

// ------------------------------------------------------------------------------------------- list

TEST_F(ToolCache, List_IsATable_ThatFitsEightyColumns) {
  store(one, {.nextUpdate = 2h + 5min + 30s,
              .number = Serial("04B0"),
              .revoked = {{.serial = 1}, {.serial = 2}}});
  store(two, {.lastUpdate = -240h, .nextUpdate = -72h - 1min});
  plant("1.r0", "garbage\n");
  plant("2.r0", pem(makeCRL({.issuer = &ca, .nextUpdate = std::nullopt, .number = {}}).get()));
  plant("README", "not ours");
  plant("3.r0-tmp-0123456789abcdef", "of a writer that was killed");
  const CommandResult result = tool({"cache", "list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.starts_with(
      "TIME LEFT                   NUMBER   ENTRIES      SIZE  LAST FETCH\n"))
      << result.out;
  const std::regex row(
      "2 h 5 min left                1200         2     4[0-9][0-9] B  stored [0-9] s ago");
  EXPECT_TRUE(std::regex_match(rowOf(result, one), row)) << result.out;
  EXPECT_TRUE(rowOf(result, two).starts_with("expired 3 d ago                  1         0  "))
      << result.out;
  EXPECT_NE(result.out.find("\ncannot be read                                     8 B  stored "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n  1.r0: neither PEM nor DER\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n  CN=CA,O=Example\n"), std::string::npos);
  EXPECT_NE(result.out.find("Z to no stated end, in 2.r0\n"), std::string::npos);
  EXPECT_TRUE(result.out.ends_with(" KiB, 1 expired, 1 cannot be read\n")) << result.out;
  EXPECT_NE(result.out.find("\n4 files, "), std::string::npos) << result.out;
  for (const std::string& line : linesOf(result.out)) EXPECT_LE(line.size(), 80U) << line;
}

TEST_F(ToolCache, List_OfCRLsOfTheOpenSSLCommand) {
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(pki("crl/good"))) {
    store("http://crl.test/" + std::to_string(++files), readFile(entry.path()));
  }
  ASSERT_GT(files, 1U);
  const json all = listed();
  ASSERT_EQ(all.size(), files);
  for (const json& object : all) {
    EXPECT_EQ(object.at("state"), "fresh") << object.dump(2);
    EXPECT_NE(object.at("issuer").get<std::string>().find("O=Example Mail"), std::string::npos);
  }
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const json& left, const json& right) {
    return left.at("file") < right.at("file");
  }));
}

TEST_F(ToolCache, Json_HasEveryValue) {
  store(one, {.lastUpdate = "20260101000000Z",
              .nextUpdate = "20991231235959Z",
              .number = Serial("0100"),
              .revoked = {{.serial = 1}}});
  EXPECT_EQ(keysOf(tool({"cache", "list", "--json"})),
            "schemaVersion type state file uri issuer crlNumber thisUpdate nextUpdate secondsLeft "
            "entries size stored fetched problem failure ");
  json object = listed(one);
  EXPECT_GT(object.at("secondsLeft").get<long>(), 2000000000L);
  EXPECT_LT(object.at("stored"), "2100");
  object.erase("secondsLeft");
  object.erase("stored");
  EXPECT_EQ(object, json({{"schemaVersion", 1},
                          {"type", "cache-file"},
                          {"state", "fresh"},
                          {"file", fileOf(one).string()},
                          {"uri", one},
                          {"issuer", "CN=CA,O=Example"},
                          {"crlNumber", "256"},
                          {"thisUpdate", "2026-01-01T00:00:00Z"},
                          {"nextUpdate", "2099-12-31T23:59:59Z"},
                          {"entries", 1},
                          {"size", fs::file_size(fileOf(one))},
                          {"fetched", nullptr},
                          {"problem", nullptr},
                          {"failure", nullptr}}));
}

TEST_F(ToolCache, DamagedFiles_AreListedWithTheirProblem) {
  const std::string whole = pem(makeCRL({.issuer = &ca}).get());
  const std::pair<const char*, std::string> rows[] = {
      {"a.r0", ""},
      {"b.r0", "garbage"},
      {"c.r0", whole.substr(0, whole.size() / 2)},
      {"d.r0", pem(ca.get())},
      {"e.r0", "URI: " + one + "\nExpires: x\n"},
      {"f.r0", std::string(3000, '\0')},
  };
  for (const auto& [name, content] : rows) plant(name, content);
  fs::create_directory(fs::path(kCRLCacheDirectory) / "10.r0");
  ASSERT_EQ(::mkfifo((fs::path(kCRLCacheDirectory) / "11.r0").c_str(), 0600), 0);
  const json all = listed();
  ASSERT_EQ(all.size(), std::size(rows));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(all.at(i).at("file"), std::string(kCRLCacheDirectory) + '/' + rows[i].first);
    EXPECT_EQ(all.at(i).at("state"), "unreadable");
    EXPECT_TRUE(all.at(i).at("problem").is_string());
    EXPECT_TRUE(all.at(i).at("issuer").is_null());
    EXPECT_EQ(all.at(i).at("size"), rows[i].second.size());
  }
  EXPECT_EQ(all.at(4).at("uri"), one);
  EXPECT_EQ(tool({"cache", "list"}).status, 0);
}

TEST_F(ToolCache, WhatStrangersWrote_DrivesNoTerminal) {
  const Issued hostile = issueCA("CN=\x1b]0;owned\x07\xe2\x80\xae\n\"x\"");
  const std::string crl = pem(
      makeCRL({.issuer = &hostile, .number = Serial("7F0000000000000000000000000000000000000000")})
          .get());
  plant("1.r0", "URI: http://a.test/\x1b[31m\r\xff\xc2\x9b\"\\\nExpires: 99\n" + crl);
  plant("2.r0", "URI: " + std::string(60000, 'x') + "\nExpires: 99\n" + crl);
  for (const Arguments& command :
       {Arguments{"list"}, {"list", "--json"}, {"list", "--color", "never"}, {"metrics"}}) {
    const CommandResult result = tool(Arguments{"cache"} + command);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto unfit = std::find_if(result.out.begin(), result.out.end(), [](char c) {
      return (c != '\n' && static_cast<unsigned char>(c) < 0x20) || c == '\x7f';
    });
    EXPECT_EQ(unfit, result.out.end()) << result.out;
    EXPECT_EQ(result.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(result.out.find("\xe2\x80\xae"), std::string::npos);
  }
  EXPECT_LT(tool({"cache", "list"}).out.size(), 2000U);
  const json all = listed();
  EXPECT_EQ(all.at(1).at("uri").get<std::string>().size(), 60000U);
  EXPECT_TRUE(all.at(0).at("crlNumber").get<std::string>().starts_with("0x7F")) << all.dump(2);
}

TEST_F(ToolCache, List_IsColoured_WhereItIsWanted) {
  store(one);
  store(two, {.nextUpdate = -1h});
  const std::string plain = tool({"cache", "list"}).out;
  std::string coloured = tool({"cache", "list", "--color", "always"}).out;
  EXPECT_NE(coloured.find("\x1b[32m"), std::string::npos) << "what is fresh";
  EXPECT_NE(coloured.find("\x1b[31mexpired"), std::string::npos);
  EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9]*m"), ""), plain);
  EXPECT_EQ(tool({"cache", "list", "--color", "blue"}).status, 2);
}

TEST_F(ToolCache, EmptyCache_IsNoError) {
  EXPECT_EQ(tool({"cache", "list"}).out, "the cache is empty\n");
  EXPECT_EQ(listed(), json::array());
  const CommandResult flushed = tool({"cache", "flush", "--all"});
  EXPECT_EQ(flushed.status, 0);
  EXPECT_EQ(flushed.out, "removed 0 files\n");
  EXPECT_EQ(measured(tool({"cache", "metrics"}).out, "pkx509_crl_cache_files"),
            std::vector<std::string>{" 0"});
}

TEST_F(ToolCache, MissingCache_IsNamed) {
  const std::string output = own("pkx509.prom");
  writeFile(output, "as it was\n");
  for (const Arguments& command : {Arguments{"list"},
                                   {"list", "--json"},
                                   {"flush", "--all"},
                                   {"metrics"},
                                   {"metrics", "--output", output}}) {
    SCOPED_TRACE(testing::PrintToString(command));
    const CommandResult result = withoutTheCache(Arguments{"cache"} + command);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string("pkx509: ") + kCRLCacheDirectory + ": No such file or directory\n");
  }
  EXPECT_EQ(readFile(output), "as it was\n");
}

TEST_F(ToolCache, WrongUsage_IsStatusTwo) {
  store(one);
  for (const Arguments& command : {Arguments{},
                                   {"nonsense"},
                                   {"list", "x"},
                                   {"flush"},
                                   {"flush", "--all", one},
                                   {"flush", "no uri"},
                                   {"flush", one, ""},
                                   {"metrics", "x"},
                                   {"metrics", "--output", own("missing/x.prom")}}) {
    SCOPED_TRACE(testing::PrintToString(command));
    const CommandResult result = tool(Arguments{"cache"} + command);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(linesIn(result.err), 1) << result.err;
  }
  EXPECT_TRUE(fs::exists(fileOf(one))) << "nothing went";
}

// ------------------------------------------------------------------------------------------ flush

TEST_F(ToolCache, Flush_TakesOneOut_AndSaysSo) {
  store(one);
  store(two);
  const CommandResult result = tool({"cache", "flush", "HTTP://ONE.test:80/ca.crl"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "HTTP://ONE.test:80/ca.crl: removed 1 file\n");
  EXPECT_FALSE(fs::exists(fileOf(one)));
  EXPECT_TRUE(fs::exists(fileOf(two)));

  const CommandResult again = tool({"cache", "flush", one, two});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "pkx509: " + one + ": there is nothing in the cache\n");
  EXPECT_EQ(again.out, two + ": removed 1 file\n");
  EXPECT_FALSE(fs::exists(fileOf(two)));
}

TEST_F(ToolCache, FailureOfTheLastFetch_IsTold_AndForgotten) {
  trust();
  const FaultServer server(Scripts::notFound());
  const std::string uri = server.url("/ca.crl");
  store(uri);
  EXPECT_EQ(
      tool({"crl", "--refresh", "--ca-dir", own("ca"), "--allow-address", "loopback", uri}).status,
      1);
  const json failure = listed(uri).at("failure");
  ASSERT_TRUE(failure.is_object());
  EXPECT_EQ(failure.at("httpStatus"), 404);
  EXPECT_EQ(failure.at("inARow"), 1);
  EXPECT_EQ(failure.at("ofHost"), false);
  const CommandResult text = tool({"cache", "list"});
  EXPECT_NE(rowOf(text, uri).find(" B  failed "), std::string::npos) << text.out;
  EXPECT_TRUE(std::regex_search(
      text.out, std::regex("\n  failed: HTTP status 404.*; not asked for [23][0-9] s\n")))
      << text.out;
  EXPECT_TRUE(text.out.ends_with(", 1 failed at the last fetch\n")) << text.out;
  const std::string metrics = tool({"cache", "metrics"}).out;
  EXPECT_EQ(measured(metrics, "pkx509_crl_failures"),
            std::vector<std::string>{"{uri=\"" + uri + "\"} 1"});
  EXPECT_EQ(measured(metrics, "pkx509_crl_cache_failing"), std::vector<std::string>{" 1"});

  EXPECT_EQ(tool({"cache", "flush", uri}).out, uri + ": removed 1 file, forgot 1 failure\n");
  EXPECT_EQ(tool({"cache", "flush", uri}).status, 1);
}

TEST_F(ToolCache, FailuresWithoutAFile_AreListed_Measured_AndForgotten) {
  trust();
  const FaultServer server(Scripts::notFound());
  const std::string uri = server.url("/ca.crl?id=secret");
  const std::string shown = server.url("/ca.crl");
  const std::string dead = "http://127.0.0.1:1";
  EXPECT_EQ(tool({"crl", "--refresh", "--ca-dir", own("ca"), "--allow-address", "loopback", uri,
                  dead + "/x.crl"})
                .status,
            1);
  const json all = listed();
  ASSERT_EQ(all.size(), 2U) << all.dump(2);
  EXPECT_EQ(all.at(0).at("type"), "failing");
  EXPECT_EQ(all.at(0).at("of"), "host");
  EXPECT_EQ(all.at(0).at("uri"), dead);
  EXPECT_EQ(all.at(0).at("failure").at("ofHost"), true);
  EXPECT_EQ(all.at(1).at("of"), "uri");
  EXPECT_EQ(all.at(1).at("uri"), shown);
  EXPECT_EQ(all.at(1).at("failure").at("httpStatus"), 404);

  const CommandResult text = tool({"cache", "list"});
  EXPECT_TRUE(text.out.starts_with("TIME LEFT ")) << text.out;
  EXPECT_EQ(rowOf(text, shown).find("not there  "), 0U) << text.out;
  EXPECT_TRUE(std::regex_search(rowOf(text, shown), std::regex(" failed [0-9] s ago$")));
  EXPECT_EQ(rowOf(text, dead).find("a host, nothing from it  "), 0U) << text.out;
  EXPECT_TRUE(text.out.ends_with("\nthe cache is empty, 2 without a file failed\n")) << text.out;
  EXPECT_EQ(text.out.find("secret"), std::string::npos);
  for (const std::string& line : linesOf(text.out)) EXPECT_LE(line.size(), 80U) << line;

  const std::string digest = all.at(1).at("sha256").get<std::string>().substr(0, 32);
  EXPECT_EQ(measured(tool({"cache", "metrics"}).out, "pkx509_crl_failures"),
            (std::vector<std::string>{"{uri=\"" + dead + "\"} 1",
                                      "{uri=\"" + shown + "\",digest=\"" + digest + "\"} 1"}));
  EXPECT_EQ(tool({"cache", "flush", uri, dead + "/x.crl"}).status, 0);
  EXPECT_EQ(listed(), json::array());
}

TEST_F(ToolCache, FlushAll_LeavesWhatIsSomebodyElses) {
  store(one);
  store(two);
  plant("1.r0", "garbage");
  plant("README", "not ours");
  const CommandResult result = tool({"cache", "flush", "--all"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "removed 3 files\n");
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCRLCacheDirectory)) {
    if (entry.is_regular_file()) left.insert(entry.path().filename());
  }
  EXPECT_EQ(left, std::set<std::string>{"README"});
}

TEST_F(ToolCache, CacheThatCannotBeWritten_IsListed_AndNotFlushed) {
  store(one);
  ASSERT_EQ(::chmod(kCRLCacheDirectory, 0500), 0);
  obeyPermissions();
  const CommandResult shown = tool({"cache", "list"});
  const CommandResult measures = tool({"cache", "metrics"});
  const CommandResult flushed = tool({"cache", "flush", one});
  const CommandResult all = tool({"cache", "flush", "--all"});
  ASSERT_EQ(::chmod(kCRLCacheDirectory, 0700), 0);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(measures.status, 0);
  EXPECT_EQ(flushed.status, 2);
  EXPECT_EQ(flushed.err, "pkx509: " + fileOf(one).string() + ": Permission denied\n");
  EXPECT_EQ(all.status, 2);
  EXPECT_EQ(all.err, flushed.err);
  EXPECT_TRUE(fs::exists(fileOf(one)));
}

// ------------------------------------------------------------------------------------------ check

TEST_F(ToolCache, Check_HasALineForEachFault) {
  const Issued intermediate = issueCA("O=Example,CN=Intermediate", &ca);
  const Issued stranger = issueCA("O=Example,CN=Stranger");
  const Issued noCRLs = issue(
      {.subject = "O=Example,CN=No CRLs", .issuer = &ca, .ca = true, .keyUsage = KU_KEY_CERT_SIGN});
  writeFile(own("intermediates.pem"), pem(intermediate.get()) + pem(noCRLs.get()));
  trust();
  const Arguments check = {"cache", "check", "--ca-dir", own("ca")};
  const Arguments withIssuers = check + Arguments{"--certificates", own("intermediates.pem")};
  EXPECT_EQ(tool(check).status, 0) << "nothing is well";

  store(one);
  store(two, pem(makeCRL({.issuer = &intermediate}).get()));
  const CommandResult unknown = tool(check);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "");
  EXPECT_EQ(unknown.out,
            fileOf(two).string() + ": " + two + ": the issuer of the CRL is not known\n");
  const CommandResult good = tool(withIssuers);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(good.err, "");

  const std::string whole = pem(makeCRL({.issuer = &ca}).get());
  const struct {
    std::string content;
    std::string fault;
  } rows[] = {
      {whole.substr(0, whole.size() / 2), ""},
      {pem(makeCRL({.issuer = &ca, .lastUpdate = -48h, .nextUpdate = "20260101000000Z"}).get()),
       "it ran out at 2026-01-01T00:00:00Z"},
      {pem(makeCRL(
               {.issuer = &ca, .lastUpdate = "20990101000000Z", .nextUpdate = "20990102000000Z"})
               .get()),
       "it is not valid before 2099-01-01T00:00:00Z"},
      {pem(makeCRL({.issuer = &ca, .badSignature = true}).get()),
       "the signature of the CRL is wrong"},
      {pem(makeCRL({.issuer = &stranger}).get()), "the issuer of the CRL is not known"},
      {pem(makeCRL({.issuer = &noCRLs}).get()),
       "the certificate of the CRL's issuer does not allow to sign CRLs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    store(one, row.content);
    const CommandResult result = tool(withIssuers);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(linesIn(result.out), 1) << result.out;
    EXPECT_TRUE(result.out.starts_with(fileOf(one).string() + ": " + one + ": ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(row.fault + "\n")) << result.out;
  }
  store(one, pem(makeCRL({.issuer = &stranger, .nextUpdate = "20260101000000Z"}).get()));
  EXPECT_NE(tool(withIssuers).out.find("is not known; it ran out at "), std::string::npos);
}

TEST_F(ToolCache, Check_OfWhatStrangersWrote_KeepsToOneLine) {
  trust();
  plant("1.r0", "URI: http://a/\x1b[31m\r\xff\nExpires: 1\ngarbage\n");
  const CommandResult result = tool({"cache", "check", "--ca-dir", own("ca")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(linesIn(result.out), 1) << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

TEST_F(ToolCache, Check_NeedsWhatItIsGiven) {
  store(one);
  trust();
  for (const Arguments& arguments : {Arguments{},
                                     {"--ca-dir", own("missing")},
                                     {"--ca-dir", own("ca"), "--certificates", "x"}}) {
    const CommandResult result = tool(Arguments{"cache", "check"} + arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(linesIn(result.err), 1) << result.err;
  }
  addToDirectory(kCADirectory, ca.get());
  EXPECT_EQ(tool({"cache", "check"}).status, 0) << "the machine's own";
  EXPECT_EQ(withoutTheCache({"cache", "check"}).status, 2);
}

// ---------------------------------------------------------------------------------------- metrics

TEST_F(ToolCache, Metrics_AreInTheFormatOfPrometheus) {
  store(one, {.lastUpdate = -1h, .nextUpdate = 1h, .revoked = {{.serial = 1}}});
  store(two, {.nextUpdate = -1h});
  plant("1.r0", "garbage");
  plant("2.r0", "URI: " + one + "\nExpires: 1\n" + pem(makeCRL({.issuer = &ca}).get()));
  const CommandResult result = tool({"cache", "metrics"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::regex sample(
      "([a-z0-9_]+)(\\{([a-z]+=\"([^\"\\\\]|\\\\[\\\\\"n])*\",?)+\\})? -?[0-9]+");
  std::set<std::string> series;
  std::set<std::string> finished;
  std::string name;
  for (const std::string& line : linesOf(result.out)) {
    if (line.starts_with("# HELP ")) {
      EXPECT_FALSE(finished.contains(name)) << name << " comes twice";
      finished.insert(name);
      name = line.substr(7, line.find(' ', 7) - 7);
    } else if (line.starts_with("# TYPE ")) {
      EXPECT_EQ(line, "# TYPE " + name + " gauge");
    } else {
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(line, parts, sample)) << line;
      EXPECT_EQ(parts[1], name);
      EXPECT_TRUE(series.insert(line.substr(0, line.rfind(' '))).second) << line << " comes twice";
    }
  }
  const std::vector<std::string> left = measured(result.out, "pkx509_crl_next_update_seconds");
  ASSERT_EQ(left.size(), 3U) << "what cannot be read has no dates";
  const auto valueOf = [&](const std::string& metric, const std::string& uri) {
    for (const std::string& line : measured(result.out, metric)) {
      if (line.find('"' + uri + '"') != std::string::npos) {
        return std::stod(line.substr(line.rfind(' ')));
      }
    }
    return -1.0;
  };
  EXPECT_NEAR(valueOf("pkx509_crl_next_update_seconds", one), 3600, 60);
  EXPECT_NEAR(valueOf("pkx509_crl_next_update_seconds", "http://two.test/ca.crl"), -3600, 60);
  EXPECT_NEAR(valueOf("pkx509_crl_age_seconds", one), 3600, 60);
  EXPECT_NEAR(valueOf("pkx509_crl_fetch_age_seconds", one), 0, 60);
  EXPECT_EQ(valueOf("pkx509_crl_entries", one), 1);
  EXPECT_EQ(valueOf("pkx509_crl_failures", one), 0);
  EXPECT_EQ(valueOf("pkx509_crl_size_bytes", one), static_cast<double>(fs::file_size(fileOf(one))));
  EXPECT_EQ(valueOf("pkx509_crl_entries", std::string("file:") + kCRLCacheDirectory + "/2.r0"), 0)
      << "no look-up for the URI opens it";
  EXPECT_EQ(measured(result.out, "pkx509_crl_cache_files"), std::vector<std::string>{" 4"});
  EXPECT_EQ(measured(result.out, "pkx509_crl_cache_expired"), std::vector<std::string>{" 1"});
  EXPECT_EQ(measured(result.out, "pkx509_crl_cache_unreadable"), std::vector<std::string>{" 1"});
}

TEST_F(ToolCache, Metrics_NameURIs_WithoutTheirSecrets_AndKeepThemApart) {
  store("http://me:secret@crl.test/ca.crl");
  store("http://crl.test/ca.crl");
  store("http://crl.test/ca.crl?token=a");
  store("http://crl.test/ca.crl?token=b");
  store("http://crl.test/ca.crl#part");
  const std::string text = tool({"cache", "metrics"}).out;
  for (const char* secret : {"secret", "me:", "token", "part"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  const std::vector<std::string> lines = measured(text, "pkx509_crl_entries");
  EXPECT_EQ((std::set<std::string>(lines.begin(), lines.end()).size()), 5U);
  const std::string uri = "{uri=\"http://crl.test/ca.crl\"";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), uri + "} 0"), 1);
  // echo -n 'http://crl.test/ca.crl?token=a' | sha256sum | head -c 32
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       uri + ",digest=\"856e0eb7e60946d7c41c29e3d9b37fb4\"} 0"),
            1)
      << text;
}

TEST_F(ToolCache, Metrics_ReplaceTheirFile) {
  store(one);
  const std::string output = own("pkx509.prom");
  writeFile(output, "old\n");
  const CommandResult result = tool({"cache", "metrics", "--output", output});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(measured(readFile(output), "pkx509_crl_cache_files"), std::vector<std::string>{" 1"});
  EXPECT_EQ(std::distance(fs::directory_iterator(own("")), fs::directory_iterator()), 1)
      << "nothing is left beside it";
}

}  // namespace
}  // namespace Velantrix::Test
