#include "retrieval/DeskRecord.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace Velantrix::Test {
namespace {

using namespace Crypto::PKX509;
using LW::HTTP::Failure;

Time second(long number) { return Time::then(number, true); }

constexpr long kThen = 1'700'000'000;

const Failure kNotFound{.kind = Failure::Kind::kStatus, .httpStatus = 404, .detail = "Not Found"};

TEST(DeskRecord, PausesOfFailuresInARow_DoubleFromThirtySecondsToFifteenMinutes) {
  std::optional<FetchDesk::Mark> mark;
  long now = kThen;
  for (const long pause : {30, 60, 120, 240, 480, 900, 900, 900}) {
    const unsigned int before = mark ? mark->failures : 0;
    mark = markAfter(mark, kNotFound, second(now));
    EXPECT_EQ(mark->until.seconds() - mark->at.seconds(), pause);
    EXPECT_EQ(mark->at, second(now));
    EXPECT_EQ(mark->failures, before + 1);
    now = mark->until.seconds();
  }
  FetchDesk::Mark many{.at = second(kThen), .until = second(kThen), .failures = 1000};
  EXPECT_EQ(markAfter(many, kNotFound, second(kThen)).failures, 1000U);
}

TEST(DeskRecord, FailuresOfWhoAskedAtTheSameTime_CountAsOne) {
  const FetchDesk::Mark first = markAfter(std::nullopt, kNotFound, second(kThen));
  const FetchDesk::Mark again = markAfter(first, kNotFound, second(kThen + 29));
  EXPECT_EQ(again.failures, 1U);
  EXPECT_EQ(again.until, second(kThen + 59));
  EXPECT_EQ(markAfter(first, kNotFound, second(kThen + 30)).failures, 2U);
}

TEST(DeskRecord, Mark_SaysWhatFailedOnOneLine) {
  const FetchDesk::Mark mark = markAfter(
      std::nullopt, {.kind = Failure::Kind::kStatus, .httpStatus = 503, .detail = "no\nway\x1b[2J"},
      second(kThen));
  EXPECT_EQ(mark.reason, "HTTP status 503: no\\0Away\\1B[2J");
  EXPECT_EQ(mark.httpStatus, 503);
  const FetchDesk::Mark refused = markAfter(
      std::nullopt, {.kind = Failure::Kind::kConnect, .error = ECONNREFUSED}, second(kThen));
  EXPECT_EQ(refused.errorNumber, ECONNREFUSED);
  EXPECT_LE(markAfter(std::nullopt, {.kind = Failure::Kind::kTls, .detail = std::string(5000, 'x')},
                      second(kThen))
                .reason.size(),
            256U);
}

TEST(DeskRecord, MarkThatWasWritten_IsReadAgain) {
  const FetchDesk::Mark written = markAfter(std::nullopt, kNotFound, second(kThen));
  const std::string text = markText(written);
  for (const long later : {0L, 40L, 1'000'000L}) {
    const std::optional<FetchDesk::Mark> mark = parseMark(text, second(kThen + later));
    ASSERT_TRUE(mark) << text;
    EXPECT_EQ(mark->at, written.at);
    EXPECT_EQ(mark->until, written.until);
    EXPECT_EQ(mark->failures, 1U);
    EXPECT_EQ(mark->reason, written.reason);
    EXPECT_EQ(mark->httpStatus, 404);
    EXPECT_EQ(mark->errorNumber, 0);
    EXPECT_EQ(mark->malformed, written.malformed);
  }
  EXPECT_FALSE(parseMark(text, second(kThen - 1))) << "from the future";
}

std::string with(std::string text, const std::string& what, const std::string& by) {
  const std::size_t place = text.find(what);
  return place == std::string::npos ? "not there: " + what : text.replace(place, what.size(), by);
}

TEST(DeskRecord, MarkThatIsNotJustAsItIsWritten_IsNone) {
  const std::string good =
      "pkx509 mark 2\nat 1700000000\nuntil 1700000900\nfailures 3\nstatus 0\nerror 111\n"
      "malformed 0\nreason a b\nhost http://a.test\n";
  ASSERT_TRUE(parseMark(good, second(kThen + 5)));
  const std::vector<std::string> rows = {
      "",
      std::string(4096, '\0'),
      with(good, "mark 2", "mark 1"),
      with(good, "until 1700000900", "until 1700000901"),  // longer than any
      with(good, "until 1700000900", "until 1699999999"),
      with(good, "until 1700000900", "until 9223372036854775807"),
      with(good, "at 1700000000", "at 1700000006"),
      with(good, "at 1700000000", "at -1"),
      with(good, "at 1700000000", "at +1700000000"),
      with(good, "at 1700000000", "at  1700000000"),
      with(good, "at 1700000000", "at 1700000000 "),
      with(good, "at 1700000000", "at 99999999999999999999"),
      with(good, "at 1700000000\n", ""),
      with(good, "failures 3", "failures 0"),
      with(good, "failures 3", "failures 1001"),
      with(good, "failures 3", "failures "),
      with(good, "status 0", "status 4294967296"),
      with(good, "error 111", "error x"),
      with(good, "malformed 0", "malformed 2"),
      with(good, "a b", "a\x1b[2Jb"),
      with(good, "a b", std::string(257, 'a')),
      with(good, "a b\n", "a b"),
      with(good, "host http", "hosts http"),
      with(good, "host http://a.test\n", ""),
      with(good, "a.test", "a\x1b[2J.test"),
      with(good, "a.test", "a.test/\xe2\x80\xae"),
      with(good, "a.test", std::string(1024, 'a')),
      with(good, "a.test\n", "a.test"),
      good + "\n",
      good + good,
  };
  for (const std::string& row : rows) EXPECT_FALSE(parseMark(row, second(kThen + 5))) << row;
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(parseMark(good.substr(0, size), second(kThen + 5))) << size;
  }
}

TEST(DeskRecord, Mark_SaysOfWhatItIsWithoutWhatMayBeSecret) {
  using Of = FetchDesk::Mark::Of;
  const Uri uri("HTTP://user:secret@A.test:8080/b%2e/x.crl?id=secret#secret");
  const Uri dotted("http://a.test/a/../x.crl?secret");
  const Uri plain("http://a.test");
  const struct {
    std::string place;
    Of of;
    std::string shown;
  } rows[] = {{FetchDesk::placeOf(uri), Of::kURI, "http://a.test:8080/b./x.crl"},
              {FetchDesk::hostPlaceOf(uri), Of::kHost, "http://a.test:8080"},
              {FetchDesk::responderPlaceOf(uri), Of::kResponder, "http://a.test:8080/b./x.crl"},
              {FetchDesk::textPlaceOf(dotted), Of::kURI, "http://a.test/a/../x.crl"},
              {FetchDesk::hostPlaceOf(plain), Of::kHost, "http://a.test"},
              {"what is no URI", Of::kURI, ""}};
  const FetchDesk::Mark mark = markAfter(std::nullopt, kNotFound, second(kThen));
  for (const auto& row : rows) {
    const std::string text = markText(named(mark, row.place));
    const std::optional<FetchDesk::Mark> read = parseMark(text, second(kThen));
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->of, row.of) << text;
    EXPECT_EQ(read->place, row.shown);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
  const FetchDesk::Mark large = named(mark, "http://a.test/" + std::string(5000, 'x'));
  EXPECT_EQ(large.place.size(), 1024U);
  EXPECT_TRUE(parseMark(markText(large), second(kThen)));
}

TEST(DeskRecord, DeliveryThatWasWritten_IsReadAgainForHalfAMinute) {
  for (const std::string& octets : {std::string(), std::string("\0\n\xff", 3)}) {
    const FetchDesk::Delivery written{
        .octets = octets, .validators = {"\"a\"", "Sat, 1 Jan"}, .fetched = second(kThen)};
    const std::string content = deliveryHead(written) + octets;
    for (const long later : {0L, 30L}) {
      const std::optional<FetchDesk::Delivery> read = parseDelivery(content, second(kThen + later));
      ASSERT_TRUE(read);
      EXPECT_EQ(read->octets, octets);
      EXPECT_EQ(read->validators, written.validators);
      EXPECT_EQ(read->fetched, written.fetched);
    }
    EXPECT_FALSE(parseDelivery(content, second(kThen + 31)));
    EXPECT_FALSE(parseDelivery(content, second(kThen - 1))) << "from the future";
  }
}

TEST(DeskRecord, ValidatorsThatAreNotFit_AreLeftOut) {
  const FetchDesk::Delivery written{.octets = "x",
                                    .validators = {"\"a\"\noctets 0", std::string(257, 'x')},
                                    .fetched = second(kThen)};
  const std::optional<FetchDesk::Delivery> read =
      parseDelivery(deliveryHead(written) + "x", second(kThen));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->validators.empty());
}

TEST(DeskRecord, DeliveryThatIsNotWhole_IsNone) {
  const FetchDesk::Delivery written{.octets = "abc", .validators = {}, .fetched = second(kThen)};
  const std::string good = deliveryHead(written) + written.octets;
  ASSERT_TRUE(parseDelivery(good, second(kThen)));
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(parseDelivery(good.substr(0, size), second(kThen))) << size;
  }
  EXPECT_FALSE(parseDelivery(good + "d", second(kThen)));
  EXPECT_FALSE(parseDelivery(with(good, "etag ", "etag \x7f"), second(kThen)));
  EXPECT_FALSE(parseDelivery(with(good, "etag ", "etag " + std::string(257, 'x')), second(kThen)));
  EXPECT_FALSE(parseDelivery(with(good, "octets 3", "octets 99999999999"), second(kThen)));
  EXPECT_FALSE(parseDelivery(with(good, "delivery 1", "mark 1"), second(kThen)));
}

}  // namespace
}  // namespace Velantrix::Test
