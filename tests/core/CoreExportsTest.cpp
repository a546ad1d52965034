// core.dll as a host sees it: loaded by name, its exports looked up by their plain names; and the
// packed-executable test over PE files written here.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CoreApi.h"
#include "FileLayout.h"
#include "Handle.h"
#include "RunProcess.h"

namespace {

using dw::core::BehaviorCallback;
using dw::core::OnExecCallback;

// A name that is not exported gives null, and null survives both casts, so callers can compare the
// result with nullptr. The step through void (*)() avoids compiler warnings about casting between
// unlike function types.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class CoreDll : public ::testing::Test {
 protected:
  void SetUp() override {
    // By name, as hosts do: the copy beside this program.
    core_.Reset(LoadLibraryW(L"core.dll"));
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies can call the
    // looked-up pointers without checking them again.
    ASSERT_TRUE(core_.Valid()) << GetLastError();
    registerCallback_ = Export<dw::core::RegisterCallbackFn>(core_.Get(), "RegisterCallback");
    registerOnExec_ = Export<dw::core::RegisterOnExecCallbackFn>(core_.Get(), "RegisterOnExecCallback");
    checkW_ = Export<dw::core::CheckFileLayoutWFn>(core_.Get(), "CheckFileLayoutW");
    checkA_ = Export<dw::core::CheckFileLayoutFn>(core_.Get(), "CheckFileLayout");
    ASSERT_NE(registerCallback_, nullptr);
    ASSERT_NE(registerOnExec_, nullptr);
    ASSERT_NE(checkW_, nullptr);
    ASSERT_NE(checkA_, nullptr);
  }

  // The four pointers below point into this module and can be called only while it stays loaded.
  dw::ScopedModule core_;
  dw::core::RegisterCallbackFn registerCallback_ = nullptr;
  dw::core::RegisterOnExecCallbackFn registerOnExec_ = nullptr;
  dw::core::CheckFileLayoutWFn checkW_ = nullptr;
  dw::core::CheckFileLayoutFn checkA_ = nullptr;
};

// Only the addresses of these two matter here: the registering test compares them with what the
// exports hand back.
int32_t WINAPI SomeBehaviorCallback(BYTE, DWORD, int32_t, int32_t) { return 1; }
int32_t WINAPI SomeOnExecCallback(const wchar_t*) { return 1; }

TEST_F(CoreDll, ExportsOnlyItsPlainStdcallNames) {
  for (const char* name : {"StartIDS", "StopIDS", "RegisterCallback", "RegisterOnExecCallback", "CheckFileLayoutW",
                           "CheckFileLayout"}) {
    EXPECT_NE(GetProcAddress(core_.Get(), name), nullptr) << name;
  }
  // GetProcAddress matches the whole name exactly, so an export decorated the 32-bit stdcall way
  // would be missed by a host asking for the plain one. The number after @ is the size of the
  // arguments in bytes: 4 for one 32-bit pointer.
  for (const char* name : {"StartQueue", "StopQueue", "StartIDS@0", "_StopIDS@0", "RegisterCallback@4",
                           "_RegisterCallback@4"}) {
    EXPECT_EQ(GetProcAddress(core_.Get(), name), nullptr) << name;
  }
}

TEST_F(CoreDll, RegisteringReturnsThePointerGiven) {
  EXPECT_EQ(registerCallback_(&SomeBehaviorCallback), &SomeBehaviorCallback);
  EXPECT_EQ(registerCallback_(nullptr), nullptr);
  EXPECT_EQ(registerOnExec_(&SomeOnExecCallback), &SomeOnExecCallback);
  EXPECT_EQ(registerOnExec_(nullptr), nullptr);
}

// ---- PE files made to order.

struct Section {
  uint32_t rawSize;
  uint32_t rawPosition;
};

// The defaults give consistent PE32 headers, so a case changes just the field it is about. Build
// writes the values as they stand, without checking that they agree with each other or with the
// file's length.
struct PeFile {
  std::string magic = "MZ";
  uint32_t headerOffset = 0x80;
  // The explicit length keeps the two zero bytes, at which a plain C string would end.
  std::string signature = std::string("PE\0\0", 4);
  uint16_t optionalHeaderSize = 0xE0;
  uint32_t entryPoint = 0x1000;
  std::vector<Section> sections;
  std::vector<std::pair<uint32_t, std::string>> data;  // bytes placed at file positions
  size_t length = 0;  // the file is cut (or padded) to this many bytes when not 0
};

// Writing past the end grows the file, with zeros filling the gap. The copy goes through memcpy
// because positions in a file need not be aligned for T.
template <typename T>
void Put(std::string& file, size_t at, T value) {
  if (file.size() < at + sizeof(value)) file.resize(at + sizeof(value), '\0');
  std::memcpy(file.data() + at, &value, sizeof(value));
}

void PutBytes(std::string& file, size_t at, const std::string& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  std::memcpy(file.data() + at, bytes.data(), bytes.size());
}

// Lays the file out in the order DOS header, PE headers, section table, section data, then the
// final length. Later writes win where ranges overlap, so the data may cover part of a long
// section table.
std::string Build(const PeFile& pe) {
  std::string file(0x400, '\0');
  PutBytes(file, 0, pe.magic);
  Put<uint32_t>(file, 60, pe.headerOffset);
  const size_t header = pe.headerOffset;
  PutBytes(file, header, pe.signature);
  Put<uint16_t>(file, header + 4, 0x14C);  // i386
  Put<uint16_t>(file, header + 6, static_cast<uint16_t>(pe.sections.size()));
  Put<uint16_t>(file, header + 20, pe.optionalHeaderSize);
  Put<uint16_t>(file, header + 24, 0x10B);  // PE32 optional header
  Put<uint32_t>(file, header + 40, pe.entryPoint);
  // The table follows the optional header at its declared size, not its real one. With the
  // defaults it starts at 0x80 + 24 + 0xE0 = 0x178, and each entry takes 40 bytes.
  const size_t table = header + 24 + pe.optionalHeaderSize;
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const size_t entry = table + 40 * i;
    PutBytes(file, entry, ".sect" + std::to_string(i));
    Put<uint32_t>(file, entry + 16, pe.sections[i].rawSize);
    Put<uint32_t>(file, entry + 20, pe.sections[i].rawPosition);
  }
  for (const auto& [at, bytes] : pe.data) PutBytes(file, at, bytes);
  if (pe.length != 0) file.resize(pe.length, '\0');
  return file;
}

// Real machine code: the first section of this very program as it is loaded.
std::string OwnCode(size_t limit) {
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* text = IMAGE_FIRST_SECTION(nt);
  // The image is read as mapped in memory, so the section's virtual address and virtual size
  // apply, not its raw position and size in the file.
  const size_t size = std::min<size_t>(text->Misc.VirtualSize, limit);
  return std::string(reinterpret_cast<const char*>(base + text->VirtualAddress), size);
}

// What a packer leaves: the same code, deflated.
std::string Compressed(const std::string& bytes) {
  // On the way in, size is the room available, and compressBound makes that enough for the worst
  // case. On the way out it is the length actually written, to which the string is then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 9);
  out.resize(size);
  return out;
}

// `distinct` byte values, each equally often: an entropy of exactly log2(distinct) bits per byte.
std::string EvenSpread(int distinct, size_t length) {
  // The spread is even only when length is a multiple of distinct, so callers pass lengths such as
  // 107 * 64. More than 256 values would not fit a byte.
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % static_cast<size_t>(distinct));
  return bytes;
}

// The data starts right behind the 0x400 bytes Build reserves for headers, and the raw size
// matches it exactly, so the file ends where the section does.
PeFile WithFirstSection(const std::string& bytes) {
  PeFile pe;
  pe.sections = {{static_cast<uint32_t>(bytes.size()), 0x400}};
  pe.data = {{0x400, bytes}};
  return pe;
}

struct LayoutCase {
  const char* name;
  std::string bytes;
  int32_t expected;
};

// Most header cases that expect 0 still carry the compressed section. A check that overlooked the
// altered header would answer 1 and fail the case, which the same change around plain code could
// not show.
std::vector<LayoutCase> LayoutCases() {
  const std::string code = OwnCode(64 * 1024);
  const std::string packed = Compressed(code);
  const auto packedSize = static_cast<uint32_t>(packed.size());
  std::vector<LayoutCase> cases;
  auto add = [&](const char* name, const PeFile& pe, int32_t expected) { cases.push_back({name, Build(pe), expected}); };

  std::string text;
  while (text.size() < 8192) text += "Plain text, not a program at all. Zeilen, lines, rows 0123456789.\r\n";
  cases.push_back({"text file", text, 0});
  cases.push_back({"random-looking bytes without an MZ header", packed, 0});

  add("first section is code", WithFirstSection(code), 0);
  add("first section is compressed", WithFirstSection(packed), 1);
  PeFile pe = WithFirstSection(packed);
  pe.magic = "ZM";
  add("ZM header, compressed", pe, 1);
  pe = WithFirstSection(packed);
  pe.entryPoint = 0;
  add("entry point 0, compressed", pe, 0);

  // Which section counts: the first with a raw size and a position inside the file.
  const uint32_t second = 0x400 + 0x10000;
  // OwnCode returns at most 0x10000 bytes, so the first section ends at or before 0x10400, where
  // the second one begins, and the two never overlap.
  pe = WithFirstSection(code);
  pe.sections.push_back({packedSize, second});
  pe.data.push_back({second, packed});
  add("code first, compressed second", pe, 0);
  // The three sections are passed over for different reasons: no raw size, position 0, and a
  // position past the end. In the last, position plus size is 0x80000FF0, which no longer fits a
  // signed 32-bit integer.
  for (const Section& skipped : {Section{0, 0x400}, Section{0x1000, 0}, Section{0x1000, 0x7FFFFFF0}}) {
    pe = PeFile{};
    pe.sections = {skipped, {packedSize, 0x400}};
    pe.data = {{0x400, packed}};
    add("first section skipped, compressed second", pe, 1);
  }
  pe = WithFirstSection(packed);
  pe.sections[0].rawSize = 0x100000;  // claims far more than the file holds
  add("compressed section cut at the end of the file", pe, 1);
  pe = WithFirstSection(code);
  pe.sections[0].rawSize = 0;
  add("no section with raw data", pe, 0);

  // Around the threshold of 6.75 bits per byte: log2(107) = 6.74, log2(108) = 6.75.
  add("entropy just below the threshold", WithFirstSection(EvenSpread(107, 107 * 64)), 0);
  add("entropy just above the threshold", WithFirstSection(EvenSpread(108, 108 * 64)), 1);

  // Headers that point outside the file or are not PE headers.
  pe = WithFirstSection(packed);
  // Only the fourth byte differs, so comparing just the letters, or the first three bytes, would
  // not be enough.
  pe.signature = std::string("PE\0\1", 4);
  add("bad signature", pe, 0);
  pe = WithFirstSection(packed);
  pe.headerOffset = 0;
  add("header offset 0", pe, 0);
  std::string farHeader = Build(WithFirstSection(packed));
  // The offset is patched into the finished file because Build would follow it and grow the string
  // to about 2 GB.
  Put<uint32_t>(farHeader, 60, 0x7FFFFFF0);
  cases.push_back({"header offset beyond the file", farHeader, 0});
  std::string lastHeader = Build(WithFirstSection(packed));
  // The four signature bytes would just fit here, but nothing is left for the file header behind
  // them. For a file of 0x5000 bytes the offset is 0x4FFC.
  Put<uint32_t>(lastHeader, 60, static_cast<uint32_t>(lastHeader.size() - 4));  // offset + 4 is the size
  cases.push_back({"header offset at the last four bytes", lastHeader, 0});
  pe = WithFirstSection(packed);
  pe.optionalHeaderSize = 20;
  add("optional header too small", pe, 0);
  pe = WithFirstSection(packed);
  // 0x80 + 4 + 20 = 152 bytes keep the signature and the whole file header, but nothing of the
  // optional header it announces.
  pe.length = 0x80 + 4 + 20;
  add("cut after the file header", pe, 0);
  pe = WithFirstSection(packed);
  // 2000 entries of 40 bytes need 80000 bytes, more than the file keeps: the code is at most 64
  // KiB before deflating, and that hardly grows even at worst.
  pe.sections.resize(2000, Section{packedSize, 0x400});
  pe.length = 0x400 + packedSize;
  add("section table beyond the file", pe, 0);
  cases.push_back({"two bytes", "MZ", 0});
  // The 64 bytes are just enough to read the header offset, which is 0x80 and so lies past the
  // end.
  cases.push_back({"DOS header only", Build(PeFile{}).substr(0, 64), 0});
  return cases;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    path_ = std::wstring(base) + L"dw core layout " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    // The files go first, because RemoveDirectoryW removes only an empty folder.
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(path_.c_str());
  }
  // Returns the path, or an empty string when the file could not be created or written. Share mode
  // 0 shuts out other openers while the handle is open, so the file can be checked only after this
  // returns.
  std::wstring Write(const std::string& bytes) {
    const std::wstring file = path_ + L"\\sample " + std::to_wstring(files_.size()) + L".exe";
    dw::ScopedFileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!handle || !WriteFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return {};
    }
    files_.push_back(file);
    return file;
  }

 private:
  std::wstring path_;
  std::vector<std::wstring> files_;
};

std::string Ansi(const std::wstring& text) {
  // With -1 as input length the count includes the terminator: a path of 4 plain characters gives
  // 5, and the strlen below cuts it back to 4. The max with 1 leaves room for a terminator when
  // the conversion fails and gives 0.
  const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(std::max(length, 1)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), length, nullptr, nullptr);
  ansi.resize(std::strlen(ansi.c_str()));
  return ansi;
}

TEST_F(CoreDll, CheckFileLayoutReportsPackedFirstSections) {
  ScratchFolder folder;
  for (const LayoutCase& layout : LayoutCases()) {
    const std::wstring path = folder.Write(layout.bytes);
    // Stops here because a path that cannot be opened also yields 0, so the cases expecting 0
    // would pass without testing anything.
    ASSERT_FALSE(path.empty()) << layout.name;
    EXPECT_EQ(checkW_(path.c_str(), 0), layout.expected) << layout.name;
    // The second argument differs from the wide call's 0 on purpose: the result must be the same
    // for both.
    EXPECT_EQ(checkA_(Ansi(path).c_str(), 12345), layout.expected) << layout.name << " (single-byte path)";
  }
}

TEST_F(CoreDll, CheckFileLayoutOfRealProgramsAndMissingFiles) {
  // Built by our own compiler, nothing packed.
  const std::wstring folder = dw::test::ProgramFolder();
  for (const std::wstring name : {L"core.dll", L"core_queue_tests.exe", L"queue_sender.exe"}) {
    EXPECT_EQ(checkW_((folder + name).c_str(), 0), 0) << std::string(name.begin(), name.end());
  }
  EXPECT_EQ(checkW_((folder + L"no such file.exe").c_str(), 0), 0);
  EXPECT_EQ(checkW_(nullptr, 0), 0);
  EXPECT_EQ(checkA_(nullptr, 0), 0);
}

TEST(ByteHistogram, EntropyOfKnownSpreads) {
  struct Row {
    std::string bytes;
    double entropy;
  };
  const Row rows[] = {
      {std::string(1001, 'a'), 0.0},                 // one value: nothing to learn
      {EvenSpread(2, 1000), 1.0},                    // two values, half each
      {EvenSpread(256, 256 * 7), 8.0},               // every value equally: the most there is
      {"aaabaaabab", -(0.7 * std::log2(0.7) + 0.3 * std::log2(0.3))},  // 7 and 3 of 10, a length the
                                                                         // four tables do not divide
      {"", 0.0},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh histogram, so Total can be compared with that row's length alone.
    dw::ByteHistogram histogram;
    histogram.Add(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
    EXPECT_EQ(histogram.Total(), row.bytes.size());
    // The empty row also guards against dividing by a total of zero: a NaN result would fail this
    // comparison.
    EXPECT_NEAR(histogram.Entropy(), row.entropy, 1e-9) << row.bytes.size();
  }
}

}  // namespace
