// MD5 and SHA-1 against the published test vectors, in memory and from files.
#include <gtest/gtest.h>

#include <string>

#include "Hash.h"
#include "TestSupport.h"

namespace {

const std::string kAbc = "abc";
// These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length (56 +
// 1 + 8 = 65), so the digest needs a second block.
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1321 and FIPS 180-1 / RFC 3174 vectors.
struct Vector {
  std::string input;
  const wchar_t* md5;
  const wchar_t* sha1;
};
// The file test picks the "abc" entry by its index 1, so keep the order when adding vectors.
const Vector kVectors[] = {
    {"", L"D41D8CD98F00B204E9800998ECF8427E", L"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {kAbc, L"900150983CD24FB0D6963F7D28E17F72", L"A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {k448Bits, L"8215EF0796A20BCAAAE116D3876C664A", L"84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
};

TEST(Digest, BytesGiveThePublishedVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(v.md5, dw::DigestText(dw::BytesMd5(v.input.data(), v.input.size()))) << v.input;
    EXPECT_EQ(v.sha1, dw::DigestText(dw::BytesSha1(v.input.data(), v.input.size()))) << v.input;
  }
  // A million bytes fill exactly 15625 blocks of 64, so the padding takes a block of its own.
  const std::string million(1000000, 'a');
  EXPECT_EQ(L"34AA973CD4C4DAA4F61EEB2BDBAD27316534016F",
            dw::DigestText(dw::BytesSha1(million.data(), million.size())));
}

TEST(Digest, FileWithAbcGivesTheVectorText) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring path = folder / L"abc.txt";
  // The file must hold just these three bytes; a line end would change both digests.
  ASSERT_TRUE(dwtest::WriteBytes(path, kAbc));
  EXPECT_EQ(kVectors[1].md5, dw::FileMd5Text(path));
  EXPECT_EQ(kVectors[1].sha1, dw::FileSha1Text(path));
}

// An empty file cannot be mapped, so it reads like a missing one: all zero digits.
TEST(Digest, EmptyAndMissingFilesGiveZeroDigits) {
  dwtest::TempFolder folder;
  ASSERT_TRUE(folder.Created());
  const std::wstring empty = folder / L"empty.txt";
  ASSERT_TRUE(dwtest::WriteBytes(empty, ""));
  for (const std::wstring& path : {empty, folder / L"missing.txt"}) {
    // Zero digits differ from the digest of empty input, the first vector above, so a failed read
    // cannot pass for a real result. MD5 gives 32 digits, SHA-1 gives 40.
    EXPECT_EQ(std::wstring(32, L'0'), dw::FileMd5Text(path)) << path;
    EXPECT_EQ(std::wstring(40, L'0'), dw::FileSha1Text(path)) << path;
  }
}

}  // namespace
