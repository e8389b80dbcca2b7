#include "foundation/base/URIText.h"

#include <gtest/gtest.h>

namespace Velantrix::Test {
namespace {

TEST(URIText, PartsAreAsTheURIHasThem) {
  const struct {
    const char* uri;
    const char* authority;
    const char* place;
    const char* target;
  } rows[] = {
      {"http://host.test", "host.test", "http://host.test/", "/"},
      {"http://host.test/", "host.test", "http://host.test/", "/"},
      {"http://host.test:80/a", "host.test:80", "http://host.test:80/a", "/a"},
      {"http://me:secret@host.test/a?b=c#d", "host.test", "http://host.test/a", "/a?b=c"},
      {"http://host.test?b", "host.test", "http://host.test/", "/?b"},
      {"http://host.test/a#b?c", "host.test", "http://host.test/a", "/a"},
      {"http://host.test/a?b?c", "host.test", "http://host.test/a", "/a?b?c"},
      {"http://[::1]:8080/a", "[::1]:8080", "http://[::1]:8080/a", "/a"},
      {"http://[::1]/", "[::1]", "http://[::1]/", "/"},
      {"urn:a:b", "", "urn:a:b", "a:b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    const Uri uri(row.uri);
    EXPECT_EQ(authorityOf(uri), row.authority);
    EXPECT_EQ(withoutSecrets(uri), row.place);
    EXPECT_EQ(requestTarget(uri), row.target);
  }
}

}  // namespace
}  // namespace Velantrix::Test
