#include "retrieval/DeskFiles.h"
#include "retrieval/FetchDesk.h"
#include "support/Files.h"
#include "support/Pki.h"
#include "unit/store/Unprivileged.h"

#include <pkx509/CRLCacheView.h>
#include <pkx509/HashDirLookup.h>
#include <velantrix/Exception.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace Velantrix::Test {
namespace {

using namespace Crypto::PKX509;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using LW::HTTP::Failure;

class CRLCacheViewed : public testing::Test {
 protected:
  fs::path fileOf(const Uri& place) const {
    return directory.path() / HashDirLookupMethod::fileName(place);
  }
  void store(const Uri& place, const std::string& content) const {
    writeFile(fileOf(place), "URI: " + place.canonicalized() + "\nExpires: 1\n" + content);
  }
  std::vector<CRLCacheView::Entry> all() const {
    std::vector<CRLCacheView::Entry> entries;
    CRLCacheView(directory.string()).visit([&](const CRLCacheView::Entry& entry) {
      entries.push_back(entry);
    });
    return entries;
  }
  CRLCacheView::Entry only() const {
    std::vector<CRLCacheView::Entry> entries = all();
    EXPECT_EQ(entries.size(), 1U);
    return entries.at(0);
  }

  const TempDir directory;
  const Issued ca = issueCA("O=Example,CN=CA");
  const std::string crl = pem(makeCRL({.issuer = &ca, .number = Serial("0100")}).get());
  const Uri uri = Uri("http://ca.test/ca.crl");
  CRLCacheView view = CRLCacheView(directory.string());
  FetchDesk desk = FetchDesk(directory.string());
};

TEST_F(CRLCacheViewed, Entry_SaysWhatTheFileHas) {
  store(uri, crl);
  const auto found = view.find(uri);
  ASSERT_TRUE(found.has_value());
  for (const CRLCacheView::Entry& entry : {only(), *found}) {
    EXPECT_EQ(entry.file(), fileOf(uri).string());
    EXPECT_EQ(entry.uri(), uri.canonicalized());
    EXPECT_EQ(entry.size(), fs::file_size(fileOf(uri)));
    EXPECT_LE(entry.stored(), Time::now());
    EXPECT_GT(entry.stored(), Time::then(-60, false));
    EXPECT_FALSE(entry.fetched().has_value());
    EXPECT_EQ(entry.problem(), "");
    EXPECT_EQ(entry.number(), "256");
    EXPECT_EQ(entry.expires(), entry.crl()->nextUpdate()->asTime());
    EXPECT_FALSE(entry.failure().has_value());
  }
}

TEST_F(CRLCacheViewed, WhatCannotBeRead_HasAProblem_AndNoCRL) {
  store(uri, crl.substr(0, crl.size() / 2));
  const auto found = view.find(uri);
  ASSERT_TRUE(found.has_value());
  for (const CRLCacheView::Entry& entry : {only(), *found}) {
    EXPECT_NE(entry.problem(), "");
    EXPECT_TRUE(entry.crl().empty());
    EXPECT_EQ(entry.number(), "");
    EXPECT_FALSE(entry.expires().has_value());
  }
}

TEST_F(CRLCacheViewed, FileOfAnotherURI_IsNotFound) {
  writeFile(fileOf(uri), "URI: http://other.test/\nExpires: 1\n" + crl);
  EXPECT_FALSE(view.find(uri).has_value());
  EXPECT_FALSE(view.find(Uri("http://missing.test/")).has_value());
  EXPECT_EQ(only().uri(), "http://other.test/");
}

TEST_F(CRLCacheViewed, Failure_IsThatOfTheURI_OrOfItsHost) {
  store(uri, crl);
  desk.failed(FetchDesk::placeOf(uri), {.kind = Failure::Kind::kStatus, .httpStatus = 404});
  const auto own = only().failure();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->httpStatus, 404);
  EXPECT_EQ(own->inARow, 1U);
  EXPECT_NE(own->reason, "");
  EXPECT_EQ(own->until.seconds() - own->at.seconds(), 30);
  EXPECT_FALSE(own->ofHost);

  desk.succeeded(FetchDesk::placeOf(uri));
  desk.failed(FetchDesk::hostPlaceOf(uri),
              {.kind = Failure::Kind::kConnect, .error = ECONNREFUSED});
  const auto ofHost = only().failure();
  ASSERT_TRUE(ofHost.has_value());
  EXPECT_TRUE(ofHost->ofHost);
  EXPECT_EQ(ofHost->errorNumber, ECONNREFUSED);
  EXPECT_EQ(view.find(uri)->failure()->errorNumber, ECONNREFUSED);
}

TEST_F(CRLCacheViewed, Flush_TakesTheFile_AndWhatIsKnownAgainstURIAndHost) {
  store(uri, crl);
  const Uri other("http://ca.test/other.crl");
  store(other, crl);
  desk.failed(FetchDesk::placeOf(uri), {.kind = Failure::Kind::kStatus, .httpStatus = 404});
  desk.failed(FetchDesk::hostPlaceOf(uri), {.kind = Failure::Kind::kTimedOut});
  desk.failed(FetchDesk::placeOf(other), {.kind = Failure::Kind::kStatus, .httpStatus = 404});
  desk.deliver(FetchDesk::placeOf(uri), {.octets = "x", .fetched = Time::now()});

  const CRLCacheView::Flushed flushed = view.flush(uri);
  EXPECT_EQ(flushed.files, 1U);
  EXPECT_EQ(flushed.failures, 2U);
  EXPECT_FALSE(desk.lastFailureOf(FetchDesk::placeOf(uri)).has_value());
  EXPECT_FALSE(desk.lastFailureOf(FetchDesk::hostPlaceOf(uri)).has_value());
  EXPECT_FALSE(desk.delivered(FetchDesk::placeOf(uri)).has_value());
  EXPECT_EQ(only().uri(), other.canonicalized());
  EXPECT_TRUE(only().failure().has_value());

  const CRLCacheView::Flushed again = view.flush(uri);
  EXPECT_EQ(again.files, 0U);
  EXPECT_EQ(again.failures, 0U);
}

TEST_F(CRLCacheViewed, WhatFailedWithoutAFile_ComesAfterTheFiles) {
  using Of = CRLCacheView::Failing::Of;
  store(uri, crl);
  const Failure notFound{.kind = Failure::Kind::kStatus, .httpStatus = 404};
  const Uri gone("http://user:secret@gone.test/ca.crl?secret");
  const Uri dead("http://dead.test:81/ca.crl");
  desk.failed(FetchDesk::placeOf(uri), notFound);
  desk.failed(FetchDesk::hostPlaceOf(uri), notFound);
  desk.failed(FetchDesk::placeOf(gone), notFound);
  desk.failed(FetchDesk::responderPlaceOf(uri), notFound);
  desk.failed(FetchDesk::hostPlaceOf(dead),
              {.kind = Failure::Kind::kConnect, .error = ECONNREFUSED});
  // Of strangers: not of the desk's form, of nobody, and with a name that is none.
  const fs::path marks = directory.path() / FetchDesk::kSubdirectory;
  const std::string digits(64, 'a');
  writeFile(marks / (digits + ".mark"), "garbage");
  writeFile(marks / (digits + "b.mark"), "garbage");
  fs::create_directory(marks / (std::string(64, 'c') + ".mark"));
  fs::create_symlink("/dev/zero", marks / (std::string(64, 'd') + ".mark"));

  std::vector<std::string> seen;
  std::vector<CRLCacheView::Failing> failing;
  view.visit([&](const CRLCacheView::Entry& entry) { seen.push_back(entry.uri()); },
             [&](const CRLCacheView::Failing& one) {
               EXPECT_EQ(seen.size(), 1U);
               failing.push_back(one);
             });
  ASSERT_EQ(failing.size(), 3U);
  EXPECT_EQ(failing[0].place, "http://ca.test/ca.crl");
  EXPECT_EQ(failing[0].of, Of::kResponder);
  EXPECT_EQ(failing[1].place, "http://dead.test:81");
  EXPECT_EQ(failing[1].of, Of::kHost);
  EXPECT_TRUE(failing[1].failure.ofHost);
  EXPECT_EQ(failing[1].failure.errorNumber, ECONNREFUSED);
  EXPECT_EQ(failing[2].place, "http://gone.test/ca.crl");
  EXPECT_EQ(failing[2].of, Of::kURI);
  EXPECT_FALSE(failing[2].failure.ofHost);
  EXPECT_EQ(failing[2].failure.httpStatus, 404);
  EXPECT_EQ(failing[2].failure.inARow, 1U);
  EXPECT_EQ(failing[2].sha256, DeskFiles::digestOf(gone.canonicalized()));
  EXPECT_EQ(view.forget(uri), 3U) << "the responder, too";
}

TEST_F(CRLCacheViewed, WhatIsForgotten_LeavesTheFile) {
  store(uri, crl);
  desk.failed(FetchDesk::placeOf(uri), {.kind = Failure::Kind::kStatus, .httpStatus = 404});
  desk.deliver(FetchDesk::placeOf(uri), {.octets = "x", .fetched = Time::now()});
  EXPECT_EQ(view.forget(uri), 1U);
  EXPECT_EQ(view.forget(uri), 0U);
  EXPECT_FALSE(desk.delivered(FetchDesk::placeOf(uri)).has_value());
  EXPECT_FALSE(only().failure().has_value());
}

TEST_F(CRLCacheViewed, FlushAll_TakesEverything) {
  store(uri, crl);
  writeFile(directory / "README", "not ours");
  const Uri gone("http://gone.test/ca.crl");
  desk.failed(FetchDesk::placeOf(gone), {.kind = Failure::Kind::kStatus, .httpStatus = 404});
  desk.deliver(FetchDesk::placeOf(uri), {.octets = "x", .fetched = Time::now()});
  const FetchDesk::Turn turn = desk.turn(FetchDesk::placeOf(uri), std::chrono::steady_clock::now());
  ASSERT_TRUE(turn.held());

  const CRLCacheView::Flushed flushed = view.flushAll();
  EXPECT_EQ(flushed.files, 1U);
  EXPECT_EQ(flushed.failures, 1U);
  EXPECT_TRUE(all().empty());
  EXPECT_FALSE(desk.lastFailureOf(FetchDesk::placeOf(gone)).has_value());
  EXPECT_FALSE(desk.delivered(FetchDesk::placeOf(uri)).has_value());
  EXPECT_TRUE(fs::exists(directory / "README"));
  FetchDesk elsewhere(directory.string());
  EXPECT_FALSE(elsewhere.turn(FetchDesk::placeOf(uri), std::chrono::steady_clock::now()).held())
      << "who fetches keeps his turn";
}

TEST_F(CRLCacheViewed, WhatCannotBeRemoved_IsAnException) {
  store(uri, crl);
  const Unprivileged rights;
  ASSERT_EQ(::chmod(directory.string().c_str(), 0500), 0);
  EXPECT_THROW(view.flush(uri), Exception);
  EXPECT_THROW(view.flushAll(), Exception);
  ASSERT_EQ(::chmod(directory.string().c_str(), 0700), 0);
  EXPECT_EQ(only().problem(), "");
}

TEST_F(CRLCacheViewed, MissingDirectory_IsAnException) {
  const std::string missing = (directory / "missing").string();
  EXPECT_THROW(CRLCacheView(missing).visit([](const CRLCacheView::Entry&) {}), Exception);
  EXPECT_THROW(CRLCacheView(missing).flushAll(), Exception);
}

}  // namespace
}  // namespace Velantrix::Test
