#include "foundation/run/FetchRecord.h"
#include "foundation/run/VerificationRun.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace Velantrix::Test {
namespace {

using Crypto::PKX509::FetchRecord;
using Crypto::PKX509::VerificationRun;

TEST(FetchRecord, Notes_AreThoseOfTheOutermostRun) {
  const Uri one("http://a.test/1");
  const Uri two("http://a.test/2");
  FetchRecord::notFetched(one, "outside a run");
  EXPECT_TRUE(FetchRecord::notes().empty());
  {
    const VerificationRun run(nullptr);
    EXPECT_TRUE(FetchRecord::notes().empty());
    FetchRecord::notFetched(one, "first");
    {
      const VerificationRun nested(nullptr);
      FetchRecord::notCached(two, "second");
      EXPECT_EQ(FetchRecord::notes().size(), 2U);
    }
    std::thread([] { EXPECT_TRUE(FetchRecord::notes().empty()); }).join();
    EXPECT_EQ(FetchRecord::notes(),
              (std::vector<FetchRecord::Note>{{"not fetched", "http://a.test/1", "first"},
                                              {"not cached", "http://a.test/2", "second"}}));
  }
  const VerificationRun next(nullptr);
  EXPECT_TRUE(FetchRecord::notes().empty());
}

TEST(FetchRecord, WhatMayBeSecret_IsLeftOut) {
  const struct {
    const char* uri;
    const char* text;
  } rows[] = {
      {"http://user:password@ca.test/a?token=1#x", "http://ca.test/a"},
      {"HTTP://user@CA.test:8080", "http://CA.test:8080/"},
      {"http://[2001:db8::1]:81/a", "http://[2001:db8::1]:81/a"},
      {"http:ca.crl?secret", "http:ca.crl"},
      {"ldap:///CN=a?secret", "ldap:/CN=a"},
  };
  for (const auto& row : rows) {
    const VerificationRun run(nullptr);
    FetchRecord::notFetched(Uri(row.uri), "reason");
    ASSERT_EQ(FetchRecord::notes().size(), 1U);
    EXPECT_EQ(FetchRecord::notes().front().uri, row.text);
  }
}

TEST(FetchRecord, NumberAndBytes_AreBounded) {
  const VerificationRun run(nullptr);
  const Uri uri("http://a.test/" + std::string(60000, 'a'));
  for (int i = 0; i < 1000; ++i) {
    FetchRecord::notFetched(uri, std::to_string(i / 2) + "\n" + std::string(100000, 'b'));
  }
  const std::vector<FetchRecord::Note> notes = FetchRecord::notes();
  ASSERT_EQ(notes.size(), 32U);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].uri.size(), 512U);
    EXPECT_EQ(notes[i].reason.size(), 256U);
    EXPECT_TRUE(notes[i].reason.starts_with(std::to_string(i) + "\\0Ab")) << "each once";
  }
}

}  // namespace
}  // namespace Velantrix::Test
