// The update library's two costs, each against a baseline taken in the same run:
//  - a 50 MB download through the HTTP client, against curl fetching the same file from the same
//    local server (run_with_server.sh measures curl and hands its time over);
//  - an update pass over 1000 listed files that are all current, against computing those 1000 MD5s
//    alone (nothing is fetched; the list, its signature and the evaluation are the rest).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "FileSystem.h"
#include "Hash.h"
#include "HttpClient.h"
#include "LocalServer.h"
#include "SettingsStore.h"
#include "UpdateConnection.h"
#include "UpdatePass.h"

namespace {

using namespace dw::update;
using dwtest::Environment;
using dwtest::Served;
using dwtest::Url;



// Creates the file or empties an existing one, then writes all the bytes in a single call. The
// size goes through a DWORD, so content must stay under 4 GiB.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure, even when WriteFile itself reports success.
  const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
  CloseHandle(file);
  return done;
}

// Both times are in seconds and a ratio above 1 means slower than the baseline. The goal is only
// printed, never compared with the ratio.
void Print(const char* what, double baseline, double measured, const char* goal) {
  std::printf("%-58s baseline %8.3f s  measured %8.3f s  ratio %.2fx  (goal %s)\n", what, baseline, measured,
              measured / baseline, goal);
}

void Download() {
  // _wtof gives 0 for text that doesn't start with a number, so such a value takes the same early
  // return as a zero time.
  const double curl = _wtof(Environment(L"DW_BENCH_CURL_SECONDS").c_str());
  if (curl <= 0) {
    std::printf("download: no curl baseline (run through run_with_server.sh)\n");
    return;
  }
  const std::wstring target = dw::TemporaryFolder() + L"dw-bench-download.bin";
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    // A new client for each round, built before the clock starts, so its construction isn't timed.
    THttpClient client({});
    HttpReply reply;
    const double start = dw::bench::Seconds();
    const auto bytes = client.GetToFile(Url(L"/big.bin"), target, reply);
    rounds.push_back(dw::bench::Seconds() - start);
    // The size must be exactly 52,428,800 bytes. A round that misses it is reported, but its time
    // still enters the median.
    if (!bytes || *bytes != 50u * 1024 * 1024) std::printf("download: incomplete (%d)\n", static_cast<int>(reply.Status));
  }
  DeleteFileW(target.c_str());
  // Time taken, so the throughput ratio is curl's time over ours.
  const double ours = dw::bench::Median(rounds);
  // With curl at 0.40 s and ours at 0.50 s this prints 0.80x, just meeting the goal; here higher
  // is better, unlike in Print.
  std::printf("%-58s curl %8.3f s  ours %8.3f s  throughput %.2fx of curl  (goal >= 0.8x)\n",
              "50 MB download from a local server", curl, ours, curl / ours);
}

void PassOverCurrentFiles() {
  const std::wstring program = dw::TemporaryFolder() + L"dw-bench-program\\";
  const std::wstring temp = dw::TemporaryFolder() + L"dw-bench-temp\\";
  dw::ForceFolder(program);
  dw::ForceFolder(temp);
  std::string ini = "[General]\r\nstatus=0\r\nnum=1000\r\n";
  std::vector<std::wstring> paths;
  std::string content(64 * 1024, 'x');
  for (int i = 1; i <= 1000; ++i) {
    // The number's low and high bytes make each file's content different: 300 is stored as 0x2C,
    // 0x01.
    content[0] = static_cast<char>(i);
    content[1] = static_cast<char>(i >> 8);
    const std::string name = "data" + std::to_string(i) + ".bin";
    const std::wstring path = program + std::wstring(name.begin(), name.end());
    WriteBytes(path, content);
    paths.push_back(path);
    const std::wstring md5 = dw::FileMd5Text(path);
    // The size must equal the length of content (64 * 1024), and the section numbers run from 1 to
    // the num given in the header.
    ini += "[" + std::to_string(i) + "]\r\npath=" + name + "\r\nname=" + name + "\r\ndesc=Data\r\nsize=65536\r\nmd5=" +
           std::string(md5.begin(), md5.end()) + "\r\nURL=http://127.0.0.2/" + name + "\r\n";
  }
  WriteBytes(Served(L"update.ini"), ini);
  WriteBytes(Served(L"test.txt"), "ok");

  std::vector<double> baseline;
  std::vector<double> measured;
  TConfigINI config(L"", false);
  TSettingsStore settings(config);
  settings.SetRegistryKey(L"\\Software\\DialWard Bench\\Update");
  for (int round = 0; round < 3; ++round) {
    double start = dw::bench::Seconds();
    // The digests are dropped; only the time to compute them matters.
    for (const auto& path : paths) dw::FileMd5Text(path);
    baseline.push_back(dw::bench::Seconds() - start);

    ConnectionSetting connection;
    connection.TestUrl = Url(L"/test.txt");
    TUpdateConnection http(connection);
    http.Connect();
    PassSetting pass;
    pass.Url = Url(L"/update.ini");
    pass.ProgramFolder = program;
    pass.TempFolder = temp;
    pass.Settings = &settings;
    std::atomic<bool> terminated{false};
    // The clock restarts here, leaving the connection and the pass's settings out of the measured
    // time.
    start = dw::bench::Seconds();
    const int64_t installed = RunUpdatePass(http, pass, terminated);
    measured.push_back(dw::bench::Seconds() - start);
    // Every listed file already matches its MD5, so anything but 0 means the pass did other work
    // than the one being timed.
    if (installed != 0) std::printf("pass: unexpected result %lld\n", static_cast<long long>(installed));
  }
  Print("update pass over 1000 current files vs their 1000 MD5s", dw::bench::Median(baseline),
        dw::bench::Median(measured), "<= 1.5x");
  // The folder names end in a backslash so that file names can be appended; it is cut off for the
  // removal.
  dw::RemoveFolderTree(program.substr(0, program.size() - 1));
  dw::RemoveFolderTree(temp.substr(0, temp.size() - 1));
}

}  // namespace

int wmain() {
  Download();
  PassOverCurrentFiles();
  return 0;
}
