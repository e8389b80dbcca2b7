// Findings of hand-made outcomes of revocation checks.
#include "report/DetailNames.h"
#include "report/RevocationFindings.h"
#include "support/Handles.h"

#include <openssl/ocsp.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Velantrix::Test {
namespace {

using std::chrono::hours;
using namespace Velantrix::Crypto::PKX509;
using Revocation::AboutSigner;
using Revocation::Provenance;
using Revocation::Reason;
using Revocation::Statement;
using Revocation::Status;
using Finding = VerificationReport::Finding;
using Origin = VerificationReport::Origin;
using RuleNames = std::vector<std::string>;

constexpr char kListPlace[] = "http://crl.test/list";

class RevocationFindingsTest : public testing::Test {
 protected:
  const Issued root = issueCA("CN=Root");
  const Issued ca = issueCA("CN=CA", &root);
  const RefCertificate leaf = handle(issue({.subject = "CN=Leaf", .issuer = &ca}));
  const RefCertificate signer = handle(issue({.subject = "CN=Signer", .issuer = &ca}));
  Revocation::Outcome outcome{.code = X509_V_ERR_UNABLE_TO_GET_CRL};
  Evidence evidence;
  Surroundings surroundings{
      .path = {leaf, handle(ca), handle(root)}, .checked = Time::now(), .securityLevel = 2};

  Statement listOf(CRLOptions options = {}) const {
    if (options.issuer == nullptr) options.issuer = &ca;
    return {
        .kind = options.deltaBase.has_value() ? Statement::Kind::kDeltaCRL : Statement::Kind::kCRL,
        .from = {Provenance::Kind::kCache, kListPlace},
        .crl = crlHandle(options)};
  }
  static Statement answer() {
    return {.kind = Statement::Kind::kOCSP,
            .issuer = "CN=Responder",
            .from = {Provenance::Kind::kNetwork, "http://ocsp.test/"}};
  }
  static std::shared_ptr<const AboutSigner> shared(AboutSigner about) {
    return std::make_shared<const AboutSigner>(std::move(about));
  }
  std::vector<Finding> findings(const RefCertificate& about) {
    nested = NestedFindings();
    return revocationFindings({about, 0, outcome}, evidence, surroundings, nested);
  }
  std::vector<Finding> findings() { return findings(leaf); }
  Finding first() { return findings().at(0); }
  RuleNames rules() {
    RuleNames names;
    for (const Finding& one : findings()) names.emplace_back(one.name());
    return names;
  }
  void failed(SourceRecord::Source::Kind kind, UseFacts::Failure failure,
              const std::string& origin = "http://ocsp.test/") {
    evidence.sources.add({.kind = kind,
                          .wanted = SourceRecord::Source::Wanted::kCRLs,
                          .origin = origin,
                          .result = SourceRecord::Source::Result::kFailed,
                          .about = leaf->native(),
                          .facts = {.failure = failure}});
  }
  static std::string text(const Finding& finding, std::string_view name) {
    const VerificationReport::Value* const value = finding.find(name);
    return value == nullptr ? "none" : std::get<std::string>(*value);
  }
  static double distance(const Finding& finding) {
    return static_cast<double>(number(finding, DetailName::kDistance));
  }
  static std::int64_t number(const Finding& finding, std::string_view name) {
    const VerificationReport::Value* const value = finding.find(name);
    return value == nullptr ? 0 : std::get<std::int64_t>(*value);
  }

  NestedFindings nested;
};

constexpr int kReasons = static_cast<int>(Reason::kNotVerified) + 1;

TEST_F(RevocationFindingsTest, ListsThatDoNotCount_HaveARuleAndACode) {
  const struct {
    Reason reason;
    const char* rule;
    int code;
  } rows[] = {
      {Reason::kMalformed, "crl-malformed", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kUnknownCriticalExtension, "crl-critical-extension",
       X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION},
      {Reason::kNotYetValid, "crl-not-yet-valid", X509_V_ERR_CRL_NOT_YET_VALID},
      {Reason::kExpired, "crl-expired", X509_V_ERR_CRL_HAS_EXPIRED},
      {Reason::kOtherIssuer, "crl-scope", X509_V_ERR_DIFFERENT_CRL_SCOPE},
      {Reason::kOutOfScope, "crl-scope", X509_V_ERR_DIFFERENT_CRL_SCOPE},
      {Reason::kNoBase, "crl-no-base", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kSuperseded, "crl-superseded", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kSignerUnknown, "crl-issuer-unknown", X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER},
      {Reason::kSignerNotValid, "crl-issuer-invalid", X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
      {Reason::kSignerRevoked, "crl-issuer-revoked", X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
      {Reason::kSignerUndetermined, "crl-issuer-undetermined",
       X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
      {Reason::kSignerNotAllowed, "crl-issuer-not-allowed", X509_V_ERR_KEYUSAGE_NO_CRL_SIGN},
      {Reason::kRestsOnItself, "crl-circle", X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
      {Reason::kNamesItsSigner, "crl-circle", X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
      {Reason::kWrongSignature, "crl-signature", X509_V_ERR_CRL_SIGNATURE_FAILURE},
      {Reason::kTooWeak, "crl-too-weak", X509_V_ERR_CRL_SIGNATURE_FAILURE},
      {Reason::kNoAnswer, "crl-unreachable", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kNotSuccessful, "crl-malformed", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kOtherNonce, "crl-malformed", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kOtherCertificate, "crl-scope", X509_V_ERR_DIFFERENT_CRL_SCOPE},
      {Reason::kTooManyNested, "nested-too-deep", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kNotVerified, "budget-spent", X509_V_ERR_UNABLE_TO_GET_CRL},
      {Reason::kStatusUnknown, "crl-malformed", X509_V_ERR_UNABLE_TO_GET_CRL}};
  const Statement list = listOf({.number = Serial(7)});
  outcome.status = Status::kGood;  // what did not count is told all the same
  outcome.code = X509_V_OK;
  std::set<Reason> seen;
  for (const auto& row : rows) {
    seen.insert(row.reason);
    outcome.setAside = {{list, row.reason, "why", shared({.certificate = signer})}};
    const Finding found = first();
    EXPECT_EQ(found.name(), row.rule);
    EXPECT_EQ(found.code(), row.code) << row.rule;
    EXPECT_EQ(found.outcome(), Outcome::kTemporary) << row.rule;
    EXPECT_EQ(found.certificate().subject(), "CN=Leaf");
    EXPECT_EQ(found.depth(), 0);
    EXPECT_EQ(text(found, DetailName::kText), "why");
    EXPECT_EQ(text(found, DetailName::kCRLIssuer), "CN=CA");
    EXPECT_NE(found.find(DetailName::kThisUpdate), nullptr);
    EXPECT_EQ(text(found, DetailName::kURI), kListPlace);
    EXPECT_EQ(text(found, DetailName::kSigner), "CN=Signer");
    EXPECT_EQ(found.origin(), Origin(Origin::Kind::kCache, kListPlace));
    EXPECT_TRUE(found.nested().empty());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kReasons));
}

TEST_F(RevocationFindingsTest, AnswersThatDoNotCount_HaveARule) {
  const struct {
    Reason reason;
    const char* rule;
  } rows[] = {{Reason::kMalformed, "ocsp-malformed"},
              {Reason::kUnknownCriticalExtension, "ocsp-critical-extension"},
              {Reason::kNotYetValid, "ocsp-not-yet-valid"},
              {Reason::kExpired, "ocsp-expired"},
              {Reason::kOtherIssuer, "ocsp-other-certificate"},
              {Reason::kOutOfScope, "ocsp-other-certificate"},
              {Reason::kNoBase, "ocsp-malformed"},
              {Reason::kSuperseded, "ocsp-malformed"},
              {Reason::kSignerUnknown, "ocsp-responder-unknown"},
              {Reason::kSignerNotValid, "ocsp-responder-invalid"},
              {Reason::kSignerRevoked, "ocsp-responder-revoked"},
              {Reason::kSignerUndetermined, "ocsp-responder-undetermined"},
              {Reason::kSignerNotAllowed, "ocsp-responder-unauthorised"},
              {Reason::kRestsOnItself, "ocsp-responder-undetermined"},
              {Reason::kNamesItsSigner, "ocsp-responder-undetermined"},
              {Reason::kWrongSignature, "ocsp-signature"},
              {Reason::kTooWeak, "ocsp-too-weak"},
              {Reason::kNoAnswer, "ocsp-unreachable"},
              {Reason::kNotSuccessful, "ocsp-not-successful"},
              {Reason::kOtherNonce, "ocsp-nonce"},
              {Reason::kOtherCertificate, "ocsp-other-certificate"},
              {Reason::kTooManyNested, "nested-too-deep"},
              {Reason::kNotVerified, "budget-spent"},
              {Reason::kStatusUnknown, "ocsp-unknown"}};
  outcome.status = Status::kGood;
  outcome.code = X509_V_OK;
  Statement said = answer();
  said.producedAt = surroundings.checked;
  std::set<Reason> seen;
  for (const auto& row : rows) {
    seen.insert(row.reason);
    outcome.setAside = {{said, row.reason, "why", {}}};
    const Finding found = first();
    EXPECT_EQ(found.name(), row.rule);
    EXPECT_EQ(found.code(), 0) << row.rule;
    EXPECT_EQ(text(found, DetailName::kResponder), "CN=Responder");
    EXPECT_EQ(text(found, DetailName::kText), "why");
    EXPECT_EQ(text(found, DetailName::kURI), "http://ocsp.test/");
    EXPECT_NE(found.find(DetailName::kProducedAt), nullptr);
    EXPECT_EQ(found.origin().kind(), Origin::Kind::kNetwork);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kReasons));
}

TEST_F(RevocationFindingsTest, TimesThatDecided_AreToldByTheirDistance) {
  outcome.setAside = {{listOf({.lastUpdate = -hours(48), .nextUpdate = When(-hours(24))}),
                       Reason::kExpired,
                       "",
                       {}}};
  EXPECT_NEAR(distance(first()), -86400, 60);
  outcome.setAside = {{listOf({.lastUpdate = hours(1), .nextUpdate = When(hours(24))}),
                       Reason::kNotYetValid,
                       "",
                       {}}};
  EXPECT_NEAR(distance(first()), 3600, 60);
  // Without nextUpdate its age decided.
  outcome.setAside = {
      {listOf({.lastUpdate = -hours(2), .nextUpdate = {}}), Reason::kExpired, "", {}}};
  EXPECT_NEAR(distance(first()), -7200, 60);
  Statement said = answer();
  said.producedAt = Time::then(surroundings.checked.seconds() + 100, true);
  outcome.setAside = {{said, Reason::kNotYetValid, "", {}}};
  EXPECT_EQ(number(first(), DetailName::kDistance), 100);
}

TEST_F(RevocationFindingsTest, ListOutOfScope_NamesBothSides) {
  const RefCertificate pointed = handle(
      issue({.subject = "CN=Leaf",
             .issuer = &ca,
             .crlDistributionPoints = {{.fullNames = {"URI:http://user:secret@a.test/own?q=1"}}}}));
  outcome.setAside = {
      {listOf({.issuer = &ca,
               .idp = IssuingDistributionPoint{.fullNames = {"URI:http://a.test/other",
                                                             "dirName:CN=There"},
                                               .onlySomeReasons = 0x41}}),
       Reason::kOutOfScope,
       "it is of another distribution point",
       {}}};
  const Finding scope = findings(pointed).at(0);
  EXPECT_EQ(text(scope, DetailName::kDistributionPoint), "http://a.test/other or CN=There");
  EXPECT_EQ(text(scope, DetailName::kNeeded), "http://a.test/own") << "without what may be secret";
  EXPECT_EQ(text(scope, DetailName::kCoveredReasons), "keyCompromise privilegeWithdrawn");
  EXPECT_EQ(text(scope, DetailName::kIssuer), "none");

  // The place is the right one.
  outcome.setAside = {
      {listOf({.issuer = &root,
               .idp = IssuingDistributionPoint{.fullNames = {"URI:http://a.test/own?q=1"}}}),
       Reason::kOtherIssuer,
       "",
       {}}};
  const Finding same = findings(pointed).at(0);
  EXPECT_EQ(text(same, DetailName::kDistributionPoint), "none");
  EXPECT_EQ(text(same, DetailName::kNeeded), "none");
  EXPECT_EQ(text(same, DetailName::kIssuer), "CN=CA");

  outcome.setAside = {{listOf({.issuer = &root}), Reason::kOtherIssuer, "", {}}};
  const Finding other = first();
  EXPECT_EQ(text(other, DetailName::kCRLIssuer), "CN=Root");
  EXPECT_EQ(text(other, DetailName::kIssuer), "CN=CA");
}

TEST_F(RevocationFindingsTest, DeltaWithoutBase_NamesTheBaseThatIsWanted) {
  outcome.setAside = {{listOf({.number = Serial(9), .deltaBase = Serial(5)}),
                       Reason::kNoBase,
                       "there is none",
                       {}}};
  EXPECT_EQ(first().name(), "crl-no-base");
  EXPECT_NE(text(first(), DetailName::kBaseCRLNumber).find('5'), std::string::npos);
  EXPECT_NE(text(first(), DetailName::kCRLNumber).find('9'), std::string::npos);
}

TEST_F(RevocationFindingsTest, UnknownCriticalExtension_IsNamed) {
  const std::vector<RawExtension> unknown = {
      {.oid = "1.2.3.4", .critical = true, .der = std::string("\x05\0", 2)}};
  outcome.code = X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION;
  outcome.setAside = {
      {listOf({.rawExtensions = unknown}), Reason::kUnknownCriticalExtension, "", {}}};
  EXPECT_EQ(text(first(), DetailName::kExtension), "1.2.3.4");
  outcome.setAside = {{listOf({.revoked = {{.serial = 77, .extensions = unknown}}}),
                       Reason::kUnknownCriticalExtension,
                       "",
                       {}}};
  EXPECT_EQ(text(first(), DetailName::kExtension), "1.2.3.4");
}

// RFC 5280, 4.2.1.13: each bit of ReasonFlags.
TEST_F(RevocationFindingsTest, UncoveredReasons_AreNamedOneByOne) {
  const struct {
    unsigned int bits;
    const char* names;
  } rows[] = {{0x40, "keyCompromise"},
              {0x20, "cACompromise"},
              {0x10, "affiliationChanged"},
              {0x08, "superseded"},
              {0x04, "cessationOfOperation"},
              {0x02, "certificateHold"},
              {0x01, "privilegeWithdrawn"},
              {0x8000, "aACompromise"},
              {0x8060, "keyCompromise cACompromise aACompromise"}};
  unsigned int all = 0;
  for (const auto& row : rows) {
    all |= row.bits;
    outcome.uncoveredReasons = row.bits;
    EXPECT_EQ(first().name(), "crl-reasons");
    EXPECT_EQ(first().code(), X509_V_ERR_UNABLE_TO_GET_CRL);
    EXPECT_EQ(text(first(), DetailName::kMissingReasons), row.names);
  }
  EXPECT_EQ(all, kAllReasons);
}

TEST_F(RevocationFindingsTest, UncoveredReasons_ListsThatCountAreNamed) {
  outcome.uncoveredReasons = kAllReasons & ~0x60U;
  outcome.covering = {listOf({.number = Serial(7)}), listOf({.issuer = &root})};
  const Finding found = first();
  EXPECT_EQ(text(found, DetailName::kCoveredReasons), "keyCompromise cACompromise");
  EXPECT_EQ(text(found, DetailName::kCRLIssuer), "CN=CA");
  EXPECT_EQ(found.origin().place(), kListPlace);
  ASSERT_EQ(found.nested().size(), 1U);
  EXPECT_EQ(text(found.nested()[0], DetailName::kCRLIssuer), "CN=Root");
}

// Signers.

TEST_F(RevocationFindingsTest, ObjectionToASigner_HangsBelow) {
  const RefCertificate expired =
      handle(issue({.issuer = &ca, .notBefore = -hours(48), .notAfter = -hours(24)}));
  outcome.setAside = {{listOf(), Reason::kSignerNotValid, "",
                       shared({.certificate = expired,
                               .objection = Objection{expired, 0, X509_V_ERR_CERT_HAS_EXPIRED}})}};
  const Finding found = first();
  EXPECT_EQ(found.name(), "crl-issuer-invalid");
  ASSERT_EQ(found.nested().size(), 1U);
  EXPECT_EQ(found.nested()[0].name(), "expired");
  EXPECT_EQ(found.nested()[0].certificate().serial(), text(found, DetailName::kSignerSerial));
  EXPECT_EQ(found.nested()[0].depth(), -1) << "beside the path";
}

TEST_F(RevocationFindingsTest, RevocationOfASigner_HangsBelowAsFarDownAsItGoes) {
  const auto revoked = std::make_shared<Revocation::Outcome>();
  revoked->status = Status::kRevoked;
  revoked->code = X509_V_ERR_CERT_REVOKED;
  revoked->decidedBy = {listOf({.number = Serial(3)})};
  const auto undetermined = std::make_shared<Revocation::Outcome>();
  undetermined->code = X509_V_ERR_UNABLE_TO_GET_CRL;
  undetermined->setAside = {{listOf(), Reason::kSignerRevoked, "",
                             shared({.certificate = signer, .revocation = revoked})}};
  outcome.setAside = {
      {listOf(), Reason::kSignerUndetermined, "",
       shared({.certificate = signer, .revocation = undetermined, .blamed = handle(ca)})}};
  const Finding found = first();
  EXPECT_EQ(found.name(), "crl-issuer-undetermined");
  EXPECT_EQ(text(found, DetailName::kSigner), "CN=Signer");
  ASSERT_EQ(found.nested().size(), 1U);
  EXPECT_EQ(found.nested()[0].name(), "crl-issuer-revoked");
  EXPECT_EQ(found.nested()[0].certificate().subject(), "CN=CA") << "who is to blame";
  EXPECT_EQ(found.nested()[0].depth(), 1) << "where it stands on the path";
  ASSERT_EQ(found.nested()[0].nested().size(), 1U);
  EXPECT_EQ(found.nested()[0].nested()[0].name(), "revoked");
  EXPECT_EQ(found.nested()[0].nested()[0].certificate().subject(), "CN=Signer");
}

TEST_F(RevocationFindingsTest, Signers_AreBounded) {
  const auto about = shared(
      {.certificate = signer, .objection = Objection{signer, 0, X509_V_ERR_CERT_HAS_EXPIRED}});
  for (std::size_t i = 0; i < VerificationReport::kMaximumFindings + 3; ++i) {
    outcome.setAside.push_back({listOf(), Reason::kSignerNotValid, "", about});
  }
  findings();
  EXPECT_EQ(nested.left, 0U);
  EXPECT_EQ(nested.leftOut, 3U);
}

// What decided.

TEST_F(RevocationFindingsTest, Revoked_ComesFirstWithDateReasonAndWhoSaysSo) {
  outcome.status = Status::kRevoked;
  outcome.code = X509_V_ERR_CERT_REVOKED;
  outcome.revoked = {1, surroundings.checked};
  outcome.decidedBy = {listOf({.number = Serial(7)})};
  outcome.setAside = {{listOf(), Reason::kSuperseded, "", {}}};
  EXPECT_EQ(rules(), (RuleNames{"revoked", "crl-superseded"}));
  const Finding found = first();
  EXPECT_EQ(found.code(), X509_V_ERR_CERT_REVOKED);
  EXPECT_EQ(text(found, DetailName::kReason), "keyCompromise");
  EXPECT_EQ(std::get<Time>(*found.find(DetailName::kRevocationDate)), surroundings.checked);
  EXPECT_EQ(text(found, DetailName::kCRLIssuer), "CN=CA");
  EXPECT_EQ(found.origin().place(), kListPlace);
  outcome.revoked.reason = 6;
  EXPECT_EQ(first().name(), "on-hold");
}

TEST_F(RevocationFindingsTest, DecisiveFinding_FitsTheCodeOfTheOutcome) {
  outcome.setAside = {{answer(), Reason::kNotSuccessful, "trylater", {}},
                      {listOf(), Reason::kSuperseded, "", {}},
                      {listOf(), Reason::kSignerRevoked, "", {}},
                      {listOf(), Reason::kMalformed, "", {}},
                      {listOf(), Reason::kExpired, "", {}},
                      {listOf(), Reason::kUnknownCriticalExtension, "", {}},
                      {listOf(), Reason::kOutOfScope, "", {}},
                      {listOf(), Reason::kTooWeak, "", {}}};
  const struct {
    int code;
    const char* rule;
  } rows[] = {{X509_V_ERR_CRL_SIGNATURE_FAILURE, "crl-too-weak"},
              {X509_V_ERR_DIFFERENT_CRL_SCOPE, "crl-scope"},
              {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "crl-critical-extension"},
              {X509_V_ERR_CRL_HAS_EXPIRED, "crl-expired"},
              {X509_V_ERR_UNABLE_TO_GET_CRL, "crl-issuer-revoked"}};
  for (const auto& row : rows) {
    outcome.code = row.code;
    EXPECT_EQ(first().name(), row.rule);
    EXPECT_EQ(first().code(), row.code) << row.rule;
    EXPECT_EQ(findings().size(), outcome.setAside.size());
  }
  outcome.setAside.erase(outcome.setAside.begin() + 2, outcome.setAside.end());
  EXPECT_EQ(rules(), (RuleNames{"ocsp-not-successful", "crl-superseded"}));
  EXPECT_EQ(first().code(), X509_V_ERR_UNABLE_TO_GET_CRL);
}

TEST_F(RevocationFindingsTest, OfSeveralExpiredLists_TheLatestDecides) {
  outcome.code = X509_V_ERR_CRL_HAS_EXPIRED;
  const auto expired = [this](hours ago) {
    return listOf({.lastUpdate = -hours(99), .nextUpdate = When(-ago)});
  };
  outcome.setAside = {{expired(hours(50)), Reason::kExpired, "", {}},
                      {expired(hours(10)), Reason::kExpired, "", {}},
                      {expired(hours(30)), Reason::kExpired, "", {}}};
  EXPECT_NEAR(distance(first()), -36000, 60);
}

TEST_F(RevocationFindingsTest, OfListsOutOfScope_ThatOfTheIssuerDecides) {
  outcome.code = X509_V_ERR_DIFFERENT_CRL_SCOPE;
  outcome.setAside = {{listOf({.issuer = &root}), Reason::kOtherIssuer, "", {}},
                      {listOf(), Reason::kOutOfScope, "", {}}};
  EXPECT_EQ(text(first(), DetailName::kCRLIssuer), "CN=CA");
}

// Waiting may help: neither a refusal nor a page to the operator as long as it does.
TEST_F(RevocationFindingsTest, WhatWaitingHelpsAgainst_DecidesBeforeTheRest) {
  using Kind = SourceRecord::Source::Kind;
  using Failure = UseFacts::Failure;
  failed(Kind::kCRLServer, Failure::kAddressRefused, "http://10.0.0.1/");
  EXPECT_EQ(rules(), RuleNames{"address-refused"});
  failed(Kind::kCRLServer, Failure::kScheme, "ldap://a.test/");
  EXPECT_EQ(first().name(), "scheme-not-spoken");
  failed(Kind::kDirectory, Failure::kUnreadable, "/crls");
  EXPECT_EQ(first().name(), "crl-file-unreadable");
  failed(Kind::kOCSPResponder, Failure::kNoAnswer);
  EXPECT_EQ(first().name(), "ocsp-unreachable");
  failed(Kind::kCRLServer, Failure::kNoAnswer, "http://dead.test/");
  EXPECT_EQ(first().name(), "crl-unreachable");
  EXPECT_EQ(first().code(), X509_V_ERR_UNABLE_TO_GET_CRL);
}

TEST_F(RevocationFindingsTest, NothingThatExplains_WhatIsMissingIsSaid) {
  EXPECT_EQ(rules(), RuleNames{"revocation-unsourced"});
  EXPECT_EQ(first().code(), X509_V_ERR_UNABLE_TO_GET_CRL);
  surroundings.hasCRLSources = true;
  EXPECT_EQ(rules(), RuleNames{"crl-missing"});
  failed(SourceRecord::Source::Kind::kCache, UseFacts::Failure::kOther, "/cache");
  EXPECT_EQ(rules(), (RuleNames{"crl-missing", "cache-unusable"}));
}

TEST_F(RevocationFindingsTest, ResponderWithoutAnAnswer_IsToldOnce) {
  outcome.setAside = {{answer(), Reason::kNoAnswer, "", {}}};
  EXPECT_EQ(rules(), RuleNames{"ocsp-unreachable"});
  failed(SourceRecord::Source::Kind::kOCSPResponder, UseFacts::Failure::kNoAnswer);
  EXPECT_EQ(rules(), RuleNames{"ocsp-unreachable"}) << "by the source, which says more";
  failed(SourceRecord::Source::Kind::kOCSPResponder, UseFacts::Failure::kNoAnswer, "http://b.test");
  EXPECT_EQ(rules().size(), 2U);
}

TEST_F(RevocationFindingsTest, BrokenExtension_IsTheCertificatesOwn) {
  outcome.code = X509_V_ERR_INVALID_EXTENSION;
  EXPECT_EQ(rules(), RuleNames{"no-revocation-misused"});
  outcome.setAside = {
      {{.kind = Statement::Kind::kCertificate}, Reason::kMalformed, "authorityInfoAccess", {}}};
  EXPECT_EQ(rules(), RuleNames{"extension-invalid"});
  EXPECT_EQ(first().code(), X509_V_ERR_INVALID_EXTENSION);
  EXPECT_EQ(text(first(), DetailName::kText), "authorityInfoAccess");
}

// What the report says of a certificate on the path.

TEST_F(RevocationFindingsTest, Result_SaysByWhichListsItWasDecided) {
  outcome.status = Status::kRevoked;
  outcome.revoked = {4, surroundings.checked};
  outcome.decidedBy = {listOf({.number = Serial(7), .revoked = {{.serial = 77}}}),
                       listOf({.number = Serial(8), .deltaBase = Serial(7)}), answer()};
  NameTexts texts;
  const VerificationReport::RevocationResult result = resultOf(outcome, evidence.origins, texts);
  EXPECT_EQ(result.status(), VerificationReport::RevocationResult::Status::kRevoked);
  EXPECT_EQ(result.reason(), "superseded");
  EXPECT_EQ(result.date(), surroundings.checked);
  ASSERT_EQ(result.decidedBy().size(), 3U);
  EXPECT_EQ(result.decidedBy()[0].issuer, "CN=CA");
  EXPECT_EQ(result.decidedBy()[0].entries, 1U);
  EXPECT_TRUE(result.decidedBy()[0].thisUpdate && result.decidedBy()[0].nextUpdate);
  using Kind = VerificationReport::RevocationResult::Statement::Kind;
  EXPECT_EQ(result.decidedBy()[1].kind, Kind::kDeltaCRL);
  EXPECT_EQ(result.decidedBy()[2].kind, Kind::kOCSP);
  EXPECT_EQ(result.decidedBy()[2].issuer, "CN=Responder");
  EXPECT_FALSE(result.decidedBy()[2].entries);
}

}  // namespace
}  // namespace Velantrix::Test
