// The signature an update list must carry: made by openssl with the build's test key it verifies;
// a signature by another key, a list changed after signing, a truncated or empty signature do not.
#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "UpdateSignature.h"

namespace dwtest {
namespace {

std::string Fixture(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return ReadBytes(folder + L"signed\\" + name);
}

TEST(UpdateSignatureTest, OnlyTheBuiltInKeysSignatureOfTheExactBytesVerifies) {
  const std::string list = Fixture(L"update.ini");
  const std::string signature = Fixture(L"update.ini.sig");
  ASSERT_FALSE(list.empty());
  ASSERT_FALSE(signature.empty());
  EXPECT_TRUE(dw::update::VerifyUpdateSignature(list, signature));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(list, Fixture(L"foreign.sig")));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(Fixture(L"changed.ini"), signature));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(list + " ", signature));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(list, signature.substr(1)));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(list, ""));
  EXPECT_FALSE(dw::update::VerifyUpdateSignature(list, std::string(100000, 'x')));
}

}  // namespace
}  // namespace dwtest
