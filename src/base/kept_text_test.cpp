// kept_text_test.cpp - SHA-256 and the kept form of a long value.
#include "base/kept_text.h"

#include <gtest/gtest.h>

namespace {

std::string hex(const std::array<unsigned char, 32>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// FIPS 180-4's examples and NIST's, and lengths round the padding's edges (55, 56 and 64 bytes
// put the length in the same block, the next one, and after a whole block).
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text.size());
    EXPECT_EQ(hex(sha256(row.text)), row.digest);
  }
}

// A value is kept as it is up to keptTextLength bytes; longer ones are equal exactly when the
// values are, and never equal a short one.
TEST(KeptText, EqualExactlyWhenTheTextsAre) {
  const std::string limit(keptTextLength, 'a');
  EXPECT_EQ(keptText(limit), limit);
  EXPECT_EQ(keptText("fabric-api"), "fabric-api");
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::string longText(1000, 'x');
  const Case cases[] = {
      {limit + "a", limit + "a", true},
      {longText, longText, true},
      {limit + "a", limit + "b", false},
      {longText, longText + std::string(1, '\0'), false},  // one length apart, zeros after
      {std::string(keptTextLength + 1, '\0'), std::string(keptTextLength + 2, '\0'), false},
      {longText, longText.substr(0, keptTextLength), false},  // its prefix, kept whole
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.a.size()) + " and " + std::to_string(row.b.size()));
    const std::string a = keptText(row.a), b = keptText(row.b);
    EXPECT_EQ(a == b, row.equal);
    EXPECT_LE(a.size(), keptTextLength + 1);
    EXPECT_EQ(isWholeText(a), row.a.size() <= keptTextLength);
  }
}

}  // namespace
