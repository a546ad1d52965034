// TSkin: pictures named in "skin.ini" are used when they are JPEG or bitmap files; PNG, cut or
// oversized pictures and names leading out of "Skins" fall back to the built-in resources.
#include "Skin.h"

#include <gtest/gtest.h>

#include "KitResources.h"
#include "Picture.h"
#include "UiTestSupport.h"

namespace {

using dw::ui::BitmapSize;
using dw::ui::MenuPicture;
using dw::ui::TSkin;

// Also the name of the section in skin.ini that the pictures are taken from.
constexpr wchar_t kEdition[] = L"Vantrel Free";

// The built-in pictures' sizes (drawn by the build).
constexpr SIZE kBuiltInHeader{800, 124};
constexpr SIZE kBuiltInAlert{537, 99};
constexpr SIZE kBuiltInMenu{40, 40};
// As wide as a built-in menu picture but 10 pixels lower, so only the height tells the two apart.
constexpr SIZE kRedJpeg{40, 30};

bool SameSize(SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; }

// A bitmap can be selected into only one DC at a time, so the old object is put back before the DC
// is deleted; otherwise the skin's bitmap would still be selected there. The caller keeps
// ownership of the bitmap.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF colour = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return colour;
}

// Each test gets an empty program folder with a Skins folder in it. The skin file and pictures are
// written before the TSkin is constructed.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Created());
    programFolder_ = folder_.Path() + L"\\";
    CreateDirectoryW((programFolder_ + L"Skins").c_str(), nullptr);
    red_ = dwtest::ReadAllBytes(dwtest::FixturePath(L"red.jpg"));
    // The tests cut and patch these bytes, so a missing or tiny fixture must stop them here.
    ASSERT_GT(red_.size(), 100u);
  }
  void WriteSkin(std::wstring_view section) {
    ASSERT_TRUE(dwtest::WriteUtf16(programFolder_ + L"skin.ini", section));
  }
  void WritePicture(const std::wstring& name, const std::string& bytes) {
    ASSERT_TRUE(dwtest::WriteBytes(programFolder_ + L"Skins\\" + name, bytes));
  }

  dwtest::TempFolder folder_;
  std::wstring programFolder_;
  std::string red_;
};

}  // namespace

TEST_F(SkinTest, WithoutSkinTheBuiltInPicturesAreUsed) {
  TSkin skin(programFolder_, kEdition);
  EXPECT_TRUE(SameSize(BitmapSize(skin.Header()), kBuiltInHeader));
  EXPECT_FALSE(skin.HeaderFromSkin());
  EXPECT_TRUE(SameSize(BitmapSize(skin.AlertHeader()), kBuiltInAlert));
  for (MenuPicture menu : {MenuPicture::Status, MenuPicture::ScanPC, MenuPicture::Quarantine,
                           MenuPicture::Configuration, MenuPicture::Help}) {
    EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(menu)), kBuiltInMenu));
  }
  // These two have no built-in picture: without a skin the result is null, which callers must
  // allow for.
  EXPECT_EQ(skin.Menu(MenuPicture::GuardSettings), nullptr);
  EXPECT_EQ(skin.Menu(MenuPicture::SweepLine), nullptr);
  EXPECT_EQ(skin.Refer(), L"");
}

TEST_F(SkinTest, JpegFileOfTheEditionIsUsed) {
  WritePicture(L"red.jpg", red_);
  // menuhelp stands only in another edition's section and must have no effect. refer comes from
  // [general], whatever the edition.
  WriteSkin(L"[Vantrel Suite]\r\nmenuhelp=red.jpg\r\n[Vantrel Free]\r\nheader=red.jpg\r\nmenustatus=red.jpg\r\n"
            L"menusweepline=red.jpg\r\n"
            L"[general]\r\nrefer=partner7\r\n");
  TSkin skin(programFolder_, kEdition);
  ASSERT_TRUE(skin.HeaderFromSkin());
  EXPECT_TRUE(SameSize(BitmapSize(skin.Header()), kRedJpeg));
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(skin.Header(), sizeof(info), &info));
  // The JPEG is decoded to a 24-bit bitmap.
  EXPECT_EQ(info.bmBitsPixel, 24);
  // The middle of the 40 x 30 picture. JPEG is lossy, so red is checked by range and not by exact
  // value.
  const COLORREF centre = PixelOf(skin.Header(), 20, 15);
  EXPECT_GT(GetRValue(centre), 200);
  EXPECT_LT(GetGValue(centre), 60);
  EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(MenuPicture::Status)), kRedJpeg));
  EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(MenuPicture::Help)), kBuiltInMenu));  // other edition's
  EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(MenuPicture::SweepLine)), kRedJpeg));
  EXPECT_EQ(skin.Refer(), L"partner7");
}

TEST_F(SkinTest, UnusablePicturesFallBackToTheBuiltInOnes) {
  std::string cut = red_.substr(0, red_.size() / 2);
  std::string huge = red_;
  // The frame header's height and width (after FF C0, length, precision) claim 60000 x 60000.
  const size_t frame = huge.find("\xFF\xC0", 2);
  ASSERT_NE(frame, std::string::npos);
  // 0xEA60 is 60000. Counted from the marker, bytes 5 and 6 are the height and 7 and 8 the width,
  // high byte first. The picture data stays small, so only the claimed size is out of range.
  huge[frame + 5] = huge[frame + 7] = static_cast<char>(0xEA);
  huge[frame + 6] = huge[frame + 8] = static_cast<char>(0x60);
  // Opens with the bytes that PictureTypeOf takes for a JPEG and ends with the end marker, but has
  // no usable content between. Looking at the first bytes is not enough to refuse it; decoding has
  // to fail.
  std::string garbage = "\xFF\xD8\xFF\xE0" + std::string(5000, '\x7F') + "\xFF\xD9";

  struct Case {
    const wchar_t* name;
    std::string bytes;
  };
  const Case cases[] = {
      {L"green.png", dwtest::ReadAllBytes(dwtest::FixturePath(L"green.png"))},
      {L"cut.jpg", cut},
      {L"huge.jpg", huge},
      {L"garbage.jpg", garbage},
      {L"empty.bmp", std::string()},
  };
  for (const Case& c : cases) {
    WritePicture(c.name, c.bytes);
    // Rewritten for each case, and a new TSkin then reads it. Both header pictures name the same
    // file, so each one's fallback is checked.
    WriteSkin(L"[Vantrel Free]\r\nheader=" + std::wstring(c.name) + L"\r\nalertheader=" + c.name + L"\r\n");
    TSkin skin(programFolder_, kEdition);
    EXPECT_FALSE(skin.HeaderFromSkin()) << c.name;
    EXPECT_TRUE(SameSize(BitmapSize(skin.Header()), kBuiltInHeader)) << c.name;
    EXPECT_TRUE(SameSize(BitmapSize(skin.AlertHeader()), kBuiltInAlert)) << c.name;
  }
}

TEST_F(SkinTest, NamesLeadingOutOfTheSkinsFolderOrTooLongAreNotFollowed) {
  // A good picture that really exists outside Skins. If either path to it were followed, the
  // result would measure 40 x 30 instead of the built-in size.
  ASSERT_TRUE(dwtest::WriteBytes(programFolder_ + L"outside.jpg", red_));
  const std::wstring absolute = programFolder_ + L"outside.jpg";
  WriteSkin(L"[Vantrel Free]\r\nheader=..\\outside.jpg\r\nalertheader=" + absolute + L"\r\nmenustatus=" +
            std::wstring(100000, L'r') + L"\r\nmenuhelp=red.jpg\r\n");
  WritePicture(L"red.jpg", red_);
  TSkin skin(programFolder_, kEdition);
  EXPECT_TRUE(SameSize(BitmapSize(skin.Header()), kBuiltInHeader));
  EXPECT_TRUE(SameSize(BitmapSize(skin.AlertHeader()), kBuiltInAlert));
  // A name of 100 000 characters is cut and found nowhere; the line after it is still read.
  EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(MenuPicture::Status)), kBuiltInMenu));
  // Also shows that the refused names before it do not turn off the rest of the section.
  EXPECT_TRUE(SameSize(BitmapSize(skin.Menu(MenuPicture::Help)), kRedJpeg));
}

TEST(PictureType, FirstBytesTellTheType) {
  using dw::ui::PictureType;
  struct Case {
    std::string bytes;
    PictureType type;
  };
  // Only the FF E0 form counts as a JPEG; the same start with FF E1 is Unknown. The single "B" is
  // shorter than any signature, so the length must be checked before the second byte is read.
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0....", PictureType::Jpeg}, {"\xFF\xD8\xFF\xE1....", PictureType::Unknown},
      {"GIF89a", PictureType::Gif},                {"\x89PNG\r\n", PictureType::Png},
      {"BM\x10\x00", PictureType::Bitmap},         {"B", PictureType::Unknown},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(dw::ui::PictureTypeOf({data, c.bytes.size()}), c.type) << c.bytes;
  }
}

TEST(KitResources, ProgramAndTrayIconsAndHandCursorAreBuiltIn) {
  // The handle of the running test program, so the icons and the cursor must be linked into it.
  HMODULE self = GetModuleHandleW(nullptr);
  for (int size : {16, 32}) {
    EXPECT_TRUE(dw::ui::LoadIconResource(self, dw::ui::kTrayIconResource, size)) << size;
    EXPECT_TRUE(dw::ui::LoadIconResource(self, dw::ui::kProgramIconResource, size)) << size;
  }
  HCURSOR hand = LoadCursorW(self, dw::ui::kHandCursorResource);
  ASSERT_NE(hand, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(hand, &info));
  EXPECT_FALSE(info.fIcon);
  // The hotspot is the pixel that does the pointing; a redrawn cursor has to keep it at 7, 1 or
  // change this test.
  EXPECT_EQ(info.xHotspot, 7u);
  EXPECT_EQ(info.yHotspot, 1u);
  // GetIconInfo creates both bitmaps for the caller, who must delete them. A monochrome cursor has
  // no colour bitmap, hence the null checks.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
}
