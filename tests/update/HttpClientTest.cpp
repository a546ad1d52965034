// The update worker's HTTP client against a local server (with_http_server.sh): text answers and
// their bound, files streamed to disk, HEAD sizes, multipart uploads, and transfers that a server
// cuts short or leaves silent, or that the caller stops.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "LocalServer.h"
#include "ScratchFolder.h"
#include "TestProxy.h"

namespace dwtest {
namespace {

using dw::update::HttpReply;
using dw::update::THttpClient;



// The bytes follow a fixed rule, so a test can rebuild the same content and compare whole files. i
// * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern so that neighbouring blocks
// differ and a lost or swapped block shows. For example, byte 0 is 0, while byte 256 is (1792 + 1)
// & 0xFF = 1.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Environment returns an empty text for an unset variable, so a run without the server fails
    // here with a hint instead of in every request.
    ASSERT_FALSE(Environment(L"DW_TEST_HTTP_PORT").empty()) << "run through with_http_server.sh";
    ASSERT_TRUE(scratch_.Created());
  }
  TempFolder scratch_;
};

TEST_F(HttpClientTest, TextAnswersArriveWhole_WithinTheirBound) {
  const std::string ini = "[General]\r\nstatus=0\r\nnum=1\r\n";
  ASSERT_TRUE(WriteBytes(Served(L"update.ini"), ini));
  THttpClient client({});
  std::vector<uint64_t> progress;
  // The callback gets the running total, not the size of the last piece, so the last entry must
  // equal the length of the text. Returning true lets the transfer go on.
  client.SetProgress([&](uint64_t bytes) {
    progress.push_back(bytes);
    return true;
  });
  HttpReply reply;
  EXPECT_EQ(client.Get(Url(L"/update.ini?product=x&code=secret"), reply, 1 << 20), ini);
  EXPECT_EQ(reply.Status, 200u);
  EXPECT_EQ(reply.StatusText, L"OK");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), ini.size());
  // An answer longer than the caller takes is no answer.
  EXPECT_FALSE(client.Get(Url(L"/update.ini"), reply, ini.size() - 1));
  const auto missing = client.Get(Url(L"/missing.ini"), reply, 1 << 20);
  EXPECT_EQ(reply.Status, 404u);
  // A 404 still counts as an answer, with empty text. The "?" would appear only if Get had
  // returned no value, so this line tells the two cases apart, and callers must look at Status.
  EXPECT_EQ(missing.value_or("?"), "");
}

TEST_F(HttpClientTest, FilesStreamToDiskAndHeadTellsTheirSize) {
  // The 17 extra bytes keep the size off any round block size, so the last piece written to disk
  // is a partial one.
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  ASSERT_TRUE(WriteBytes(Served(L"engine.dll"), content));
  THttpClient client({});
  HttpReply reply;
  EXPECT_EQ(client.HeadLength(Url(L"/engine.dll"), reply), content.size());
  EXPECT_EQ(reply.Status, 200u);
  const std::wstring target = scratch_ / L"engine.dll";
  EXPECT_EQ(client.GetToFile(Url(L"/engine.dll"), target, reply), content.size());
  EXPECT_EQ(ReadBytes(target), content);
  // A missing file reports length 0 just as an empty file could; only the status tells them apart.
  EXPECT_EQ(client.HeadLength(Url(L"/none.dll"), reply), 0u);
  EXPECT_EQ(reply.Status, 404u);
}

TEST_F(HttpClientTest, NamesWithSpacesAndRedirectionsArrive) {
  const std::string content = Pattern(300 * 1024 + 5);
  ASSERT_TRUE(WriteBytes(Served(L"new engine.dll"), content));
  THttpClient client({});
  HttpReply reply;
  // The first path holds a raw space that the client has to encode itself, the second is already
  // encoded and is redirected. Both must end with the final status 200, not that of the
  // redirection.
  for (const wchar_t* path : {L"/new engine.dll", L"/moved/new%20engine.dll"}) {
    const std::wstring target = scratch_ / L"engine.dll";
    EXPECT_EQ(client.GetToFile(Url(path), target, reply), content.size()) << path;
    EXPECT_EQ(reply.Status, 200u) << path;
    EXPECT_EQ(ReadBytes(target), content) << path;
  }
}

TEST_F(HttpClientTest, ATransferCutShortFails) {
  THttpClient client({});
  HttpReply reply;
  // A transfer that ends early must yield no value, not the count of bytes that did arrive;
  // otherwise a caller could take a partial file for a whole one.
  EXPECT_FALSE(client.GetToFile(Url(L"/cut/100000"), scratch_ / L"cut.bin", reply));
}

TEST_F(HttpClientTest, ASilentServerEndsTheRequestAfterTheTimeOut) {
  THttpClient client({}, {5000, 2000});
  HttpReply reply;
  EXPECT_FALSE(client.Get(Url(L"/silent"), reply, 1024));
}

TEST_F(HttpClientTest, ASilentServerEndsAnUploadAfterTheTimeOut) {
  const std::wstring file = scratch_ / L"upload.bin";
  ASSERT_TRUE(WriteBytes(file, "bytes"));
  THttpClient client({}, {5000, 2000});
  HttpReply reply;
  EXPECT_FALSE(client.PostFile(Url(L"/silent/"), L"File", file, reply, 1024));
}

TEST_F(HttpClientTest, TheProgressAnswerStopsThisTransferAndEveryLaterOne) {
  THttpClient client({});
  // The answer is true for totals of 1 and 2 and false from 3 on, so the stop comes in the middle
  // of the trickled text.
  client.SetProgress([](uint64_t bytes) { return bytes < 3; });
  HttpReply reply;
  EXPECT_FALSE(client.Get(Url(L"/trickle/40"), reply, 1024));
  EXPECT_TRUE(client.Disconnected());
  // The stop belongs to the client, not to the one transfer: a new request on the same object
  // fails too, so a caller who wants to go on needs a new client.
  EXPECT_FALSE(client.Get(Url(L"/trickle/1"), reply, 1024));
}

TEST_F(HttpClientTest, DisconnectFromAnotherThreadEndsATransferInProgress) {
  THttpClient client({});
  // The pause gives Get time to start, so that Disconnect meets a transfer in progress. Disconnect
  // must therefore be callable while another thread is blocked in Get.
  std::thread stopper([&] {
    Sleep(300);
    client.Disconnect();
  });
  HttpReply reply;
  EXPECT_FALSE(client.Get(Url(L"/trickle/200"), reply, 1024));
  // The thread uses client by reference and has to end before client is destroyed. The check above
  // is an EXPECT so that a failure still reaches this join; destroying a joinable std::thread
  // would end the program.
  stopper.join();
}

TEST_F(HttpClientTest, AProxyWithBasicAuthenticationCarriesTheRequests) {
  ASSERT_TRUE(WriteBytes(Served(L"news.txt"), "through the proxy"));
  dw::update::ProxySettings proxy = AuthenticatingTestProxy();
  const std::wstring url = Url(L"/news.txt");
  HttpReply reply;
  {
    // The client receives its proxy settings on construction, so each variation of them below gets
    // a client of its own.
    THttpClient client(proxy);
    EXPECT_EQ(client.Get(url, reply, 1024).value_or("?"), "through the proxy");
    EXPECT_EQ(reply.Status, 200u);
  }
  // tinyproxy refuses wrong or missing credentials with 401 or 407.
  const auto refused = [](DWORD status) { return status == 401 || status == 407; };
  proxy.Password += L"wrong";
  {
    THttpClient client(proxy);
    // A refusal may come back as no value or as the text of an error page; value_or makes both
    // comparable, and either passes as long as it is not the served text.
    EXPECT_NE(client.Get(url, reply, 1024).value_or("?"), "through the proxy");
    EXPECT_PRED1(refused, reply.Status);
  }
  proxy.Authenticate = false;
  {
    THttpClient client(proxy);
    EXPECT_NE(client.Get(url, reply, 1024).value_or("?"), "through the proxy");
    EXPECT_PRED1(refused, reply.Status);
  }
}

TEST_F(HttpClientTest, UploadsAreMultipartFormData) {
  // The content has zero bytes, line ends and a line that starts like a delimiter, so an upload
  // that treats it as text or searches it for boundaries would change it.
  const std::string content = Pattern(200 * 1024) + "--not a boundary\r\n";
  const std::wstring file = scratch_ / L"bugreport.txt";
  ASSERT_TRUE(WriteBytes(file, content));
  THttpClient client({});
  HttpReply reply;
  const auto answer = client.PostFile(Url(L"/upload"), L"File", file, reply, 4096);
  ASSERT_TRUE(answer);
  EXPECT_EQ(reply.Status, 200u);
  const std::string stored = ReadBytes(Served(L"uploads\\1"));
  // The stored file begins with one line for the content type, followed by the raw body. Only the
  // first line end separates them; later ones belong to the body.
  const size_t line = stored.find('\n');
  ASSERT_NE(line, std::string::npos);
  const std::string type = stored.substr(0, line);
  const std::string body = stored.substr(line + 1);
  EXPECT_EQ(*answer, "Saved " + std::to_string(body.size()));
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string head = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"bugreport.txt\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
  // Comparing the whole body fixes each line end: the content's own final one stays, and another
  // precedes the closing delimiter, which differs from the opening one by its trailing "--".
  EXPECT_EQ(body, head + content + "\r\n--" + boundary + "--\r\n");
}

}  // namespace
}  // namespace dwtest
