// Test fixture: a process that asks the event queue the way a hooked process does.
//
//   queue_sender.exe [threads:<n>] <step>...
//
// Steps, in order:
//   b:<event>[:<pid>]   a behaviour record (kind 2) about this process, or in the name of <pid>
//   o:<target pid>      an open-process record (kind 3)
//   x:<hex bytes>       these bytes as they are, whatever they mean
//   wait:<event name>   waits for the named event (made by the test) before going on
//   signal:<event name> sets the named event (made by the test)
//   queue:<name>        asks the queue of that name from now on, whoever serves it
// The queue asked at first is the one the test names in DW_TEST_QUEUE, served by the process
// DW_TEST_QUEUE_HOST, as an injector names them to the hook library.
// Each record step is sent by <n> threads of this process at once (default 1), over the process's
// one queue client. Prints "pid <id>" first, then one line per record and thread:
// "<answered|unreachable|own> <the record afterwards, in hex>".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "Handle.h"
#include "QueueClient.h"

namespace {

constexpr DWORD kWaitLimitMs = 60000;  // the test always signals; this only ends a stray sender

dw::hook::EventQueueClient* client = nullptr;

struct Job {
  std::vector<unsigned char> record;
  dw::hook::QueueStatus status = dw::hook::QueueStatus::Unreachable;
  HANDLE start = nullptr;
};

DWORD WINAPI SendJob(void* parameter) {
  auto* job = static_cast<Job*>(parameter);
  WaitForSingleObject(job->start, kWaitLimitMs);
  job->status = client->Send(job->record.data(), static_cast<DWORD>(job->record.size()));
  return 0;
}

const char* StatusText(dw::hook::QueueStatus status) {
  switch (status) {
    case dw::hook::QueueStatus::Answered:
      return "answered";
    case dw::hook::QueueStatus::OwnProcess:
      return "own";
    case dw::hook::QueueStatus::Unanswered:
      return "unanswered";
    case dw::hook::QueueStatus::TimedOut:
      return "timedout";
    case dw::hook::QueueStatus::Unreachable:
      break;
  }
  return "unreachable";
}

template <typename Record>
std::vector<unsigned char> Bytes(const Record& record) {
  const auto* first = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(first, first + sizeof(record));
}

bool ParseRecord(const std::wstring& step, std::vector<unsigned char>& record) {
  if (step.rfind(L"b:", 0) == 0) {
    wchar_t* end = nullptr;
    const unsigned long event = std::wcstoul(step.c_str() + 2, &end, 0);
    const unsigned long processId = *end == L':' ? std::wcstoul(end + 1, nullptr, 0) : GetCurrentProcessId();
    record = Bytes(dw::events::MakeBehaviorRecord(event, processId));
    return true;
  }
  if (step.rfind(L"o:", 0) == 0) {
    record = Bytes(dw::events::MakeOpenProcessRecord(std::wcstoul(step.c_str() + 2, nullptr, 0)));
    return true;
  }
  if (step.rfind(L"x:", 0) == 0) {
    record.clear();
    for (size_t i = 2; i + 1 < step.size(); i += 2) {
      record.push_back(static_cast<unsigned char>(std::wcstoul(step.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
  }
  return false;
}

// Sends the record from `threads` threads released together; prints their results in order.
bool SendFromThreads(const std::vector<unsigned char>& record, int threads) {
  const dw::ScopedHandle start(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<Job> jobs(static_cast<size_t>(threads));
  std::vector<dw::ScopedHandle> running;
  for (Job& job : jobs) {
    job.record = record;
    job.start = start.Get();
    running.emplace_back(CreateThread(nullptr, 0, &SendJob, &job, 0, nullptr));
    if (!running.back()) return false;
  }
  SetEvent(start.Get());
  for (const dw::ScopedHandle& thread : running) WaitForSingleObject(thread.Get(), INFINITE);
  for (const Job& job : jobs) {
    std::printf("%s", StatusText(job.status));
    for (unsigned char byte : job.record) std::printf(" %02X", byte);
    std::printf("\n");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  dw::hook::EventQueueClient queueClient;
  client = &queueClient;
  wchar_t queue[64] = {};
  wchar_t host[16] = {};
  if (GetEnvironmentVariableW(L"DW_TEST_QUEUE", queue, 64) != 0) {
    GetEnvironmentVariableW(L"DW_TEST_QUEUE_HOST", host, 16);
    queueClient.Configure(queue, static_cast<DWORD>(std::wcstoul(host, nullptr, 10)));
  }
  std::printf("pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
  std::fflush(stdout);

  int threads = 1;
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    std::vector<unsigned char> record;
    if (step.rfind(L"threads:", 0) == 0) {
      threads = std::max(1, _wtoi(step.c_str() + 8));
    } else if (step.rfind(L"wait:", 0) == 0) {
      const dw::ScopedHandle event(OpenEventW(SYNCHRONIZE, FALSE, step.c_str() + 5));
      if (!event || WaitForSingleObject(event.Get(), kWaitLimitMs) != WAIT_OBJECT_0) {
        std::printf("wait failed\n");
        return 2;
      }
    } else if (step.rfind(L"signal:", 0) == 0) {
      const dw::ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, step.c_str() + 7));
      if (!event || !SetEvent(event.Get())) {
        std::printf("signal failed\n");
        return 2;
      }
    } else if (step.rfind(L"queue:", 0) == 0) {
      queueClient.Configure(step.c_str() + 6, 0);
    } else if (ParseRecord(step, record)) {
      if (!SendFromThreads(record, threads)) return 3;
    } else {
      std::printf("unknown step\n");
      return 4;
    }
  }
  return 0;
}
